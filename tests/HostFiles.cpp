#include "HostFiles.h"

#include <sndfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>

#include "AudioFixtures.h"

namespace hostfiles
{
bool runningAsRoot() { return geteuid() == 0; }

//==============================================================================
const char* const KernelSettingsLock::path = "/tmp/kestrune-kernel-settings.lock";

namespace
{
const char* const settingsFolder = "/proc/sys/fs/";

// The settings a test may change, and so the only ones a record is trusted for.
bool isProtectionSetting (const std::string& name)
{
    for (const auto* known : { "protected_symlinks", "protected_regular", "protected_fifos", "protected_hardlinks" })
        if (name == known)
            return true;

    return false;
}

bool writeSetting (const std::string& name, int value)
{
    const auto file = ::open ((settingsFolder + name).c_str(), O_WRONLY | O_CLOEXEC);

    if (file < 0)
        return false;

    const auto text = std::to_string (value) + "\n";
    const auto written = ::write (file, text.data(), text.size()) == (ssize_t) text.size();
    return ::close (file) == 0 && written;
}

bool takeLock (int descriptor, int operation)
{
    while (flock (descriptor, operation) != 0)
        if (errno != EINTR)
            return false;

    return true;
}

bool recordIsPending (int descriptor)
{
    struct stat info {};
    return fstat (descriptor, &info) == 0 && info.st_size > 0;
}

// Puts back what a test that was killed while it had settings changed recorded in the lock's file
// ("protected_regular 0" a line), and empties the record. Only while the lock is held exclusively.
void putBackRecorded (int descriptor)
{
    char text[512] {};
    const auto got = pread (descriptor, text, sizeof (text) - 1, 0);
    std::istringstream lines (std::string (text, (size_t) std::max ((ssize_t) 0, got)));
    std::string name;
    int value = -1;

    while (lines >> name >> value)
        if (isProtectionSetting (name) && value >= 0 && value <= 2)
            writeSetting (name, value);

    [[maybe_unused]] const auto emptied = ftruncate (descriptor, 0);
}

// The settings changed now, with their old values, for the handler of a signal that ends the
// process: it may only call what is async-signal-safe, so everything is ready beforehand.
struct ChangedSetting
{
    char name[32] {};
    char path[64] {};
    char value[16] {};
    size_t valueBytes = 0;
    volatile std::sig_atomic_t active = 0;
};

ChangedSetting changedSettings[4];
volatile std::sig_atomic_t recordDescriptor = -1;
constexpr int endingSignals[] = { SIGTERM, SIGINT, SIGHUP, SIGQUIT };
struct sigaction actionsBefore[std::size (endingSignals)];

void putBackChangedSettings()
{
    for (auto& setting : changedSettings)
    {
        if (setting.active == 0)
            continue;

        const auto file = ::open (setting.path, O_WRONLY | O_CLOEXEC);

        if (file >= 0)
        {
            [[maybe_unused]] const auto written = ::write (file, setting.value, setting.valueBytes);
            ::close (file);
        }

        setting.active = 0;
    }

    if (recordDescriptor >= 0)
    {
        [[maybe_unused]] const auto emptied = ftruncate (recordDescriptor, 0);
    }
}

// Puts the settings back, then ends the process by the same signal, through the action it had before.
extern "C" void putBackAndStop (int number)
{
    putBackChangedSettings();

    for (size_t i = 0; i < std::size (endingSignals); ++i)
        if (endingSignals[i] == number)
            sigaction (number, &actionsBefore[i], nullptr);

    raise (number);
}

bool anySettingChanged()
{
    return std::any_of (std::begin (changedSettings), std::end (changedSettings), [] (const auto& s) { return s.active != 0; });
}

// The record in the lock's file says what every changed setting was before.
void writeRecord()
{
    std::string text;

    for (const auto& setting : changedSettings)
        if (setting.active != 0)
            text += std::string (setting.name) + " " + std::string (setting.value, setting.valueBytes);

    if (recordDescriptor >= 0)
    {
        [[maybe_unused]] const auto emptied = ftruncate (recordDescriptor, 0);
        [[maybe_unused]] const auto written = pwrite (recordDescriptor, text.data(), text.size(), 0);
    }
}

void takeEndingSignals()
{
    struct sigaction action {};
    action.sa_handler = putBackAndStop;
    sigemptyset (&action.sa_mask);

    for (size_t i = 0; i < std::size (endingSignals); ++i)
        sigaction (endingSignals[i], &action, &actionsBefore[i]);
}

void giveBackEndingSignals()
{
    for (size_t i = 0; i < std::size (endingSignals); ++i)
        sigaction (endingSignals[i], &actionsBefore[i], nullptr);
}
} // namespace

KernelSettingsLock::KernelSettingsLock (Use use) : exclusive (use == Use::changesSettings)
{
    descriptor = ::open (path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);

    // Another user's file in a folder such as /tmp cannot be opened with O_CREAT where
    // fs.protected_regular is on: it is opened to read, which is all a lock needs.
    if (descriptor < 0)
        descriptor = ::open (path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

    struct stat info {};

    if (descriptor < 0 || fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        reason = "cannot use " + juce::String (path) + " as a lock: " + juce::String (std::strerror (descriptor < 0 ? errno : EINVAL));
        return;
    }

    // Only a file of this user's own, that nobody else may write, is trusted to say what settings
    // to put back. Others may read it, to take the lock shared.
    keepsRecord = info.st_uid == geteuid() && (info.st_mode & 022) == 0 && (fcntl (descriptor, F_GETFL) & O_ACCMODE) == O_RDWR;

    if (keepsRecord && (info.st_mode & 0777) != 0644)
        fchmod (descriptor, 0644);

    if (! takeLock (descriptor, exclusive ? LOCK_EX : LOCK_SH))
    {
        reason = "cannot lock " + juce::String (path) + ": " + juce::String (std::strerror (errno));
        return;
    }

    // A record left while the lock is free is from a test that was killed with settings changed:
    // they are put back before anything depends on them.
    while (keepsRecord && runningAsRoot() && recordIsPending (descriptor))
    {
        if (! exclusive && ! takeLock (descriptor, LOCK_EX))
            break;

        putBackRecorded (descriptor);

        if (! exclusive && ! takeLock (descriptor, LOCK_SH))
            break;
    }
}

KernelSettingsLock::~KernelSettingsLock()
{
    if (descriptor >= 0)
        ::close (descriptor); // which lets the lock go
}

int kernelSettingValue (const char* name)
{
    std::ifstream current (settingsFolder + std::string (name));
    int value = -1;
    return current >> value ? value : -1;
}

KernelSetting::KernelSetting (const KernelSettingsLock& heldLock, const char* settingName, int value)
    : lock (heldLock), name (settingName)
{
    previous = kernelSettingValue (settingName);

    if (previous < 0 || ! lock.failure().isEmpty() || ! lock.exclusive)
        return;

    if (previous == value)
    {
        set = true;
        return;
    }

    auto* slot = std::find_if (std::begin (changedSettings), std::end (changedSettings), [] (const auto& s) { return s.active == 0; });

    if (! runningAsRoot() || ! lock.keepsRecord || slot == std::end (changedSettings) || name.size() >= sizeof (slot->name))
        return;

    // Recorded before it changes, so that nothing can end this process with the change unrecorded.
    const auto old = std::to_string (previous) + "\n";
    std::snprintf (slot->name, sizeof (slot->name), "%s", name.c_str());
    std::snprintf (slot->path, sizeof (slot->path), "%s%s", settingsFolder, name.c_str());
    std::snprintf (slot->value, sizeof (slot->value), "%s", old.c_str());
    slot->valueBytes = old.size();

    if (! anySettingChanged())
        takeEndingSignals();

    recordDescriptor = lock.descriptor;
    slot->active = 1;
    writeRecord();
    set = changed = writeSetting (name, value);

    if (! changed)
    {
        slot->active = 0;
        writeRecord();

        if (! anySettingChanged())
            giveBackEndingSignals();
    }
}

KernelSetting::~KernelSetting()
{
    if (! changed)
        return;

    writeSetting (name, previous);

    for (auto& setting : changedSettings)
        if (setting.active != 0 && name == setting.name)
            setting.active = 0;

    writeRecord();

    if (! anySettingChanged())
    {
        giveBackEndingSignals();
        recordDescriptor = -1;
    }
}

bool asAnotherUser (const std::function<bool()>& work)
{
    const auto child = fork();

    if (child == 0)
    {
        constexpr uid_t nobody = 65534;
        _exit (setgroups (0, nullptr) == 0 && setgid (nobody) == 0 && setuid (nobody) == 0 && work() ? 0 : 1);
    }

    int status = 0;
    return child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

namespace
{
bool hasCommand (const char* name)
{
    return std::system (("command -v " + std::string (name) + " > /dev/null 2>&1").c_str()) == 0;
}

juce::String commandOutput (const juce::String& command)
{
    juce::ChildProcess process;
    return process.start (juce::StringArray { "/bin/sh", "-c", command }) ? process.readAllProcessOutput().trim() : juce::String();
}
} // namespace

FuseMount::FuseMount (Kind kind, const juce::File& where) : folder (where), image (where.getSiblingFile (where.getFileName() + ".img"))
{
    const auto exfat = kind == Kind::exfat;
    const auto* mountCommand = exfat ? "mount.exfat-fuse" : "fusefat";
    const auto* makeCommand = exfat ? "mkfs.exfat" : "mkfs.vfat";

    if (! runningAsRoot())
        reason = "needs root to mount";
    else if (access ("/dev/fuse", R_OK | W_OK) != 0)
        reason = "no /dev/fuse here";
    else if (! hasCommand (mountCommand) || ! hasCommand (makeCommand))
        reason = juce::String (mountCommand) + " or " + makeCommand + " is not installed (scripts/setup.sh --test installs them)";

    if (reason.isNotEmpty() || ! folder.createDirectory())
        return;

    const auto quoted = [] (const juce::File& file) { return file.getFullPathName().quoted(); };
    const auto made = std::system (("truncate -s 8M " + quoted (image) + " && " + makeCommand + " " + quoted (image) + " > /dev/null 2>&1")
                                       .toRawUTF8())
                      == 0;

    // exfat-fuse mounts a block device only: the image goes on a loop device.
    if (made && exfat)
        loopDevice = commandOutput ("losetup -f --show " + quoted (image) + " 2>/dev/null");

    const auto mountLine = (exfat ? "mount.exfat-fuse " + loopDevice + " " + quoted (folder) : "fusefat -o rw+ " + quoted (image) + " " + quoted (folder))
                           + " > /dev/null 2>&1";
    mounted = made && (! exfat || loopDevice.startsWith ("/dev/")) && std::system (mountLine.toRawUTF8()) == 0;

    if (! mounted)
        reason = juce::String ("cannot mount ") + (exfat ? "exFAT" : "FAT") + " through FUSE here";
}

FuseMount::~FuseMount()
{
    if (mounted)
        std::system (("umount " + folder.getFullPathName().quoted() + " 2>/dev/null || umount -l " + folder.getFullPathName().quoted()).toRawUTF8());

    if (loopDevice.isNotEmpty())
        std::system (("losetup -d " + loopDevice + " 2>/dev/null").toRawUTF8());

    image.deleteFile();
}

// A WAV header followed by silence that is never written to disk: a long input that costs no
// space and no time to make.
bool writeSparseWav (const juce::File& file, std::uint32_t frames, int channels, std::uint32_t sampleRate)
{
    const auto dataBytes = (std::uint64_t) frames * (std::uint64_t) channels * 2;
    const auto header = audiofixtures::riff ({ { "fmt ", audiofixtures::fmtBody (channels, sampleRate) }, { "data", {}, (std::int64_t) dataBytes } },
                                             "RIFF", (std::int64_t) (36 + dataBytes));

    return audiofixtures::write (file, header) && truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.size() + dataBytes)) == 0;
}

int framesIn (const juce::File& file)
{
    SF_INFO info {};
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (sound == nullptr)
        return -1;

    sf_close (sound);
    return (int) info.frames;
}

// Only regular files are read back: a FIFO or a device would block or never end.
bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// The names in a folder, hidden ones included.
std::set<std::string> namesIn (const juce::File& folder)
{
    std::set<std::string> names;

    if (auto* directory = opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = readdir (directory))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.insert (entry->d_name);

        closedir (directory);
    }

