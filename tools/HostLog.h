#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <streambuf>

namespace kestrune::host
{
// The host program's output holds only its own lines. The framework's diagnostics and the preset
// library's lines ("[PresetManager] ...") go to the framework's logger, and on Linux a framework
// without a logger of its own writes them to std::cerr: so does the plug-in, whose copy of the
// framework (inside its bundle) has a logger this program cannot reach. While a HostLog exists,
// this program's logger and std::cerr both lead here, and each line is dropped, or, when the
// environment variable KESTRUNE_HOST_LOG is 1, shown on standard error as
// "kestrune-host: log: LINE" (escaped to one line). Output the program writes with the C library
// (its own messages, a sanitizer's reports) is left alone.
class HostLog
{
public:
    static constexpr const char* environmentVariable = "KESTRUNE_HOST_LOG";

    HostLog();
    ~HostLog();

    // Whether the lines are shown, as the environment asks.
    static bool linesShown();

    class Lines;

private:
    std::unique_ptr<Lines> lines;
    std::streambuf* previousBuffer = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HostLog)
};
} // namespace kestrune::host
