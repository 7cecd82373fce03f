#include "FileReplacement.h"

#include "SystemReason.h"

#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kestrune::host
{
namespace
{
// Tries before giving up on a name that keeps appearing and disappearing under our hands.
constexpr int placementAttempts = 8;
constexpr int temporaryNameAttempts = 100;

const char* const accessListAttribute = "system.posix_acl_access";

bool exchangeIsUnsupported (int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// A file in the folder by a path that works whatever became of the folder's own path, for the
// calls that take paths only (the extended attributes of a file this process may not open).
std::string throughFolder (int folder, const std::string& name)
{
    return "/proc/self/fd/" + std::to_string (folder) + "/" + name;
}

//==============================================================================
// Extended attributes, read without following a link at the end (the names here are regular files).
std::optional<std::vector<char>> attributeValue (const std::string& path, const char* attribute)
{
    // Read twice, in case the value grows between the two calls.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto size = lgetxattr (path.c_str(), attribute, nullptr, 0);

        if (size < 0)
            return std::nullopt;

        std::vector<char> value ((size_t) size);
        const auto got = lgetxattr (path.c_str(), attribute, value.data(), value.size());

        if (got >= 0)
        {
            value.resize ((size_t) got);
            return value;
        }

        if (errno != ERANGE)
            return std::nullopt;
    }

    return std::nullopt;
}

std::vector<std::string> attributeNames (const std::string& path)
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto size = llistxattr (path.c_str(), nullptr, 0);

        if (size <= 0)
            return {};

        std::vector<char> list ((size_t) size);
        const auto got = llistxattr (path.c_str(), list.data(), list.size());

        if (got < 0 && errno == ERANGE)
            continue;

        std::vector<std::string> names;

        for (ssize_t start = 0; start < got;)
        {
            const std::string name (list.data() + start);
            start += (ssize_t) name.size() + 1;

            if (! name.empty())
                names.push_back (name);
        }

        return names;
    }

    return {};
}

// What the new file does not take over: the access list (taken over on its own, below), a
// folder's default list, a file capability (which, like set-user-ID, grants privileges to
// whoever runs the file) and integrity signatures, which vouch for the old content only.
bool isCarriedOver (const std::string& attribute)
{
    for (const auto* left : { accessListAttribute, "system.posix_acl_default", "security.capability", "security.evm", "security.ima" })
        if (attribute == left)
            return false;

    return true;
}

// As `cp -a` does: each attribute this process may set is set, any other is left out silently.
void copyExtendedAttributes (const std::string& from, const std::string& to)
{
    for (const auto& attribute : attributeNames (from))
        if (isCarriedOver (attribute))
            if (const auto value = attributeValue (from, attribute.c_str()))
                lsetxattr (to.c_str(), attribute.c_str(), value->data(), value->size(), 0);
}

//==============================================================================
// An access list as the kernel stores it in system.posix_acl_access: a version, then entries of a
// tag, permissions and an id, all little-endian.
constexpr size_t accessListHeaderBytes = sizeof (posix_acl_xattr_header);
constexpr size_t accessListEntryBytes = sizeof (posix_acl_xattr_entry);

template <typename Function>
void forEachEntry (std::vector<char>& list, Function&& function)
{
    for (auto offset = accessListHeaderBytes; offset + accessListEntryBytes <= list.size(); offset += accessListEntryBytes)
    {
        auto* entry = reinterpret_cast<unsigned char*> (list.data() + offset);
        const auto tag = (unsigned int) (entry[0] | (entry[1] << 8));
        auto permissions = (unsigned int) (entry[2] | (entry[3] << 8));
        function (tag, permissions);
        entry[2] = (unsigned char) (permissions & 0xff);
        entry[3] = (unsigned char) (permissions >> 8);
    }
}

// The entry of the file's own group gives nothing: for a file whose group is not the old one's.
void withoutOwningGroupAccess (std::vector<char>& list)
{
    forEachEntry (list, [] (unsigned int tag, unsigned int& permissions)
    {
        if (tag == ACL_GROUP_OBJ)
            permissions = 0;
    });
}

// Permission bits that give nobody more than the list does, without the list: the owner's and
// the others' entries, and for the group the file's group entry under the mask. Named users and
// groups get nothing.
mode_t modeWithinAccessList (std::vector<char> list)
{
    unsigned int owner = 0, group = 0, mask = 7, others = 0;

    forEachEntry (list, [&] (unsigned int tag, unsigned int& permissions)
    {
        if (tag == ACL_USER_OBJ)
            owner = permissions & 7;
        else if (tag == ACL_GROUP_OBJ)
            group = permissions & 7;
        else if (tag == ACL_MASK)
            mask = permissions & 7;
        else if (tag == ACL_OTHER)
            others = permissions & 7;
    });

    return (mode_t) ((owner << 6) | ((group & mask) << 3) | others);
}

