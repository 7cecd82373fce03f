#include "UserPath.h"

#include "FileReplacement.h"
#include "MessageText.h"
#include "SystemReason.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <unistd.h>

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

std::string workingFolder()
{
    std::vector<char> buffer (PATH_MAX + 1);
    return getcwd (buffer.data(), buffer.size()) != nullptr ? std::string (buffer.data()) : std::string();
}

std::string absoluteForm (const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;

    const auto here = workingFolder();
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

// The file system's limit on one name, in bytes (a name beyond ASCII takes several per letter).
Reason nameTooLong (int folder, const std::string& name)
{
    errno = 0;
    const auto limit = fpathconf (folder, _PC_NAME_MAX);

    if (limit <= 0 || name.size() <= (size_t) limit)
        return std::nullopt;

    return "its name is " + juce::String ((juce::uint64) name.size()) + " bytes long; the file system there takes names of at most "
           + juce::String (limit) + " bytes";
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
        const auto descriptor = openat (base, folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

        if (descriptor < 0)
            return folderProblem (base, folderPath, splitPath (target.path).first, errno);

        target.folder = std::make_shared<const Descriptor> (descriptor);
        target.name = name;

        if (name == "." || name == "..")
            return aFolder();

        if (wasRemoved (descriptor))
            return because ("its folder no longer exists (it was removed)");

        if (auto reason = nameTooLong (descriptor, name))
            return because (*reason);

        struct stat info {};

        if (fstatat (descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno == ENOENT)
                return std::nullopt;

            return because (systemReason (errno));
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

std::optional<juce::String> workingFolderGone (const std::string& path)
{
    struct stat here {};

    if (path.empty() || path.front() == '/' || stat (".", &here) != 0 || here.st_nlink != 0)
        return std::nullopt;

    return juce::String ("the working folder no longer exists (it was removed); change to a folder that does, or give an absolute path");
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

    // In this order, so that each check gives its own reason: an over-long name before the look
    // at an existing file, an existing device before the folder's permissions.
    if (argument.size() > maximumPathBytes)
        return refuse ("its path is " + juce::String ((juce::uint64) argument.size()) + " bytes long; the system takes paths of at most "
                       + juce::String ((juce::uint64) maximumPathBytes) + " bytes");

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

    if (target.existing.has_value())
    {
        if (S_ISDIR (target.existing->st_mode))
            return refuseAFolder();

        if (const auto kind = whatIsNotRegular (*target.existing))
            return refuse ("it exists and is not a regular file but " + *kind);

        if (const auto reason = whyNotReplaceable (folder, target.name, *target.existing))
            return refuse (*reason);
    }

    if (const auto reason = folderNotWritable (folder))
        return refuse (*reason);

    return target;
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

    std::vector<char> resolved (PATH_MAX + 1);

    if (realpath (argument.c_str(), resolved.data()) == nullptr)
        return refuse (systemReason (errno));

    const std::string path (resolved.data());

    if (const auto reason = whyNotABundle (path))
        return refuse (*reason);

    if (! isValidUtf8 (path))
        return refuse ("its path (" + shownBytes (path) + ") is not UTF-8, and the framework's loader takes only UTF-8 paths; rename it");

    return juce::File (juce::String::fromUTF8 (path.c_str(), (int) path.size()));
}
} // namespace kestrune::host
