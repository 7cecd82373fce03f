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

// A setting of the kernel's in /proc/sys/fs (fs.protected_symlinks), given a value for one test
// and put back as it was. Not set (isSet() false) where it cannot be: not root, or a /proc/sys
// this process may not write.
class KernelSetting
{
public:
    KernelSetting (const char* name, int value);
    ~KernelSetting();

    bool isSet() const { return set; }

private:
    std::string path;
    int previous = -1;
    bool set = false;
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

// For ProgramLimits::whileRunning: once the render writes into `folder`, holds it still, makes the
// change, and lets it go on.
std::function<void (int)> whileHeldStill (const juce::File& folder, std::function<void()> change);
} // namespace hostfiles
