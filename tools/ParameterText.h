#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace kestrune::host
{
// What a host learns of a parameter from the parameter itself, enough to read the values a user
// types for it: its name, its kind, its choices or the ends of its range in its unit.
struct ParameterShape
{
    enum class Kind { onOff, choice, number };
    Kind kind = Kind::number;
    juce::String name;
    juce::String unit;         // the readout's unit ("%", "Hz"); empty for none
    juce::StringArray choices; // a choice's texts, in order
    double lowest = 0.0, highest = 1.0; // a number's readouts at 0 and at 1
    bool wholeNumbers = false;          // a number shown without decimals (Seed)
};

// Asks a hosted parameter for its texts, as a host does.
ParameterShape shapeOf (const juce::AudioProcessorParameter& parameter);

// What a user's text for a parameter means: the number in its unit, which may end in that unit
// ("50 %", "8000Hz"); a choice's text; on/off (also yes/no, true/false, 1/0) for a switch. Any
// case, with spaces around. Either a normalised value (a switch or a choice), or for a number
// the text without its unit, for the plug-in's own conversion; or the reason it means nothing.
// Reads no file, no plug-in and nothing else: only the shape and the text.
struct SettingValue
{
    std::optional<float> normalised;
    juce::String numberText;
    juce::String error;
};

SettingValue readSettingText (const ParameterShape& shape, const juce::String& text);

// The names a host shows, in the plug-in's order.
juce::StringArray parameterNames (juce::AudioPluginInstance& plugin);

// The hosted parameter a user named: the name a host shows, in any case, or in the quoted form
// the program's messages show (see indexOfTypedName); nullptr for none.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name);

// A user's --set, as every command reads it: the parameter `name` names gets the value `text`
// means. Returns the reason it cannot in one line, an unknown name with the nearest names and where
// they are all listed; else nothing, with the parameter in `set` if asked for.
juce::String setNamedParameter (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text,
                                const juce::String& whereListed, juce::AudioProcessorParameter** set = nullptr);

// Gives a hosted parameter the value a user's text means (as readSettingText reads it), a number
// through the plug-in's own conversion. Returns the reason the text means nothing, else nothing.
juce::String setFromUserText (juce::AudioProcessorParameter& parameter, const juce::String& text);

// A text that is a decimal number as a whole, spaces around it aside ("0.5", "-3", "1e3"; not
// "0x10", "5abc", "inf"), as a finite number; none for any other text.
std::optional<double> decimalNumber (const juce::String& text);

// A number without trailing zeros ("30", "0.5", never "-0"), as the help and the messages show it.
juce::String plainNumber (double value);

// The readout without trailing zeros after its decimal point ("30.0" is "30").
juce::String withoutTrailingZeros (juce::String text);
} // namespace kestrune::host
