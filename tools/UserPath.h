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

// A path for messages: a relative one after the working folder the program was started in (joined
// as text, nothing removed from it), in the shown form of shownBytes. That folder is taken once,
// so that a message names the file the user meant whatever the working folder became (the
// framework changes it while it loads a plug-in, and cannot always change it back).
juce::String shownPath (const std::string& path);

// Takes the working folder for shownPath now: called before anything can change it.
void rememberWorkingFolder();

// A path for messages as shownPath shows it, and where it leads where its end is a link that
// leads elsewhere: "\"/w/in.wav\" (which leads to \"/w/takes/in.wav\")".
juce::String shownWithLink (const std::string& path);

// Where the kernel, walking the path as open() does, refuses to follow one of its links
// (fs.protected_symlinks: another user's link in a folder such as /tmp), why, with where that
// link leads; none where it follows them all or the path fails for another reason.
std::optional<juce::String> linkRefusal (const std::string& path);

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

    // The path as it was given, and where a link led it, if one did: for the lines that say what
    // became of the file.
    juce::String named() const;

    // "cannot write PATH: REASON", with where a link led the path, if one did, before the reason.
    juce::String refusal (const juce::String& reason) const;
};

// The target a path names, checked before any work is done. The kernel walks the path as open()
// does, with its own protections: a link it would not follow for this user (fs.protected_symlinks)
// is refused saying why and where it leads, and so is another user's file in a folder such as
// /tmp that the shell's `>` may not open either (fs.protected_regular). The path must fit the
// system's limit; a name is the file system's to judge (see makePlaceholder for a new one); a link
// in /proc whose text is no path, as /dev/stdout's is for a pipe, leads where open() takes it: to
// what the descriptor holds. The folder must exist and be writable; only a regular file is ever
// replaced, never a folder, a device, a FIFO or a socket; and whatever would make the final
// replace fail (a file of another user in a sticky folder, an immutable or append-only file or
// folder, a mount point) is found now rather than after the work. Returns the target, or none
// with the reason in one line in `error`, which names the path as it was given (and where a link
// led it, if one did).
std::optional<OutputTarget> checkedOutputTarget (const std::string& argument, juce::String& error);

// Why no new file could be made at the target (the system's error from making it): where the file
// system refuses the name, its own reason, said as such. None for 0.
std::optional<juce::String> whyNoNewFileThere (const OutputTarget& target, int error);

// Once a new target's file is made where the path was found to lead (through a link to a missing
// file, say): why the kernel's own walk of the path, as open() does it, does not lead to that file
// (a link it does not follow, or one changed meanwhile); none when it does.
std::optional<juce::String> whyPathDoesNotLeadTo (const OutputTarget& target, const struct stat& made);

// Whether IN (a path) and OUT name one file, however each is spelt: through links, other paths, a
// hard link, or letter case on a case-insensitive file system (where a FUSE file system gives each
// spelling an inode number of its own, the names are compared in the folders' listings).
bool nameTheSameFile (const std::string& inputPath, const OutputTarget& output);

// The lower-case extension of a file name, with its dot (".wav"); empty for none.
std::string extensionOf (const std::string& name);

// The extension as it was given, with its dot (".WАV"); empty for none.
std::string extensionAsGiven (const std::string& name);

// A bundle named on the command line, found by the kernel as open() finds it (with its protection
// of links), named by the absolute path the kernel has for it, which the framework's loader is
// given; none with the reason in `error` when it cannot be reached or its path is not UTF-8 (the
// framework's paths are text).
std::optional<juce::File> bundleFromArgument (const std::string& argument, juce::String& error);
} // namespace kestrune::host
