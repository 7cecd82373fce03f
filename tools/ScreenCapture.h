#pragma once

#include <juce_graphics/juce_graphics.h>

#include "UserPath.h"

namespace kestrune::host
{
// The browser draws into its own X window from another process, so a picture of the editor is read
// back from the screen rather than rendered from the component tree. Returns a null image when
// there is no display or the area is not on it.
juce::Image captureScreenArea (juce::Rectangle<int> area);

// Whether a picture of the editor shows its page: a blank view (the browser still starting), or
// one that only says that the page stopped, has one colour nearly everywhere.
bool showsAPage (const juce::Image& image);

// Has the file system judge a new screenshot's name before any work: an empty file is made under
// it, where the path leads as the kernel walks it (see makePlaceholder), and removed again at once,
// so that nothing is left should the command end while the view is open; the picture takes the
// name when it is written. A name the file system refuses is refused with its own reason. Nothing
// to do for an existing file. False with the reason in `error`.
bool checkScreenshotName (const OutputTarget& target, juce::String& error);

// Writes a PNG next to the target, as a private file, and moves it into place, so that no
// half-written picture is ever left under the target's name and nothing but a regular file is
// ever replaced; the picture takes over the replaced file's (or the placeholder's) owner, access
// list, extended attributes and permissions (see putInPlace). On failure, says why in error and
// leaves nothing beside the target.
bool writePng (const juce::Image& image, const OutputTarget& target, juce::String& error);

// The same for a path checked here (checkedOutputTarget, checkScreenshotName).
bool writePng (const juce::Image& image, const juce::File& target, juce::String& error);

// For a stop that ends the process: removes the temporary file of a picture being written, if
// there is one, and keeps any other from being made or moved into place from now on.
void removeUnfinishedPicture();
} // namespace kestrune::host
