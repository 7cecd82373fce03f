#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

// Files and processes as the end-to-end tests of the host program look at them.
namespace hostfiles
{
bool runningAsRoot();

// A small tmpfs mounted for one case and unmounted whatever happens.
class TmpfsMount
{
public:
    TmpfsMount (const juce::File& where, const char* options) : folder (where)
    {
        folder.createDirectory();
        mounted = std::system (("mount -t tmpfs -o " + juce::String (options) + " kestrune-test " + folder.getFullPathName().quoted())
                                   .toRawUTF8())
                  == 0;
    }

    ~TmpfsMount()
    {
        if (mounted)
            std::system (("umount -l " + folder.getFullPathName().quoted()).toRawUTF8());
    }

    bool remountReadOnly() const
    {
        return std::system (("mount -o remount,ro " + folder.getFullPathName().quoted()).toRawUTF8()) == 0;
    }

    bool isMounted() const { return mounted; }

private:
    juce::File folder;
    bool mounted = false;
};

// The kernel's settings in /proc/sys/fs (fs.protected_symlinks, fs.protected_regular) are the
// whole machine's, while ctest runs every test case as a process of its own, in parallel, and
// perhaps from several build trees at once. A test that changes them holds this lock exclusively
// for its whole duration; a test whose outcome they decide holds it shared for its whole duration,
// and reads them (kernelSettingValue) only while it holds it. The lock is a file in a fixed place
// (flock), so it is shared by every build. While settings are changed, the file records what they
// were: should the test that changed them be killed (ctest's timeout), the next test to take the
// lock, either way, puts them back first. One lock at a time in a process.
class KernelSettingsLock
{
public:
    enum class Use { readsSettings, changesSettings };
    explicit KernelSettingsLock (Use use);
    ~KernelSettingsLock();

    // Empty once the lock is held; else why it is not (the test cannot go on).
    juce::String failure() const { return reason; }

    static const char* const path;

private:
    friend class KernelSetting;
    int descriptor = -1;
    bool exclusive = false;
    bool keepsRecord = false; // the file is this user's own, so what it records can be trusted
    juce::String reason;

    JUCE_DECLARE_NON_COPYABLE (KernelSettingsLock)
};

// The value of a setting in /proc/sys/fs now ("protected_regular"); -1 where it cannot be read.
int kernelSettingValue (const char* name);

// A setting of the kernel's in /proc/sys/fs, given a value for one test and put back as it was:
// by the destructor, by a signal that ends the process (SIGTERM, SIGINT, SIGHUP, SIGQUIT), or,
// after a kill, by the next test that takes the lock. Needs the lock held to change settings. Not
// set (isSet() false) where it cannot be: not root, or a /proc/sys this process may not write.
class KernelSetting
{
public:
    KernelSetting (const KernelSettingsLock& lock, const char* name, int value);
    ~KernelSetting();

    bool isSet() const { return set; }

private:
    const KernelSettingsLock& lock;
    std::string name;
    int previous = -1;
    bool set = false, changed = false;

    JUCE_DECLARE_NON_COPYABLE (KernelSetting)
};

// Runs `work` in a child process as another user than root (uid and gid 65534, as a user who
// planted a link in /tmp would be); whether it returned true. Needs root.
bool asAnotherUser (const std::function<bool()>& work);

// A FUSE file system on a small image of its own, mounted for one test and unmounted (the image
// and any loop device with it) whatever happens: exFAT through exfat-fuse, FAT through fusefat.
// Where it cannot be mounted (no root, no /dev/fuse, the tools missing), skipReason() says why.
class FuseMount
{
public:
    enum class Kind { exfat, fat };
    FuseMount (Kind kind, const juce::File& where);
    ~FuseMount();

    juce::String skipReason() const { return reason; }

private:
    juce::File folder, image;
    juce::String loopDevice, reason;
    bool mounted = false;
};

// A WAV header followed by silence that is never written to disk: a long input that costs no
// space and no time to make.
bool writeSparseWav (const juce::File& file, std::uint32_t frames, int channels, std::uint32_t sampleRate);

// The frames of an audio file as the decoder reads them; -1 for none.
int framesIn (const juce::File& file);

// Only regular files are read back: a FIFO or a device would block or never end.
bool isRegularFile (const juce::File& file);

// The names in a folder, hidden ones included.
std::set<std::string> namesIn (const juce::File& folder);

// The path with its links resolved, as the program's messages name a folder it was given.
juce::String realPath (const juce::File& file);

// Until the render has written a good deal of its output: its plug-in is loaded and audio flows.
// The bound only keeps a broken render from hanging the test; the test's checks then fail.
void waitUntilWriting (int pid, const juce::File& folder);

// The render's temporary files left in a folder.
juce::StringArray leftovers (const juce::File& folder);

// Waits until the process has stopped (after SIGSTOP) or ended.
void waitUntilStopped (int pid);

// Holds a program still inside one of its reads of `input` once it has written at least `bytes`
// into a file in `folder`, and looks at it meanwhile: the kernel makes every read of the file wait
// for this process's answer (fanotify's permission events), so the moment cannot slip by however
// busy the machine is. Made before the program starts, and after anything else that reads the
// file; skipReason() says why it cannot be arranged here (needs root, and a kernel with
// fanotify's permission events).
class ReadHold
{
public:
    explicit ReadHold (const juce::File& input);
    ~ReadHold();

    juce::String skipReason() const { return reason; }

    // For ProgramLimits::whileRunning: calls `look` with the program's process id at that moment,
    // once, unless the program ends first; every other read goes on at once. Once it returns, the
    // hold is over.
    std::function<void (int)> whenWritten (const juce::File& folder, long long bytes, std::function<void (int)> look);

private:
    void letGo();

    int descriptor = -1;
    juce::String reason;

    JUCE_DECLARE_NON_COPYABLE (ReadHold)
};

// How long a render of `input` whileHeldStill needs: short where it is held in a read of the
// file, long enough to be caught by polling where it cannot be (the file is made if missing).
std::uint32_t secondsToHoldStill (const juce::File& input);

// For ProgramLimits::whileRunning: once the render of `input` has written a good deal into
// `folder`, holds it still (in a read of `input` where a ReadHold can be made, else stopped by
// SIGSTOP), makes the change, and lets it go on. Made before the program starts.
std::function<void (int)> whileHeldStill (const juce::File& input, const juce::File& folder, std::function<void()> change);
} // namespace hostfiles
