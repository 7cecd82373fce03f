#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <optional>
#include <string>

namespace kestrune::host
{
// What a file that is not a regular one is, for messages ("a named pipe (FIFO)"); none for a
// regular file.
std::optional<juce::String> whatIsNotRegular (const struct stat& info);

// How the final step of writing a file ended: error is 0 once the file is in place, else the
// system's reason; refusal says why it was not put in place when something that is not a
// regular file took the name meanwhile (error is then 0 too).
struct Placement
{
    int error = 0;
    juce::String refusal;

    bool succeeded() const { return error == 0 && refusal.isEmpty(); }
};

// The final step of writing a file: the complete file, named `temporary` in `folder`, takes
// `name`'s place there. It replaces only a regular file, or nothing: what holds the name is looked
// at right before, and where the file system can, the two names are exchanged in one step
// (RENAME_EXCHANGE) and what came out is looked at again, so that a FIFO, a device, a folder, a
// socket or a link that took the name at the last moment is put back as it was. Before it replaces
// a regular file, the new file takes over that file's permission bits, its owner and its group
// where this process may set them; where the group cannot be kept, the new file gives its group
// no access, so that a replaced file is never readable by more people than before. A new file
// keeps the mode it was made with, under the umask.
Placement putInPlace (int folder, const std::string& temporary, const std::string& name);
} // namespace kestrune::host
