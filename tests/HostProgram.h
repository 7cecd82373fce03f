#pragma once

#include <juce_core/juce_core.h>

// Runs the project's host program as a user would, in a working folder, with its standard
// output and standard error kept apart. A sanitizer report in either is a test failure.
struct ProgramRun
{
    int exitCode = -1;
    juce::String standardOutput, standardError;
    juce::String output; // both, for failure messages
};

ProgramRun runHostProgram (const juce::StringArray& args, const juce::File& workingFolder);
