#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace kestrune::host
{
// kestrune-host render: an audio file (or a generated signal) through the built bundle, offline,
// into a file that lines up with the input. Takes the arguments after "render" (read by
// readRenderArguments, RenderArguments.h). Returns the exit status: 0 done, 1 the plug-in or the
// output failed, or a preset holds no parameters, 2 bad input (a usage error or an unusable file,
// parameter or preset).
int render (const std::vector<std::string>& arguments);

// The usage text of the render command.
juce::String renderUsage();
} // namespace kestrune::host