    return names;
}

juce::String realPath (const juce::File& file)
{
    char resolved[PATH_MAX];
    return realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String::fromUTF8 (resolved)
                                                                              : file.getFullPathName();
}

// A field of /proc/PID/fdinfo/N ("pos", "flags"), in the base the kernel writes it in.
long long descriptorField (const std::string& fdinfo, const std::string& field, int base)
{
    std::ifstream lines (fdinfo);

    for (std::string line; std::getline (lines, line);)
        if (line.rfind (field + ":", 0) == 0)
            return std::strtoll (line.c_str() + field.size() + 1, nullptr, base);

    return -1;
}

// Whether the program has a file in `folder` open for writing with at least `bytes` written into
// it: the render is under way, whatever its output is called, and if it has no name at all.
bool isWritingInto (int pid, const juce::File& folder, long long bytes)
{
    const auto descriptors = "/proc/" + std::to_string (pid) + "/fd";
    const auto prefix = realPath (folder) + "/";
    auto writing = false;

    if (auto* directory = opendir (descriptors.c_str()))
    {
        while (const auto* entry = readdir (directory))
        {
            char target[PATH_MAX + 1];
            const auto length = readlink ((descriptors + "/" + entry->d_name).c_str(), target, PATH_MAX);

            if (length <= 0 || ! juce::String::fromUTF8 (target, (int) length).startsWith (prefix))
                continue;

            const auto fdinfo = "/proc/" + std::to_string (pid) + "/fdinfo/" + entry->d_name;
            const auto flags = descriptorField (fdinfo, "flags", 8);

            if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && descriptorField (fdinfo, "pos", 10) >= bytes)
                writing = true;
        }

        closedir (directory);
    }

    return writing;
}

