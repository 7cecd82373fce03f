#include "OutputPath.h"
#include "SystemReason.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kestrune::host
{
namespace
{
// The longest path the system takes, in bytes, without its terminating zero.
constexpr size_t maximumPathBytes = PATH_MAX - 1;

// Each check returns the reason the file cannot be written, or nothing.
using Reason = std::optional<juce::String>;

Reason pathTooLong (const juce::File& output)
{
    const auto bytes = output.getFullPathName().getNumBytesAsUTF8();

    if (bytes <= maximumPathBytes)
        return std::nullopt;

    return "its path is " + juce::String (bytes) + " bytes long; the system takes paths of at most " + juce::String (maximumPathBytes)
           + " bytes";
}

// The file system's limit on one name, in bytes (a name beyond ASCII takes several per letter).
Reason nameTooLong (const juce::File& output)
{
    errno = 0;
    const auto limit = pathconf (output.getParentDirectory().getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    const auto nameBytes = output.getFileName().getNumBytesAsUTF8();

    if (limit <= 0 || nameBytes <= (size_t) limit)
        return std::nullopt;

    return "its name is " + juce::String (nameBytes) + " bytes long; the file system there takes names of at most "
           + juce::String (limit) + " bytes";
}

Reason folderMissing (const juce::File& output)
{
    struct stat info {};

    if (stat (output.getParentDirectory().getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? juce::String ("its folder does not exist")
                               : "its folder cannot be reached (" + systemReason (errno) + ")";

    if (! S_ISDIR (info.st_mode))
        return output.getParentDirectory().getFullPathName() + " is not a folder";

    return std::nullopt;
}

Reason existingFileNotReplaceable (const juce::File& output)
{
    const auto path = output.getFullPathName();
    struct stat info {};

    if (lstat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT ? std::nullopt : Reason (systemReason (errno));

    if (! S_ISREG (info.st_mode))
        return juce::String ("it exists and is not a regular file");

    if (access (path.toRawUTF8(), W_OK) != 0)
        return systemReason (errno);

    return std::nullopt;
}

Reason folderNotWritable (const juce::File& output)
{
    if (access (output.getParentDirectory().getFullPathName().toRawUTF8(), W_OK | X_OK) == 0)
        return std::nullopt;

    return "its folder is not writable (" + systemReason (errno) + ")";
}
} // namespace

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

std::optional<juce::File> checkedOutputFile (const juce::String& argument, juce::String& error)
{
    auto output = fileFromArgument (argument);

    if (output.isSymbolicLink())
        output = output.getLinkedTarget();

    const auto refuse = [&] (const juce::String& reason)
    {
        error = "cannot write " + output.getFullPathName() + ": " + reason;
        return std::nullopt;
    };

    // In this order, so that each check gives its own reason: an over-long name before the look
    // at an existing file, an existing device before the folder's permissions.
    if (const auto reason = pathTooLong (output))
        return refuse (*reason);

    if (output.isDirectory())
    {
        error = output.getFullPathName() + " is a folder; name the output file";
        return std::nullopt;
    }

    for (const auto check : { folderMissing, nameTooLong, existingFileNotReplaceable, folderNotWritable })
        if (const auto reason = check (output))
            return refuse (*reason);

    return output;
}
} // namespace kestrune::host
