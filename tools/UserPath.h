#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

namespace kestrune::host
{
// Paths from the command line are the bytes the user gave, and only the kernel resolves them:
// "~" is a name like any other, ".." is the folder above wherever the kernel is at that point
// (above a link's target, not above the link), a trailing slash names a folder, a chain of links
// is followed as open() follows it, and a name need not be UTF-8. None of them goes through
// juce::File, whose path handling does each of these as text.

// A path for messages: a relative one after the working folder (joined as text, nothing removed
// from it), in the shown form of shownBytes.
juce::String shownPath (const std::string& path);

// Why a relative path leads nowhere when the working folder was removed (a relative path then
// names nothing at all); none for an absolute path or a working folder that still exists.
std::optional<juce::String> workingFolderGone (const std::string& path);

// The last part of a path, after its last slash.
std::string lastPartOf (const std::string& path);

// An open file descriptor, closed with its owner.
class Descriptor
{
public:
    explicit Descriptor (int descriptorToOwn) : descriptor (descriptorToOwn) {}
    ~Descriptor();
    int get() const noexcept { return descriptor; }

private:
    const int descriptor;
    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

// The file a command will write (render's OUT, the editor's screenshot): a name in a folder that
// is held open, so that the rest of the work happens where the path led when it was checked.
struct OutputTarget
{
    std::shared_ptr<const Descriptor> folder; // opened with O_PATH
    std::string name;                         // the file's name in that folder
    std::string typed;                        // the path as it was given, which messages name
    std::string path;                         // where it leads: the last link's target, if any, else the path given
    std::optional<struct stat> existing;      // the regular file there when it was checked

    int folderDescriptor() const { return folder != nullptr ? folder->get() : -1; }
    juce::String shown() const { return shownPath (typed); }

    // "cannot write PATH: REASON", with where a link led the path, if one did, before the reason.
    juce::String refusal (const juce::String& reason) const;
};

// The target a path names, checked before any work is done: the path and the name must fit the
// system's and the file system's limits (in bytes); links are followed as the kernel follows
// them (a link in /proc whose text is no path, as /dev/stdout's is for a pipe, as open() follows
// it: to what the descriptor holds); the folder must exist and be writable; only a regular file is ever replaced, never a
// folder, a device, a FIFO or a socket; and whatever would make the final replace fail (a file of
// another user in a sticky folder, an immutable or append-only file or folder, a mount point) is
// found now rather than after the work. Returns the target, or none with the reason in one line
// in `error`, which names the path as it was given (and where a link led it, if one did).
std::optional<OutputTarget> checkedOutputTarget (const std::string& argument, juce::String& error);

// The lower-case extension of a file name, with its dot (".wav"); empty for none.
std::string extensionOf (const std::string& name);

// The extension as it was given, with its dot (".WАV"); empty for none.
std::string extensionAsGiven (const std::string& name);

// A bundle named on the command line, resolved by the kernel into the absolute path the
// framework's loader is given; none with the reason in `error` when it cannot be reached or its
// path is not UTF-8 (the framework's paths are text).
std::optional<juce::File> bundleFromArgument (const std::string& argument, juce::String& error);
} // namespace kestrune::host
