#include "UserPath.h"

#include "FileReplacement.h"
#include "MessageText.h"
#include "SystemReason.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
// Follows the path's links as the kernel does for a file it creates, into `target`; the reason
// the path leads nowhere usable otherwise. `message` is the whole line for the few reasons that
// are not about writing the file ("X is a folder").
struct Resolution
{
    Reason reason;
    juce::String message;
};

Resolution folderProblem (int base, const std::string& folderPath, const std::string& shownFolder, int error)
{
    if (error == ENOENT)
        return { juce::String ("its folder does not exist"), {} };

    if (error == ENOTDIR)
    {
        struct stat info {};

        if (fstatat (base, folderPath.c_str(), &info, 0) == 0 && ! S_ISDIR (info.st_mode))
            return { std::nullopt, shownPath (shownFolder) + " is not a folder" };
    }

    return { "its folder cannot be reached (" + systemReason (error) + ")", {} };
}

Resolution aFolder (const std::string& path)
{
    return { std::nullopt, shownPath (path) + " is a folder; name the output file" };
}

Resolution resolve (const std::string& argument, OutputTarget& target)
{
    auto base = AT_FDCWD;
    std::shared_ptr<const Descriptor> baseFolder;
    auto path = argument;
    target.path = argument;

    for (int links = 0;; ++links)
    {
        if (links > mostLinksFollowed)
            return { systemReason (ELOOP), {} };

        // open() with O_CREAT refuses a path that ends in a slash: it names a folder.
        if (endsInSlash (path))
        {
            if (isFolder (base, path))
                return aFolder (target.path);

            return { juce::String ("a path that ends in / names a folder, not a file"), {} };
        }

        const auto [folderPath, name] = splitPath (path);
        const auto descriptor = openat (base, folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

        if (descriptor < 0)
            return folderProblem (base, folderPath, splitPath (target.path).first, errno);

        target.folder = std::make_shared<const Descriptor> (descriptor);
        target.name = name;

        if (name == "." || name == "..")
            return aFolder (target.path);

        if (auto reason = nameTooLong (descriptor, name))
            return { std::move (reason), {} };

        struct stat info {};

        if (fstatat (descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno == ENOENT)
                return {};

            return { systemReason (errno), {} };
        }

        if (! S_ISLNK (info.st_mode))
        {
            target.existing = info;
            return {};
        }

        std::vector<char> linkText (PATH_MAX + 1);
        const auto length = readlinkat (descriptor, name.c_str(), linkText.data(), PATH_MAX);

        if (length < 0 || length >= PATH_MAX)
            return { systemReason (length < 0 ? errno : ENAMETOOLONG), {} };

        path.assign (linkText.data(), (size_t) length);

        if (path.empty())
            return { systemReason (ENOENT), {} };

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

std::string extensionOf (const std::string& name)
{
    const auto dot = name.rfind ('.');

    if (dot == std::string::npos || dot == 0)
        return {};

    auto extension = name.substr (dot);

    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    return extension;
}

std::optional<OutputTarget> checkedOutputTarget (const std::string& argument, juce::String& error)
{
    OutputTarget target;
    const auto refuse = [&] (const juce::String& reason)
    {
        error = "cannot write " + target.shown() + ": " + reason;
        return std::nullopt;
    };

    target.path = argument;

    if (argument.empty())
        return refuse ("the path is empty");

    // In this order, so that each check gives its own reason: an over-long name before the look
    // at an existing file, an existing device before the folder's permissions.
    if (argument.size() > maximumPathBytes)
        return refuse ("its path is " + juce::String ((juce::uint64) argument.size()) + " bytes long; the system takes paths of at most "
                       + juce::String ((juce::uint64) maximumPathBytes) + " bytes");

    const auto resolution = resolve (argument, target);

    if (resolution.message.isNotEmpty())
    {
        error = resolution.message;
        return std::nullopt;
    }

    if (resolution.reason.has_value())
        return refuse (*resolution.reason);

    const auto folder = target.folderDescriptor();

    if (target.existing.has_value())
    {
        if (S_ISDIR (target.existing->st_mode))
        {
            error = aFolder (target.path).message;
            return std::nullopt;
        }

        if (const auto kind = whatIsNotRegular (*target.existing))
            return refuse ("it exists and is not a regular file but " + *kind);

        if (const auto reason = whyNotReplaceable (folder, target.name, *target.existing))
            return refuse (*reason);
    }

    if (const auto reason = folderNotWritable (folder))
        return refuse (*reason);

    return target;
}

std::optional<juce::File> bundleFromArgument (const std::string& argument, juce::String& error)
{
    std::vector<char> resolved (PATH_MAX + 1);

    if (argument.empty() || realpath (argument.c_str(), resolved.data()) == nullptr)
    {
        error = "cannot open the bundle " + shownPath (argument) + ": " + systemReason (argument.empty() ? ENOENT : errno);
        return std::nullopt;
    }

    const std::string path (resolved.data());

    if (! juce::CharPointer_UTF8::isValidString (path.c_str(), (int) path.size()))
    {
        error = "cannot open the bundle " + shownBytes (path) + ": its path is not UTF-8, and the framework's loader takes only "
                "UTF-8 paths; rename it";
        return std::nullopt;
    }

    return juce::File (juce::String::fromUTF8 (path.c_str(), (int) path.size()));
}
} // namespace kestrune::host
