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

// Takes hold of a new screenshot's name before any work: its empty placeholder (see
// makePlaceholder), made where the path leads as the kernel walks it, so that the file system
// judges the name now, with its own reason. The placeholder goes again whenever the picture does
// not take its place: on a stop (removeUnfinishedPicture), and when the program ends without it.
// Nothing to do for an existing file. False with the reason in `error`.
bool reserveScreenshot (const OutputTarget& target, juce::String& error);

// Writes a PNG next to the target, as a private file, and moves it into place, so that no
// half-written picture is ever left under the target's name and nothing but a regular file is
// ever replaced; the picture takes over the replaced file's (or the placeholder's) owner, access
// list, extended attributes and permissions (see putInPlace). On failure, says why in error and
// leaves nothing beside the target.
bool writePng (const juce::Image& image, const OutputTarget& target, juce::String& error);

// The same for a path checked and reserved here (checkedOutputTarget, reserveScreenshot).
bool writePng (const juce::Image& image, const juce::File& target, juce::String& error);

// For a stop that ends the process: removes the temporary file of a picture being written and a
// new screenshot's placeholder, if there are, and keeps any other from being made or moved into
// place from now on.
void removeUnfinishedPicture();
} // namespace kestrune::host
