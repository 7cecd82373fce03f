#include "HostFiles.h"

#include <sndfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