//==============================================================================
// The complete file `temporary` takes over what the file `name` (the older file, or a new file's
// placeholder) grants, in an order in which each step is still allowed: the owner and group
// first, then the extended attributes (which a file must still be writable for), then the
// access list, which sets the permission bits, or the bits alone. Returns a warning, if any.
juce::String takeOverAttributes (int folder, const std::string& temporary, const std::string& name, const struct stat& replaced)
{
    struct stat mine {};

    if (fstatat (folder, temporary.c_str(), &mine, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (mine.st_mode))
        return {};

    // Only a process that may give files away (root) can keep another user as the owner.
    if (replaced.st_uid != mine.st_uid)
        fchownat (folder, temporary.c_str(), replaced.st_uid, (gid_t) -1, AT_SYMLINK_NOFOLLOW);

    const auto groupKept = replaced.st_gid == mine.st_gid
                           || fchownat (folder, temporary.c_str(), (uid_t) -1, replaced.st_gid, AT_SYMLINK_NOFOLLOW) == 0;
    const auto older = throughFolder (folder, name), newer = throughFolder (folder, temporary);
    copyExtendedAttributes (older, newer);

    auto mode = replaced.st_mode & 0777;

    if (! groupKept)
        mode &= ~(mode_t) 070;

    if (auto list = attributeValue (older, accessListAttribute))
    {
        if (! groupKept)
            withoutOwningGroupAccess (*list);

        if (lsetxattr (newer.c_str(), accessListAttribute, list->data(), list->size(), 0) == 0)
            return {};

        const auto error = errno;
        fchmodat (folder, temporary.c_str(), modeWithinAccessList (*list) & mode, 0);
        return "its access list could not be kept (" + systemReason (error)
               + "), so the new file gives named users and groups no access, and its group no more than before";
    }

    fchmodat (folder, temporary.c_str(), mode, 0);
    return {};
}

juce::String becameText (const juce::String& kind)
{
    return "it became " + kind + " while the new file was being made, and was left as it is";
}

// The file made only this process's: no access list (one inherited from the folder's default
// list goes), and mode 0600 (not less, under a strict umask). Where the file system has neither
// (FAT), there is nothing to take away.
int madePrivate (int descriptor)
{
    if (descriptor >= 0)
    {
        fremovexattr (descriptor, accessListAttribute);
        fchmod (descriptor, 0600);
    }

    return descriptor;
}
} // namespace

std::optional<juce::String> whatIsNotRegular (const struct stat& info)
{
    if (S_ISREG (info.st_mode))
        return std::nullopt;
    if (S_ISDIR (info.st_mode))
        return juce::String ("a folder");
    if (S_ISFIFO (info.st_mode))
        return juce::String ("a named pipe (FIFO)");
    if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
        return juce::String ("a device");
    if (S_ISSOCK (info.st_mode))
        return juce::String ("a socket");
    if (S_ISLNK (info.st_mode))
        return juce::String ("a symbolic link");
    // An event counter, a timer or another object of the kernel's own, reached through /proc.
    return juce::String ("a special file of the kernel's own");
}

int createUnnamedPrivateFile (int folder)
{
    // Made with mode 0600 from the start: a default access list is masked by it, so nobody else
    // may open the file even before the list is taken away.
    return madePrivate (::openat (folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

std::string temporaryName (const char* prefix, juce::Random& random)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name (prefix);

    for (int i = 0; i < 6; ++i)
        name += letters[random.nextInt ((int) sizeof (letters) - 1)];

    return name;
}

int createPrivateFile (int folder, const char* prefix, std::string& name)
{
    juce::Random random;

    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt)
    {
        name = temporaryName (prefix, random);
        const auto descriptor = ::openat (folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (descriptor >= 0 || errno != EEXIST)
            return madePrivate (descriptor);
    }

    return -1;
}

int makePlaceholder (int folder, const std::string& name, struct stat& made)
{
    const auto descriptor = ::openat (folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);

    if (descriptor < 0)
        return errno;

    const auto error = fstat (descriptor, &made) == 0 ? 0 : errno;
    ::close (descriptor);

    if (error != 0)
        unlinkat (folder, name.c_str(), 0);

    return error;
}

bool holdsFile (int folder, const std::string& name, const struct stat& file)
{
    struct stat there {};
    return fstatat (folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == file.st_dev && there.st_ino == file.st_ino;
}

void removePlaceholder (int folder, const std::string& name, const struct stat& made)
{
    struct stat there {};

    if (fstatat (folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == made.st_dev && there.st_ino == made.st_ino
        && S_ISREG (there.st_mode) && there.st_size == 0)
        unlinkat (folder, name.c_str(), 0);
}

Placement putInPlace (int folder, const std::string& temporary, const std::string& name)
{
    // A placeholder made here, removed again if the file does not take its place.
    std::optional<struct stat> placeholder;
    const auto failed = [&] (Placement placement)
    {
        if (placeholder.has_value())
            removePlaceholder (folder, name, *placeholder);

        return placement;
    };

    for (int attempt = 0; attempt < placementAttempts; ++attempt)
    {
        struct stat there {};

        if (fstatat (folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno != ENOENT)
                return failed ({ errno, {} });

            // The name is free: it gets a new file's permissions through a placeholder, which
            // the complete file then replaces like any other.
            struct stat made {};

            if (const auto error = makePlaceholder (folder, name, made); error != 0 && error != EEXIST)
                return failed ({ error, {} });
            else if (error == 0)
                placeholder = made;

            continue;
        }

        if (const auto kind = whatIsNotRegular (there))
            return failed ({ 0, becameText (*kind) });

        const auto warning = takeOverAttributes (folder, temporary, name, there);

        if (renameat2 (folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0)
        {
            if (errno == ENOENT)
                continue;

            if (! exchangeIsUnsupported (errno))
                return failed ({ errno, {} });

            // Where names cannot be exchanged, the look just before is all there is.
            if (renameat (folder, temporary.c_str(), folder, name.c_str()) != 0)
                return failed ({ errno, {} });

            return { 0, {}, warning };
        }

        // The temporary name now holds what had the name.
        struct stat taken {};

        if (fstatat (folder, temporary.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        {
            if (const auto kind = whatIsNotRegular (taken))
            {
                renameat2 (folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
                return failed ({ 0, becameText (*kind) });
            }
        }

        unlinkat (folder, temporary.c_str(), 0);
        return { 0, {}, warning };
    }

    return failed ({ EEXIST, {} });
}
} // namespace kestrune::host
