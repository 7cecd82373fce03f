#pragma once

#include <juce_core/juce_core.h>

namespace kestrune::host
{
// Why the editor cannot be shown on the X display that DISPLAY names, in one line, or nothing
// when the X server there takes a connection. Asked before the framework starts: without a
// display its window code would crash instead of saying so.
juce::String displayProblem();
} // namespace kestrune::host
