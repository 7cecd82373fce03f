#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The page's settings functions and the activity event. Each function takes the arguments exactly
// as the page passed them and returns the value the page's call resolves with; they run on the
// message thread and cannot fail.
namespace pagebridge
{
using Arguments = juce::Array<juce::var>;

juce::var setTooltipsEnabled (std::atomic<bool>& showTooltips, const Arguments& arguments);
juce::var getTooltipsEnabled (const std::atomic<bool>& showTooltips);
juce::var getUiLanguage (const std::atomic<int>& languageIndex);
juce::var setUiLanguage (std::atomic<int>& languageIndex, const Arguments& arguments);

// What the editor shows in place of a page that stopped (its browser's process cannot be started,
// or keeps ending), in the page's language: showing the window again brings the page back.
juce::String pageStoppedText (int languageIndex);

// The text the "ledUpdate" event carries, {"mask":N}. It travels as a string, not as an object:
// the page parses it.
juce::String ledUpdateText (int activityMask);
} // namespace pagebridge
