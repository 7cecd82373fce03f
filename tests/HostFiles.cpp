#include "HostFiles.h"

#include <sndfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

#include "AudioFixtures.h"

namespace hostfiles
{
bool runningAsRoot() { return geteuid() == 0; }

KernelSetting::KernelSetting (const char* name, int value) : path (std::string ("/proc/sys/fs/") + name)
{
    std::ifstream current (path);

    if (! (current >> previous))
        return;

    if (previous == value)
    {
        set = true;
        return;
    }

    std::ofstream changed (path);
    set = runningAsRoot() && (changed << value << "\n") && changed.flush();
}

KernelSetting::~KernelSetting()
{
    if (set && previous >= 0)
    {
        std::ofstream restored (path);
        restored << previous << "\n";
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

std::function<void (int)> whileHeldStill (const juce::File& folder, std::function<void()> change)
{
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
