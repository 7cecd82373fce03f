#include "FileReplacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune::host
{
namespace
{
// Tries before giving up on a name that keeps appearing and disappearing under our hands.
constexpr int placementAttempts = 8;

bool exchangeIsUnsupported (int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

void takeOverAttributes (int folder, const std::string& file, const struct stat& replaced)
{
    struct stat mine {};

    if (fstatat (folder, file.c_str(), &mine, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (mine.st_mode))
        return;

    // Only a process that may give files away (root) can keep another user as the owner.
    if (replaced.st_uid != mine.st_uid)
        fchownat (folder, file.c_str(), replaced.st_uid, (gid_t) -1, AT_SYMLINK_NOFOLLOW);

    const auto groupKept = replaced.st_gid == mine.st_gid
                           || fchownat (folder, file.c_str(), (uid_t) -1, replaced.st_gid, AT_SYMLINK_NOFOLLOW) == 0;
    auto mode = replaced.st_mode & 0777;

    if (! groupKept)
        mode &= ~(mode_t) 070;

    fchmodat (folder, file.c_str(), mode, 0);
}

juce::String becameText (const juce::String& kind)
{
    return "it became " + kind + " while the new file was being made, and was left as it is";
}

// Nothing holds the name: the file takes it without replacing anything that may appear meanwhile.
// EEXIST when something did.
int takeFreeName (int folder, const std::string& temporary, const std::string& name)
{
    if (renameat2 (folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;

    if (! exchangeIsUnsupported (errno))
        return errno;

    // A link never replaces either.
    if (linkat (folder, temporary.c_str(), folder, name.c_str(), 0) == 0)
    {
        unlinkat (folder, temporary.c_str(), 0);
        return 0;
    }

    if (errno == EEXIST)
        return EEXIST;

    return renameat (folder, temporary.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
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

Placement putInPlace (int folder, const std::string& temporary, const std::string& name)
{
    for (int attempt = 0; attempt < placementAttempts; ++attempt)
    {
        struct stat there {};

        if (fstatat (folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno != ENOENT)
                return { errno, {} };

            const auto error = takeFreeName (folder, temporary, name);

            if (error == EEXIST)
                continue;

            return { error, {} };
        }

        if (const auto kind = whatIsNotRegular (there))
            return { 0, becameText (*kind) };

        takeOverAttributes (folder, temporary, there);

        if (renameat2 (folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0)
        {
            if (errno == ENOENT)
                continue;

            if (! exchangeIsUnsupported (errno))
                return { errno, {} };

            // Where names cannot be exchanged, the look just before is all there is.
            return { renameat (folder, temporary.c_str(), folder, name.c_str()) == 0 ? 0 : errno, {} };
        }

        // The temporary name now holds what had the name.
        struct stat taken {};

        if (fstatat (folder, temporary.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        {
            if (const auto kind = whatIsNotRegular (taken))
            {
                renameat2 (folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
                return { 0, becameText (*kind) };
            }
        }

        unlinkat (folder, temporary.c_str(), 0);
        return {};
    }

    return { EEXIST, {} };
}
} // namespace kestrune::host
