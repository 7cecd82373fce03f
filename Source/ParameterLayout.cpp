#include "ParameterLayout.h"

#include <cmath>
#include <optional>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
constexpr int versionHint = 1;

juce::ParameterID pid (const char* id) { return { id, versionHint }; }

// The number a text starts with, after any spaces ("30 %" is 30, "inf" infinity), as the framework
// reads it; none for a text that starts with no number, "nan" included.
std::optional<double> numberAtStartOf (const juce::String& text)
{
    auto position = text.getCharPointer();
    const auto start = position.findEndOfWhitespace();
    const auto number = juce::CharacterFunctions::readDoubleValue (position);

    // The reader leaves the position at the start when it finds no number.
    if (position.getAddress() == start.getAddress() || std::isnan (number))
        return std::nullopt;

    return number;
}

// A host's generic editor hands over whatever the user typed. The framework would read "nan" as
// NaN and anything else that is no number as 0 (and a switch's or a choice's text that matches
// nothing as off or the first choice); here a text that means nothing means the default.
std::function<float (const juce::String&)> valueFromText (float defaultValue)
{
    return [defaultValue] (const juce::String& text)
    {
        const auto number = numberAtStartOf (text);
        return number.has_value() ? (float) *number : defaultValue;
    };
}

// A switch reads "on"/"off" (also yes/no, true/false) in any case, and a number as the engine
// reads the switch's value: on above 0.5, so "-1" is off and ".5e1" on.
std::function<bool (const juce::String&)> switchFromText (bool defaultValue)
{
    return [defaultValue] (const juce::String& text)
    {
        const auto word = text.trim();

        for (const auto* on : { "on", "yes", "true" })
            if (word.equalsIgnoreCase (on))
                return true;

        for (const auto* off : { "off", "no", "false" })
            if (word.equalsIgnoreCase (off))
                return false;

        const auto number = numberAtStartOf (text);
        return number.has_value() ? *number > 0.5 : defaultValue;
    };
}

// A choice is named by its text, in any case and with spaces around ("gsm", " Decay ").
std::function<int (const juce::String&)> choiceFromText (const juce::StringArray& choices, int defaultIndex)
{
    return [choices, defaultIndex] (const juce::String& text)
    {
        const auto index = choices.indexOf (text.trim(), true);
        return index >= 0 ? index : defaultIndex;
    };
}

// A whole number with its exponent honoured ("5e3" is 5000), rounded, and beyond the range at
// the nearer end ("1e999" and "2147483648" are the largest).
std::function<int (const juce::String&)> wholeNumberFromText (int lowest, int highest, int defaultValue)
{
    return [lowest, highest, defaultValue] (const juce::String& text)
    {
        const auto number = numberAtStartOf (text);
        return number.has_value() ? juce::roundToInt (juce::jlimit ((double) lowest, (double) highest, *number)) : defaultValue;
    };
}

juce::AudioParameterFloatAttributes floatAttributes (float defaultValue, const char* label)
{
    return juce::AudioParameterFloatAttributes().withLabel (label).withValueFromStringFunction (valueFromText (defaultValue));
}

void addFloat (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range,
               float defaultValue, const char* label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (pid (id), name, range, defaultValue,
                                                              floatAttributes (defaultValue, label)));
}

void addLinear (Layout& layout, const char* id, const char* name, float start, float end, float step,
                float defaultValue, const char* label)
{
    addFloat (layout, id, name, { start, end, step }, defaultValue, label);
}

void addPercent (Layout& layout, const char* id, const char* name, float defaultValue)
{
    addLinear (layout, id, name, 0.0f, 100.0f, 0.1f, defaultValue, "%");
}

void addSkewed (Layout& layout, const char* id, const char* name, float start, float end, float step,
                float centre, float defaultValue, const char* label)
{
    juce::NormalisableRange<float> range { start, end, step };
    range.setSkewForCentre (centre);
    addFloat (layout, id, name, range, defaultValue, label);
}

void addBool (Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (
        pid (id), name, defaultValue, juce::AudioParameterBoolAttributes().withValueFromStringFunction (switchFromText (defaultValue))));
}

void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices,
                int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        pid (id), name, choices, defaultIndex,
        juce::AudioParameterChoiceAttributes().withValueFromStringFunction (choiceFromText (choices, defaultIndex))));
}