bool hasEnded (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto state = text.rfind (')');
    return state == std::string::npos || text.size() < state + 3 || text[state + 2] == 'Z';
}

// Until the render has written a good deal of its output: its plug-in is loaded and audio flows.
// The bound only keeps a broken render from hanging the test; the test's checks then fail.
void waitUntilWriting (int pid, const juce::File& folder)
{
    constexpr long long enoughBytes = 256 * 1024;
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 200000.0;

    while (! isWritingInto (pid, folder, enoughBytes) && ! hasEnded (pid) && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        usleep (2000);
}

juce::StringArray leftovers (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".kestrune-render-*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFullPathName());

    return names;
}

// Waits until the process has stopped (after SIGSTOP) or ended.
void waitUntilStopped (int pid)
{
    for (;;)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
        const auto state = text.rfind (')');

        if (state == std::string::npos || text.size() < state + 3 || text[state + 2] == 'T' || text[state + 2] == 't'
            || text[state + 2] == 'Z')
            return;

        usleep (1000);
    }
}

ReadHold::ReadHold (const juce::File& input)
{
    if (! runningAsRoot())
    {
        reason = "needs root to hold the program at its reads (fanotify)";
        return;
    }

    descriptor = fanotify_init (FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);

    if (descriptor < 0 || fanotify_mark (descriptor, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, input.getFullPathName().toRawUTF8()) != 0)
    {
        reason = "this kernel cannot hold a program at its reads (fanotify: " + juce::String (std::strerror (errno)) + ")";
        letGo();
    }
}

