#pragma once

#include <juce_core/juce_core.h>

#include <optional>

#include "UserPath.h"

namespace kestrune::host
{
struct EditorCheckOptions
{
    int cycles = 1;                // how many times the view is opened and closed
    int showMilliseconds = 1500;   // how long each view stays open
    bool runAudio = false;         // process noise on an audio thread all the while
    std::optional<OutputTarget> screenshot; // where to save a picture of the last view, if set
    juce::StringArray settings;    // "Name=text" parameter settings made before the first view opens
};

// Opens the plug-in's view in a window the way a host does, as often as asked, and reports its size,
// what it left open and, if asked, a screenshot. Needs an X display. Returns the exit code.
int runEditorCheck (const juce::File& bundle, const EditorCheckOptions& options);
} // namespace kestrune::host