void addInt (Layout& layout, const char* id, const char* name, int lowest, int highest, int defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (
        pid (id), name, lowest, highest, defaultValue,
        juce::AudioParameterIntAttributes().withValueFromStringFunction (wholeNumberFromText (lowest, highest, defaultValue))));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace ParamIds;
    Layout layout;

    addChoice  (layout, clockMode, "Clock Mode", { "Sync", "Free" }, 0);
    addChoice  (layout, clockSyncDiv, "Clock Division", { "1/16", "1/8T", "1/8", "1/4T", "1/4", "1/2", "1 bar" }, 2);
    addSkewed  (layout, clockFreeRate, "Clock Rate", 0.1f, 20.0f, 0.01f, 1.414f, 2.0f, "Hz");
    addInt     (layout, seed, "Seed", 0, 9999, 0);
    addBool    (layout, hardEdges, "Hard Edges", false);
    addLinear  (layout, mix, "Mix", 0.0f, 100.0f, 0.1f, 100.0f, "%");
    addBool    (layout, tapeEnable, "Tape Enable", true);
    addPercent (layout, tapeProb, "Tape Probability", 25.0f);
    addPercent (layout, tapeStopProb, "Tape-Stop Share", 10.0f);
    addLinear  (layout, tapeRamp, "Tape Ramp", 20.0f, 500.0f, 0.1f, 150.0f, "ms");
    addBool    (layout, cdEnable, "CD Enable", true);
    addPercent (layout, cdProb, "CD Probability", 25.0f);
    addLinear  (layout, cdSeverity, "CD Severity", 0.0f, 1.0f, 0.01f, 0.5f, "");
    addLinear  (layout, cdSegment, "CD Segment", 10.0f, 400.0f, 0.1f, 100.0f, "ms");
    addBool    (layout, vinylEnable, "Vinyl Enable", true);
    addPercent (layout, vinylProb, "Vinyl Probability", 25.0f);
    addChoice  (layout, vinylRpm, "Vinyl RPM", { "33 1/3", "45", "78" }, 0);
    addPercent (layout, vinylPop, "Vinyl Pop", 50.0f);
    addBool    (layout, packetEnable, "Packet Enable", false);
    addPercent (layout, packetLoss, "Packet Loss", 20.0f);
    addPercent (layout, packetBurst, "Packet Burstiness", 30.0f);
    addChoice  (layout, packetConceal, "Concealment", { "Silence", "Repeat", "Decay", "Substitute" }, 2);
    addBool    (layout, codecEnable, "Codec Enable", false);
    addChoice  (layout, codecMode, "Codec Mode", { "Mu-law", "GSM" }, 0);
    addPercent (layout, codecMix, "Codec Mix", 100.0f);
    addBool    (layout, crushEnable, "Crush Enable", false);
    addLinear  (layout, crushBits, "Crush Bits", 1.0f, 16.0f, 0.01f, 16.0f, "bits");
    addSkewed  (layout, crushRate, "Crush Rate", 500.0f, 20000.0f, 1.0f, 3162.0f, 20000.0f, "Hz");
    addPercent (layout, crushJitter, "Crush Jitter", 0.0f);
    addLinear  (layout, crushEnvAmt, "Crush Env Amount", -100.0f, 100.0f, 0.1f, 0.0f, "%");
    addLinear  (layout, crushDither, "Crush Dither", 0.0f, 2.0f, 0.01f, 0.0f, "LSB");
    addPercent (layout, tapeDrop, "Tape Dropout Share", 0.0f);
    addPercent (layout, tapeWow, "Tape Wow/Flutter", 0.0f);
    addPercent (layout, tapeHiss, "Tape Hiss", 0.0f);
    addPercent (layout, vinylWear, "Vinyl Wear", 0.0f);
    addPercent (layout, codecNoise, "Line Noise", 0.0f);
    addChoice  (layout, codecMains, "Mains Frequency", { "50 Hz", "60 Hz" }, 0);
    addPercent (layout, packetComfort, "Comfort Noise", 0.0f);
    addPercent (layout, vinylWarp, "Vinyl Warp", 0.0f);
    addPercent (layout, codecAgc, "Codec AGC", 100.0f);
    addBool    (layout, rotEnable, "Rot Enable", false);
    addPercent (layout, rotProb, "Rot Probability", 25.0f);
    addPercent (layout, rotDepth, "Rot Depth", 50.0f);
    addPercent (layout, rotStick, "Rot Sticky Share", 25.0f);
    addPercent (layout, rotGarble, "Rot Garble Share", 25.0f);

    return layout;
}
