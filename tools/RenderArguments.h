#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune::host
{
// What the render command's arguments ask for, read without any I/O: nothing here looks at a
// file, the plug-in or the environment, so the reader can be called on any list of arguments.
struct RenderPlan
{
    // One --preset or --set (--seed is a --set of Seed), in the order given: later ones override
    // earlier ones.
    struct Setting
    {
        enum class Kind { preset, parameter };
        Kind kind;
        juce::String name, value;
    };

    // What --signal asks for.
    struct Signal
    {
        enum class Kind { sine, noise, sweep, impulse, silence };
        Kind kind = Kind::silence;
        double frequency = 0.0; // sine only
    };

    bool help = false; // --help or -h where an option may stand: the rest is not looked at
    std::string inputPath, outputPath; // the bytes given, for the kernel to resolve; inputPath is empty with --signal
    std::optional<Signal> signal;
    std::vector<Setting> settings;
    int blockSize = 512;
    int bits = 0; // 0: the output format's default
    bool keepLatency = false;
};

// The signal's fixed length and rate.
constexpr double generatedSeconds = 5.0;
constexpr double generatedSampleRate = 48000.0;

// The plan, or the first problem found as one line (without the "kestrune-host render: " start).
struct RenderArguments
{
    std::optional<RenderPlan> plan;
    juce::String error;
};

// Reads the arguments after "render", the bytes the program was given: IN and OUT are used as they
// are, UTF-8 or not; every other argument is text, and one that is not UTF-8 is refused.
RenderArguments readRenderArguments (const std::vector<std::string>& arguments);
RenderArguments readRenderArguments (const juce::StringArray& arguments);
} // namespace kestrune::host
