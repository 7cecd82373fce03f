#include "UserPath.h"

#include "FileReplacement.h"
#include "MessageText.h"
#include "SystemReason.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace kestrune::host
{
namespace
{
// The longest path the system takes, in bytes, without its terminating zero.
constexpr size_t maximumPathBytes = PATH_MAX - 1;

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int mostLinksFollowed = 40;

using Reason = std::optional<juce::String>;

// The working folder the program was started in, as the kernel names it (of any length), or empty
// where it has no name (removed). Taken once, before anything can change it: the framework makes
// the bundle's folder the working folder while it loads a plug-in, and cannot always change back
// (a folder whose path is longer than PATH_MAX, or one this user may not enter again by its path).
const std::string& startingFolder()
{
    static const std::string folder = []
    {
        auto* here = getcwd (nullptr, 0);
        std::string text (here != nullptr && here[0] == '/' ? here : "");
        std::free (here);
        return text;
    }();

    return folder;
}

std::string absoluteForm (const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;

    const auto& here = startingFolder();
    return here.empty() ? path : (here == "/" ? here : here + "/") + path;
}

// The folder part of a path and its last part, split as the kernel splits them.
std::pair<std::string, std::string> splitPath (const std::string& path)
{
    const auto slash = path.rfind ('/');

    if (slash == std::string::npos)
        return { ".", path };

    return { slash == 0 ? std::string ("/") : path.substr (0, slash), path.substr (slash + 1) };
}

// A folder's path as a path to something in it ("a/b/."), so that the kernel walks a link at its
// end as the middle of a longer path, as it does for a file in that folder: it protects only the
// links at a path's end (fs.protected_symlinks).
std::string withinFolder (const std::string& folder)
{
    return folder + "/.";
}

bool endsInSlash (const std::string& path)
{
    return ! path.empty() && path.back() == '/';
}

bool isFolder (int base, const std::string& path)
{
    struct stat info {};
    return fstatat (base, path.c_str(), &info, 0) == 0 && S_ISDIR (info.st_mode);
}

bool hasCapability (int capability)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};

    if (syscall (SYS_capget, &header, data) != 0)
        return false;

    return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// The inode flags chattr sets (immutable, append-only), read from a descriptor opened for them;
// 0 where they cannot be read.
unsigned int inodeFlags (int folder, const char* name, int openFlags)
{
    const auto descriptor = openat (folder, name, openFlags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
        return 0;

    unsigned int flags = 0;

    if (ioctl (descriptor, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;

    ::close (descriptor);
    return flags;
}

bool isMountPoint (int folder, const std::string& name, const struct stat& file)
{
    struct statx info {};

    if (statx (folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) == 0
        && (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;

    struct stat folderInfo {};
    return fstat (folder, &folderInfo) == 0 && folderInfo.st_dev != file.st_dev;
}

// Why the existing regular file could be looked at now but not replaced at the end of the work.
Reason whyNotReplaceable (int folder, const std::string& name, const struct stat& file)
{
    if (faccessat (folder, name.c_str(), W_OK, AT_EACCESS) != 0)
    {
        const auto error = errno;

        if ((inodeFlags (folder, name.c_str(), O_RDONLY) & FS_IMMUTABLE_FL) != 0)
            return juce::String ("it is immutable (chattr +i): nothing may change or replace it");

        return systemReason (error);
    }

    if (isMountPoint (folder, name, file))
        return juce::String ("something is mounted on it, so it cannot be replaced");

    if ((inodeFlags (folder, name.c_str(), O_RDONLY) & FS_APPEND_FL) != 0)
        return juce::String ("it is append-only (chattr +a), so it cannot be replaced");

    if ((inodeFlags (folder, ".", O_RDONLY | O_DIRECTORY) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
        return juce::String ("its folder is append-only or immutable (chattr +a, +i): no file in it can be replaced");

    // In a folder with the sticky bit (as /tmp has) only the file's owner, the folder's owner and
    // a process that may act as any owner (CAP_FOWNER) may replace a file: the kernel checks that
    // only at the final rename.
    struct stat folderInfo {};
    const auto user = geteuid();

    if (fstat (folder, &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) != 0 && file.st_uid != user && folderInfo.st_uid != user
        && ! hasCapability (CAP_FOWNER))
        return "it belongs to another user (uid " + juce::String ((int) file.st_uid)
               + ") in a folder with the sticky bit (as /tmp has) that is not yours either: only its owner may replace it";

    return std::nullopt;
}

Reason folderNotWritable (int folder)
{
    if (faccessat (folder, ".", W_OK | X_OK, AT_EACCESS) == 0)
        return std::nullopt;

    return "its folder is not writable (" + systemReason (errno) + ")";
}

bool isOnProcFileSystem (int folder)
{
    struct statfs info {};
    return fstatfs (folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// A folder that was removed while something still held it open has no links left.
bool wasRemoved (int folder)
{
    struct stat info {};
    return fstat (folder, &info) == 0 && S_ISDIR (info.st_mode) && info.st_nlink == 0;
}

// Why the path leads nowhere usable: a reason, said after "cannot write PATH: ", or for a folder
// a line of its own ("PATH is a folder; name the output file").
struct Problem
{
    enum class Kind { reason, folder, notAFolder, loop };
    Kind kind = Kind::reason;
    juce::String text;        // the reason
    std::string notAFolder = {}; // for notAFolder, the part of the path that is no folder
};

using Resolution = std::optional<Problem>;

Resolution because (const juce::String& reason)
{
    return Problem { Problem::Kind::reason, reason };
}

Resolution aFolder()
{
    return Problem { Problem::Kind::folder, {} };
}

// `shownFolder` is the folder part as messages name it: of the path given, or of a link's target.
Resolution folderProblem (int base, const std::string& folderPath, const std::string& shownFolder, int error)
{
    if (error == ENOENT)
        return because ("its folder does not exist");

    if (error == ENOTDIR)
    {
        struct stat info {};

        if (fstatat (base, folderPath.c_str(), &info, 0) == 0 && ! S_ISDIR (info.st_mode))
            return Problem { Problem::Kind::notAFolder, {}, shownFolder };
    }

    return because ("its folder cannot be reached (" + systemReason (error) + ")");
}

enum class LinkStep { followText, reachedFile, refused };

// A link in /proc (/proc/self/fd/1, where /dev/stdout leads) is followed by the kernel to what it
// stands for, whatever its text says: "pipe:[580489]" is no path. It is opened as open() would
// open it, and its text is followed only where it is a path to that very file; a pipe, a socket
// or a device is what the target holds.
LinkStep followProcLink (int folder, const std::string& name, const std::string& text, OutputTarget& target, Resolution& problem)
{
    const auto descriptor = openat (folder, name.c_str(), O_PATH | O_CLOEXEC);

    if (descriptor < 0)
    {
        problem = because (systemReason (errno));
        return LinkStep::refused;
    }

    struct stat reached {};
    const auto looked = fstat (descriptor, &reached) == 0;
    ::close (descriptor);

    if (! looked)
    {
        problem = because (systemReason (errno));
        return LinkStep::refused;
    }

    struct stat atText {};

    if (! text.empty() && text.front() == '/' && stat (text.c_str(), &atText) == 0 && atText.st_dev == reached.st_dev
        && atText.st_ino == reached.st_ino)
        return LinkStep::followText;

    if (S_ISREG (reached.st_mode))
    {
        problem = because ("it leads to a file that no path names any more (removed from its folder), which cannot be replaced");
        return LinkStep::refused;
    }

    target.existing = reached;
    return LinkStep::reachedFile;
}

juce::String whyNotMade (int folder, int error);

// Follows the path's links as the kernel does for a file it creates, into `target`.
Resolution resolve (const std::string& argument, OutputTarget& target)
{
    auto base = AT_FDCWD;
    std::shared_ptr<const Descriptor> baseFolder;
    auto path = argument;
    target.path = argument;

    for (int links = 0;; ++links)
    {
        if (links > mostLinksFollowed)
            return Problem { Problem::Kind::loop, systemReason (ELOOP) };

        // open() with O_CREAT refuses a path that ends in a slash: it names a folder.
        if (endsInSlash (path))
        {
            if (isFolder (base, path))
                return aFolder();

            return because ("a path that ends in / names a folder, not a file");
        }

        const auto [folderPath, name] = splitPath (path);
        const auto descriptor = openat (base, withinFolder (folderPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

        if (descriptor < 0)
            return folderProblem (base, folderPath, splitPath (target.path).first, errno);

        target.folder = std::make_shared<const Descriptor> (descriptor);
        target.name = name;

        if (name == "." || name == "..")
            return aFolder();

        if (wasRemoved (descriptor))
            return because ("its folder no longer exists (it was removed)");

        struct stat info {};

        if (fstatat (descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno == ENOENT)
                return std::nullopt;

            return because (whyNotMade (descriptor, errno));
        }

        if (! S_ISLNK (info.st_mode))
        {
            target.existing = info;
            return std::nullopt;
        }

        std::vector<char> linkText (PATH_MAX + 1);
        const auto length = readlinkat (descriptor, name.c_str(), linkText.data(), PATH_MAX);

        if (length < 0 || length >= PATH_MAX)
            return because (systemReason (length < 0 ? errno : ENAMETOOLONG));

        const std::string text (linkText.data(), (size_t) length);

        if (isOnProcFileSystem (descriptor))
        {
            Resolution problem;

            if (const auto step = followProcLink (descriptor, name, text, target, problem); step != LinkStep::followText)
                return problem;
        }

        path = text;

        if (path.empty())
            return because (systemReason (ENOENT));

        // A link's target is relative to the link's folder.
        const auto linkFolder = splitPath (absoluteForm (target.path)).first;
        target.path = path.front() == '/' ? path : (linkFolder == "/" ? linkFolder : linkFolder + "/") + path;
        baseFolder = target.folder;
        base = path.front() == '/' ? AT_FDCWD : baseFolder->get();
    }
}

//==============================================================================
// The kernel's own settings for following links and opening files in folders such as /tmp;
// 0 (off) where they cannot be read.
int kernelSetting (const char* name)
{
    const auto descriptor = ::open ((std::string ("/proc/sys/fs/") + name).c_str(), O_RDONLY | O_CLOEXEC);

    if (descriptor < 0)
        return 0;

    char text[16] {};
    const auto got = ::read (descriptor, text, sizeof (text) - 1);
    ::close (descriptor);
    return got > 0 ? std::atoi (text) : 0;
}

// A folder in which anyone may make files but only their owners remove them (as /tmp): the kind
// of folder the kernel's protections of links and files are about.
bool isSharedStickyFolder (const struct stat& folder, mode_t writableBy)
{
    return S_ISDIR (folder.st_mode) && (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & writableBy) != 0;
}

// The path as the kernel walks it for open(): every link followed, with the kernel's own
// protections. The descriptor (O_PATH) keeps what it reached while it is looked at again.
struct KernelWalk
{
    explicit KernelWalk (const std::string& path) : descriptor (::open (path.c_str(), O_PATH | O_CLOEXEC)), error (descriptor < 0 ? errno : 0)
    {
        if (descriptor >= 0 && fstat (descriptor, &reached) != 0)
            error = errno;
    }

    ~KernelWalk()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool reaches (const struct stat& file) const
    {
        return error == 0 && reached.st_dev == file.st_dev && reached.st_ino == file.st_ino;
    }

    int descriptor;
    int error;
    struct stat reached {};

    JUCE_DECLARE_NON_COPYABLE (KernelWalk)
};

// Why the kernel refuses to follow a link of the path (fs.protected_symlinks): in a folder with
// the sticky bit that anyone may write to, a link is followed only for its owner, or where the
// folder's owner owns the link too. The links at the path's end are followed here as the kernel
// follows them, to name the one it refuses and where that one leads; none where no link is
// refused so.
std::optional<juce::String> protectedLinkReason (const std::string& path)
{
    const auto setting = kernelSetting ("protected_symlinks");

    if (setting == 0)
        return std::nullopt;

    auto current = path;
    auto shown = absoluteForm (path);
    std::shared_ptr<const Descriptor> base;

    for (int links = 0; links <= mostLinksFollowed; ++links)
    {
        while (current.size() > 1 && current.back() == '/')
            current.pop_back();

        const auto [folderPath, name] = splitPath (current);
        const auto start = current.front() == '/' || base == nullptr ? AT_FDCWD : base->get();
        const auto descriptor = openat (start, withinFolder (folderPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

        if (descriptor < 0)
            return std::nullopt;

        const auto folder = std::make_shared<const Descriptor> (descriptor);
        struct stat link {}, folderInfo {};
        std::vector<char> text (PATH_MAX + 1);
        const auto length = readlinkat (descriptor, name.c_str(), text.data(), PATH_MAX);

        if (length <= 0 || fstatat (descriptor, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || fstat (descriptor, &folderInfo) != 0)
            return std::nullopt;

        const std::string target (text.data(), (size_t) length);
        const auto linkFolder = splitPath (shown).first;
        const auto leadsTo = target.front() == '/' ? target : (linkFolder == "/" ? linkFolder : linkFolder + "/") + target;

        if (link.st_uid != geteuid() && isSharedStickyFolder (folderInfo, S_IWOTH) && folderInfo.st_uid != link.st_uid)
        {
            const auto which = links == 0 ? "it leads to " + shownPath (leadsTo) + ", but it is a link"
                                          : "it leads through " + shownPath (shown) + " to " + shownPath (leadsTo) + ", a link";
            return which + " that another user (uid " + juce::String ((int) link.st_uid)
                   + ") made in a folder with the sticky bit that anyone may write to (as /tmp is), and the kernel follows "
                     "such a link only for its owner or the folder's (fs.protected_symlinks = "
                   + juce::String (setting) + ")";
        }

        current = target;
        shown = leadsTo;
        base = folder;
    }

    return std::nullopt;
}

// Why the kernel refuses this user an existing regular file's name in a shared sticky folder, as
// the shell's `>` is refused it (fs.protected_regular): there, a file of another user's that the
// folder's owner does not own either is opened to be written only by its owner. The kernel is
// asked by opening the file as `>` does, but only to read (with O_CREAT, which is what the rule
// is about); a refusal that the rule explains is that rule's.
std::optional<juce::String> protectedFileReason (int folder, const std::string& name, const struct stat& file)
{
    struct stat folderInfo {};
    const auto setting = kernelSetting ("protected_regular");

    if (setting == 0 || ! S_ISREG (file.st_mode) || fstat (folder, &folderInfo) != 0
        || ! isSharedStickyFolder (folderInfo, setting >= 2 ? S_IWOTH | S_IWGRP : S_IWOTH) || file.st_uid == geteuid()
        || file.st_uid == folderInfo.st_uid)
        return std::nullopt;

    const auto descriptor = openat (folder, name.c_str(), O_CREAT | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);

    if (descriptor >= 0)
    {
        // Should the file have gone in the meantime, the open made one: that one goes again.
        struct stat opened {};

        if (fstat (descriptor, &opened) == 0 && (opened.st_dev != file.st_dev || opened.st_ino != file.st_ino))
            removePlaceholder (folder, name, opened);

        ::close (descriptor);
        return std::nullopt;
    }

    if (errno != EACCES)
        return std::nullopt;

    return "it belongs to another user (uid " + juce::String ((int) file.st_uid)
           + ") in a folder with the sticky bit that others may write to (as /tmp is), where the kernel lets only a file's "
             "owner open it to write it (fs.protected_regular = "
           + juce::String (setting) + ")";
}

// Why the file system would not make a file of this name in the folder (its own reason).
juce::String whyNotMade (int folder, int error)
{
    if (wasRemoved (folder))
        return "its folder no longer exists (it was removed)";

    if (error == EPERM && (inodeFlags (folder, ".", O_RDONLY | O_DIRECTORY) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0)
        return "its folder is append-only or immutable (chattr +a, +i): no file can be made in it";

    // Names are the file system's to judge: its length (exFAT counts characters, ext4 bytes),
    // and the characters it takes (FAT and exFAT take no ":").
    if (error == ENAMETOOLONG || error == EINVAL || error == EILSEQ || error == ENOENT || error == EPERM)
        return "the file system there does not take this name (" + systemReason (error) + ")";

    return systemReason (error);
}

//==============================================================================
// A path as the kernel has it for an open file (a name that a FUSE file system was asked by, as
// spelt); none for a file that no path names, or one outside this process's root.
std::optional<std::string> kernelPathOf (int descriptor)
{
    std::vector<char> text (PATH_MAX + 1);
    const auto length = readlink (("/proc/self/fd/" + std::to_string (descriptor)).c_str(), text.data(), PATH_MAX);

    if (length <= 0 || text[0] != '/')
        return std::nullopt;

    const std::string path (text.data(), (size_t) length);
    const std::string removed = " (deleted)";

    if (path.size() > removed.size() && path.compare (path.size() - removed.size(), removed.size(), removed) == 0)
        return std::nullopt;

    return path;
}

std::vector<std::string> partsOf (const std::string& path)
{
    std::vector<std::string> parts;

    for (size_t start = 0; start < path.size();)
    {
        const auto slash = path.find ('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;

        if (end > start)
            parts.push_back (path.substr (start, end - start));

        start = end + 1;
    }

    return parts;
}

bool equalInAnyCase (const std::string& a, const std::string& b)
{
    if (isValidUtf8 (a) && isValidUtf8 (b))
        return juce::String::fromUTF8 (a.data(), (int) a.size()).equalsIgnoreCase (juce::String::fromUTF8 (b.data(), (int) b.size()));

    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y)
                                               { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
}

// The names a folder lists.
std::vector<std::string> listedNames (const std::string& folder)
{
    std::vector<std::string> names;

    if (auto* listing = opendir (folder.empty() ? "/" : folder.c_str()))
    {
        while (const auto* entry = readdir (listing))
            names.emplace_back (entry->d_name);

        closedir (listing);
    }

    return names;
}

// The entry a name finds in a folder's listing: the name itself where the folder lists it, else
// the one entry that differs from it only in letter case (a case-insensitive file system found it
// so); none where there is no such one entry.
std::optional<std::string> entryFoundBy (const std::vector<std::string>& listed, const std::string& name)
{
    if (std::find (listed.begin(), listed.end(), name) != listed.end())
        return name;

    std::optional<std::string> found;

    for (const auto& entry : listed)
    {
        if (! equalInAnyCase (entry, name))
            continue;

        if (found.has_value())
            return std::nullopt;

        found = entry;
    }

    return found;
}

// Whether two paths the kernel has for two open files are one entry of a case-insensitive file
// system spelt in two ways ("Take.wav" and "take.wav"): part by part, the same text, or two
// spellings that find the same entry in the folder's listing. A FUSE file system (exFAT, FAT)
// gives each spelling an inode number of its own, so only the names can tell.
bool areOneEntry (const std::string& first, const std::string& second)
{
    const auto a = partsOf (first), b = partsOf (second);

    if (a.size() != b.size())
        return false;

    std::string folder;

    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i] != b[i])
        {
            if (! equalInAnyCase (a[i], b[i]))
                return false;

            const auto listed = listedNames (folder);
            const auto foundByFirst = entryFoundBy (listed, a[i]);

            if (! foundByFirst.has_value() || foundByFirst != entryFoundBy (listed, b[i]))
                return false;
        }

        folder += "/" + a[i];
    }

    return true;
}

} // namespace

Descriptor::~Descriptor()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::String shownPath (const std::string& path)
{
    return shownBytes (absoluteForm (path));
}

std::string lastPartOf (const std::string& path)
{
    return splitPath (path).second;
}

std::string extensionAsGiven (const std::string& name)
{
    const auto dot = name.rfind ('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr (dot);
}

std::string extensionOf (const std::string& name)
{
    auto extension = extensionAsGiven (name);

    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    return extension;
}

juce::String OutputTarget::refusal (const juce::String& reason) const
{
    // Where a link led the path elsewhere, the message says where, after the path as it was given.
    const auto leadsTo = path != typed ? "it leads to " + shownPath (path) + "; " : juce::String();
    return "cannot write " + shown() + ": " + leadsTo + reason;
}

juce::String OutputTarget::named() const
{
    return path != typed ? shown() + " (which leads to " + shownPath (path) + ")" : shown();
}

std::optional<juce::String> workingFolderGone (const std::string& path)
{
    struct stat here {};

    if (path.empty() || path.front() == '/' || stat (".", &here) != 0 || here.st_nlink != 0)
        return std::nullopt;

    return juce::String ("the working folder no longer exists (it was removed); change to a folder that does, or give an absolute path");
}

void rememberWorkingFolder()
{
    startingFolder();
}

juce::String shownWithLink (const std::string& path)
{
    OutputTarget followed;
    followed.typed = followed.path = path;

    if (path.empty() || resolve (path, followed).has_value() || followed.path == path)
        return shownPath (path);

    return shownPath (path) + " (which leads to " + shownPath (followed.path) + ")";
}

std::optional<juce::String> linkRefusal (const std::string& path)
{
    const KernelWalk walk (path);
    return walk.error == EACCES ? protectedLinkReason (path) : std::nullopt;
}

std::optional<OutputTarget> checkedOutputTarget (const std::string& argument, juce::String& error)
{
    OutputTarget target;
    target.typed = argument;
    target.path = argument;

    const auto refuse = [&] (const juce::String& reason)
    {
        error = target.refusal (reason);
        return std::nullopt;
    };
    const auto refuseAFolder = [&]
    {
        error = target.path == target.typed ? target.shown() + " is a folder; name the output file"
                                            : target.refusal ("it is a folder; name the output file");
        return std::nullopt;
    };

    if (argument.empty())
        return refuse ("the path is empty");

    if (const auto gone = workingFolderGone (argument))
        return refuse (*gone);

    // In this order, so that each check gives its own reason: an over-long path before the look
    // at an existing file, an existing device before the folder's permissions.
    if (argument.size() > maximumPathBytes)
        return refuse ("its path is " + juce::String ((juce::uint64) argument.size()) + " bytes long; the system takes paths of at most "
                       + juce::String ((juce::uint64) maximumPathBytes) + " bytes");

    // The kernel walks the path as open() does, and its refusal to follow a link stands: where a
    // link it would not follow explains the refusal, that is the reason.
    const KernelWalk walk (argument);

    if (walk.error == EACCES)
        if (const auto reason = protectedLinkReason (argument))
            return refuse (*reason);

    // Followed here too, to know the folder and the name a new file takes, and where a link leads
    // for messages; the kernel's walk must have reached the same file.
    if (const auto problem = resolve (argument, target))
    {
        if (problem->kind == Problem::Kind::folder)
            return refuseAFolder();

        if (problem->kind == Problem::Kind::notAFolder && target.path == target.typed)
        {
            error = shownPath (problem->notAFolder) + " is not a folder";
            return std::nullopt;
        }

        if (problem->kind == Problem::Kind::notAFolder)
            return refuse (shownPath (problem->notAFolder) + " is not a folder");

        // A loop has no one place it leads to.
        if (problem->kind == Problem::Kind::loop)
            target.path = target.typed;

        return refuse (problem->text);
    }

    const auto folder = target.folderDescriptor();

    // The file system judges a name as it looks it up (ext4 refuses one of over 255 bytes there).
    if (walk.error != 0 && walk.error != ENOENT)
        return refuse (whyNotMade (folder, walk.error));

    if (target.existing.has_value() != (walk.error == 0) || (target.existing.has_value() && ! walk.reaches (*target.existing)))
        return refuse ("it changed while it was being looked at; try again");

    if (target.existing.has_value())
    {
        if (S_ISDIR (target.existing->st_mode))
            return refuseAFolder();

        if (const auto kind = whatIsNotRegular (*target.existing))
            return refuse ("it exists and is not a regular file but " + *kind);

        if (const auto reason = protectedFileReason (folder, target.name, *target.existing))
            return refuse (*reason);

        if (const auto reason = whyNotReplaceable (folder, target.name, *target.existing))
            return refuse (*reason);
    }

    if (const auto reason = folderNotWritable (folder))
        return refuse (*reason);

    return target;
}

std::optional<juce::String> whyNoNewFileThere (const OutputTarget& target, int error)
{
    return error == 0 ? std::nullopt : std::optional<juce::String> (whyNotMade (target.folderDescriptor(), error));
}

std::optional<juce::String> whyPathDoesNotLeadTo (const OutputTarget& target, const struct stat& made)
{
    const KernelWalk walk (target.typed);

    if (walk.reaches (made))
        return std::nullopt;

    if (walk.error == EACCES)
        if (const auto reason = protectedLinkReason (target.typed))
            return reason;

    return juce::String ("it changed while it was being looked at; try again");
}

bool nameTheSameFile (const std::string& inputPath, const OutputTarget& output)
{
    if (! output.existing.has_value())
        return false;

    // Both are held open while they are compared, so that each name keeps what it found.
    const KernelWalk input (inputPath);
    const auto outputDescriptor = openat (output.folderDescriptor(), output.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);

    if (outputDescriptor < 0)
        return input.reaches (*output.existing);

    const Descriptor held (outputDescriptor);
    struct stat outputFile {};

    if (input.error != 0 || fstat (outputDescriptor, &outputFile) != 0)
        return false;

    if (input.reaches (outputFile))
        return true;

    if (input.reached.st_dev != outputFile.st_dev)
        return false;

    const auto inputAt = kernelPathOf (input.descriptor), outputAt = kernelPathOf (outputDescriptor);
    return inputAt.has_value() && outputAt.has_value() && areOneEntry (*inputAt, *outputAt);
}

namespace
{
const char* const bundleShape = "a VST3 bundle is a folder NAME.vst3 that holds Contents/x86_64-linux/NAME.so";

bool endsWith (const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

// Why the folder or file at `path` (absolute, resolved) is no VST3 bundle, by its shape alone.
std::optional<juce::String> whyNotABundle (const std::string& path)
{
    struct stat info {};

    if (stat (path.c_str(), &info) != 0)
        return systemReason (errno);

    const auto name = lastPartOf (path);

    if (S_ISREG (info.st_mode))
    {
        // The library itself, inside its bundle: Kestrune.vst3/Contents/x86_64-linux/Kestrune.so.
        const auto stem = name.substr (0, name.rfind ('.'));

        if (endsWith (path, "/" + stem + ".vst3/Contents/x86_64-linux/" + stem + ".so"))
            return "it is the library inside the bundle " + shownBytes (splitPath (splitPath (splitPath (path).first).first).first)
                   + "; name the bundle";

        return "it is a file, not a VST3 bundle (" + juce::String (bundleShape) + ")";
    }

    if (! S_ISDIR (info.st_mode))
        return "it is " + whatIsNotRegular (info).value_or ("not a folder") + ", not a VST3 bundle (" + juce::String (bundleShape) + ")";

    const auto extension = extensionOf (name);

    if (extension != ".vst3")
        return "it is a folder whose name does not end in .vst3, so it is no VST3 bundle (" + juce::String (bundleShape) + ")";

    const auto library = "Contents/x86_64-linux/" + name.substr (0, name.size() - 5) + ".so";

    if (stat ((path + "/" + library).c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return "it holds no plug-in library for this system (" + shownBytes (library) + "), so it is no VST3 bundle here ("
               + juce::String (bundleShape) + ")";

    return std::nullopt;
}
} // namespace

std::optional<juce::File> bundleFromArgument (const std::string& argument, juce::String& error)
{
    const auto refuse = [&] (const juce::String& reason)
    {
        error = "cannot open the bundle " + shownPath (argument) + ": " + reason;
        return std::nullopt;
    };

    if (argument.empty())
        return refuse ("the path is empty");

    if (const auto gone = workingFolderGone (argument))
        return refuse (*gone);

    // The kernel finds the bundle as open() does, following links only where it would, and names
    // what it found: that path is what the framework's loader is given.
    const KernelWalk walk (argument);

    if (walk.error != 0)
        return refuse (walk.error == EACCES ? protectedLinkReason (argument).value_or (systemReason (walk.error)) : systemReason (walk.error));

    const auto found = kernelPathOf (walk.descriptor);

    if (! found.has_value())
        return refuse ("no path leads to what it names any more (it was removed)");

    const auto& path = *found;

    if (const auto reason = whyNotABundle (path))
        return refuse (*reason);

    if (! isValidUtf8 (path))
        return refuse ("its path (" + shownBytes (path) + ") is not UTF-8, and the framework's loader takes only UTF-8 paths; rename it");

    return juce::File (juce::String::fromUTF8 (path.c_str(), (int) path.size()));
}
} // namespace kestrune::host
