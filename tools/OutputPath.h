#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kestrune::host
{
// A file named on the command line, relative to the working folder.
juce::File fileFromArgument (const juce::String& path);

// The file a command will write (render's OUT, the editor's screenshot), checked before any work
// is done: a link is followed to the file it names; the path and the name must fit the system's
// and the file system's limits (in bytes); the folder must exist and be writable; and only a
// regular file that may be written is ever replaced, never a folder, a device, a FIFO or a
// socket. Returns the file, or none with the reason in one line in `error`.
std::optional<juce::File> checkedOutputFile (const juce::String& argument, juce::String& error);
} // namespace kestrune::host
