#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace kestrune::host
{
// The system's own words for an errno value, for the host program's one-line messages.
inline juce::String systemReason (int error)
{
    return juce::String::fromUTF8 (std::strerror (error));
}
} // namespace kestrune::host
