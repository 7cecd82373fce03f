/*
 * Pins what the page gets from the bridge: the JSON text of an LED update, and the calls that read
 * and change hover help and the interface language. The getters and setters work on an atomic
 * passed in by the caller, so most tests use a local one and need no processor. Each setter case
 * seeds the atomic, calls the setter, then checks that the answer, the stored value and the getter
 * agree.
 */
#include <gtest/gtest.h>

#include "PageBridge.h"
#include "PluginProcessor.h"
#include "PresetTestSupport.h"

using pagebridge::Arguments;

TEST (PageBridge, LedUpdateCarriesTheMaskAsCompactJsonText)
{
    EXPECT_EQ (pagebridge::ledUpdateText (0), "{\"mask\":0}");
    EXPECT_EQ (pagebridge::ledUpdateText (17), "{\"mask\":17}");
    EXPECT_EQ (pagebridge::ledUpdateText (21), "{\"mask\":21}");
    EXPECT_EQ (pagebridge::ledUpdateText (31), "{\"mask\":31}");

    // If the text did not parse or had no mask, the fallback of -1 would come back and fail the
    // comparison.
    const auto parsed = juce::JSON::parse (pagebridge::ledUpdateText (21));
    EXPECT_EQ ((int) parsed.getProperty ("mask", -1), 21);
}

TEST (PageBridge, FreshProcessorHasHoverHelpOffAndEnglish)
{
    KestruneAudioProcessor processor;
    EXPECT_EQ (pagebridge::getTooltipsEnabled (processor.showTooltips), juce::var (false));
    EXPECT_EQ (pagebridge::getUiLanguage (processor.languageIndex), juce::var ("en"));
}

TEST (PageBridge, SetTooltipsEnabledTakesTheFirstArgumentsTruthValue)
{
    struct Case { Arguments arguments; bool before; bool expected; };
    // The starting value is the opposite of the expected one wherever an argument is given, so a
    // setter that did nothing would fail. 0.5 must count as true, which a cut to a whole number
    // would miss. An empty list leaves the stored value alone.
    const Case cases[] = {
        { { true }, false, true },
        { { false }, true, false },
        { { 0 }, true, false },
        { { 2 }, false, true },
        { { 0.5 }, false, true },
        { { true, false }, false, true },
        { {}, true, true },
        { {}, false, false },
    };

    for (const auto& c : cases)
    {
        std::atomic<bool> showTooltips { c.before };
        const auto answer = pagebridge::setTooltipsEnabled (showTooltips, c.arguments);
        // A number would also convert to bool on the next line, so the type is checked first.
        EXPECT_TRUE (answer.isBool());
        EXPECT_EQ ((bool) answer, c.expected) << juce::JSON::toString (juce::var (c.arguments), true);
        EXPECT_EQ (showTooltips.load(), c.expected);
        EXPECT_EQ ((bool) pagebridge::getTooltipsEnabled (showTooltips), c.expected);
    }
}

TEST (PageBridge, SetUiLanguageMapsExactCodesAndAnswersTheStoredCode)
{
    struct Case { Arguments arguments; int before; const char* answer; int stored; };
    // An unknown code stores English instead of keeping the old language: "FR" with 1 stored gives
    // 0. The number 1 is not taken as an index, and only an empty list keeps what was stored.
    const Case cases[] = {
        { { "fr" }, 0, "fr", 1 },
        { { "zh-Hans" }, 0, "zh-Hans", 2 },
        { { "en" }, 2, "en", 0 },
        { { "FR" }, 1, "en", 0 },
        { { "zh-hans" }, 2, "en", 0 },
        { { "zh" }, 2, "en", 0 },
        { { "de" }, 1, "en", 0 },
        { { " fr" }, 1, "en", 0 },
        { { "" }, 1, "en", 0 },
        { { 1 }, 2, "en", 0 },
        { { "fr", "zh-Hans" }, 0, "fr", 1 },
        { {}, 2, "zh-Hans", 2 },
        { {}, 1, "fr", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (juce::var (c.arguments), true));
        std::atomic<int> languageIndex { c.before };
        EXPECT_EQ (pagebridge::setUiLanguage (languageIndex, c.arguments), juce::var (c.answer));
        EXPECT_EQ (languageIndex.load(), c.stored);
        EXPECT_EQ (pagebridge::getUiLanguage (languageIndex), juce::var (c.answer));
    }
}

TEST (PageBridge, GettersIgnoreTheirArgumentsAndUnknownIndicesReadAsEnglish)
{
    std::atomic<int> languageIndex { 7 };
    EXPECT_EQ (pagebridge::getUiLanguage (languageIndex), juce::var ("en"));
    languageIndex = -1;
    EXPECT_EQ (pagebridge::getUiLanguage (languageIndex), juce::var ("en"));
}