ReadHold::~ReadHold()
{
    letGo();
}

// Closing the group lets every read still waiting go on.
void ReadHold::letGo()
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;
}

std::function<void (int)> ReadHold::whenWritten (const juce::File& folder, long long bytes, std::function<void (int)> look)
{
    return [this, folder, bytes, look] (int child)
    {
        while (descriptor >= 0 && ! hasEnded (child))
        {
            pollfd ready { descriptor, POLLIN, 0 };

            if (poll (&ready, 1, 100) <= 0)
                continue;

            alignas (fanotify_event_metadata) char events[4096];
            auto length = ::read (descriptor, events, sizeof (events));
            auto looked = false;

            for (auto* event = reinterpret_cast<fanotify_event_metadata*> (events); FAN_EVENT_OK (event, length);
                 event = FAN_EVENT_NEXT (event, length))
            {
                if ((event->mask & FAN_ACCESS_PERM) != 0)
                {
                    // The program waits in this read until it is answered.
                    if (! looked && event->pid == child && isWritingInto (child, folder, bytes))
                    {
                        look (child);
                        looked = true;
                    }

                    const fanotify_response allowed { event->fd, FAN_ALLOW };
                    [[maybe_unused]] const auto answered = ::write (descriptor, &allowed, sizeof (allowed));
                }

                if (event->fd >= 0)
                    ::close (event->fd);
            }

            if (looked)
                letGo();
        }

        // Once over, no read of the file waits any more, this process's own included.
        letGo();
    };
}

std::uint32_t secondsToHoldStill (const juce::File& input)
{
    if (! input.existsAsFile())
        input.create();

    return ReadHold (input).skipReason().isEmpty() ? 10 : 180;
}

std::function<void (int)> whileHeldStill (const juce::File& input, const juce::File& folder, std::function<void()> change)
{
    // Held in a read of IN where the kernel can do that, so that the moment cannot slip by.
    if (auto hold = std::make_shared<ReadHold> (input); hold->skipReason().isEmpty())
        return [hold, holding = hold->whenWritten (folder, 256 * 1024, [change] (int) { change(); })] (int child) { holding (child); };

    // Else stopped by a signal once it is seen writing.
    return [folder, change] (int child)
    {
        waitUntilWriting (child, folder);
        kill (child, SIGSTOP);
        waitUntilStopped (child);
        change();
        kill (child, SIGCONT);
    };
}
} // namespace hostfiles
