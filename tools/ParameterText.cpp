/*
 * Turns a text typed for a plug-in parameter into a value and sets it. The parameter is found by
 * name, its shape is read back from its own texts, and the typed text is read against that shape
 * as a switch, a choice or a number. Switches and choices come out as a normalised value; a number
 * stays text, checked against the range, and the parameter converts it itself. A text that fails
 * comes back as an error message, and the parameter keeps its value.
 */
#include "ParameterText.h"
#include "MessageText.h"
#include "NameMatch.h"

#include <cmath>

namespace kestrune::host
{
namespace
{
// The whole text must be the number: "5abc", "0x10" or "5=6" are not numbers.
bool isDecimalNumber (const juce::String& text, bool wholeOnly)
{
    auto p = text.getCharPointer();
    const auto digits = [&p]
    {
        int count = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            ++count;
        return count;
    };

    if (*p == '+' || *p == '-')
        ++p;

    auto count = digits();

    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "-" do not.
    if (! wholeOnly && *p == '.')
    {
        ++p;
        count += digits();
    }

    if (count == 0)
        return false;

    if (! wholeOnly && (*p == 'e' || *p == 'E'))
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        // An exponent needs digits of its own: "1e3" passes, "1e" does not.
        if (digits() == 0)
            return false;
    }

    return *p == 0;
}

std::optional<double> decimalValue (const juce::String& text, bool wholeOnly)
{
    // A whole number has at most 10 characters, its sign included: "-123456789" passes,
    // "-1234567890" does not.
    if (! isDecimalNumber (text, wholeOnly) || (wholeOnly && text.length() > 10))
        return std::nullopt;

    const auto value = text.getDoubleValue();
    // "1e999" is well formed but overflows to infinity, so the value is checked as well as the
    // text.
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

// The number a readout starts with ("50.0 %" is 50).
std::optional<double> readoutNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto end = trimmed.getCharPointer();

    // Stops at the first character no number holds; a readout such as "Off" leaves an empty text,
    // which gives none.
    while (! end.isEmpty() && juce::String ("+-.0123456789eE").containsChar (*end))
        ++end;

    return decimalValue (juce::String (trimmed.getCharPointer(), end), false);
}

// The text without the unit the readout shows after the number ("50 %", "440Hz").
juce::String withoutUnit (const juce::String& text, const juce::String& unit)
{
    const auto trimmed = text.trim();

    if (unit.isNotEmpty() && trimmed.endsWithIgnoreCase (unit))
        return trimmed.dropLastCharacters (unit.length()).trimEnd();

    return trimmed;
}

// The words a switch takes, "on" ones first.
juce::StringArray switchWords()
{
    return { "on", "true", "yes", "1", "off", "false", "no", "0" };
}

std::optional<float> switchValue (const juce::String& text)
{
    const auto index = switchWords().indexOf (text.trim(), true);

    if (index < 0)
        return std::nullopt;

    // The split at 4 follows the order of switchWords: "yes" at index 2 gives 1, "off" at index 4
    // gives 0.
    return index < 4 ? 1.0f : 0.0f;
}

// "; did you mean ...? (...)" after a message, where the typed text looks like a known one.
juce::String withLookAlike (const juce::String& typed, const juce::StringArray& known)
{
    const auto lookAlike = lookAlikeOf (typed, known);
    return lookAlike.isNotEmpty() ? "; " + lookAlike : juce::String();
}

juce::String withNote (const juce::String& note)
{
    return note.isNotEmpty() ? " (" + note + ")" : juce::String();
}

SettingValue choiceValue (const ParameterShape& shape, const juce::String& text)
{
    const auto& choices = shape.choices;

    // The position gives the value, spread evenly over 0 to 1: the second of three choices gives 1
    // / 2 = 0.5. A lone choice gives 0, which avoids dividing by zero, and of two equal texts the
    // first wins.
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].trim().equalsIgnoreCase (text.trim()))
            return { choices.size() > 1 ? (float) i / (float) (choices.size() - 1) : 0.0f, {}, {} };

    return { std::nullopt, {}, shape.name + " is one of " + choices.joinIntoString (", ") + ", not " + shownName (text)
                                   + withLookAlike (text.trim(), choices) };
}

SettingValue numberValue (const ParameterShape& shape, const juce::String& text)
{
    const auto unit = shape.unit.isNotEmpty() ? " " + shape.unit : juce::String();
    const auto range = plainNumber (shape.lowest) + " to " + plainNumber (shape.highest) + unit;
    const auto numberText = withoutUnit (text, shape.unit);
    const auto number = decimalValue (numberText, shape.wholeNumbers);

    if (! number.has_value())
        return { std::nullopt, {}, shape.name + " takes a " + (shape.wholeNumbers ? "whole number" : "number") + " from " + range
                                       + (shape.unit.isNotEmpty() ? " (the unit may follow it: 50" + unit + ")" : juce::String())
                                       + ", not " + shownName (text) + withNote (notPlainAscii (text)) };

    // The parameter's text rounds, so the ends are compared with a little slack.
    const auto slack = 1e-6 * std::max (1.0, std::abs (shape.highest - shape.lowest));

    // Either end may be the larger, as a readout can fall while the normalised value rises. From
    // 20 to 20000 the slack is about 0.02, so 20000.01 passes and 20001 does not.
    if (*number < std::min (shape.lowest, shape.highest) - slack || *number > std::max (shape.lowest, shape.highest) + slack)
    {
        const auto typed = text.trim();
        const auto shown = typed.length() <= 64 ? escapedForOneLine (typed) : shownName (typed);
        return { std::nullopt, {}, shape.name + " = " + shown + " is out of range (" + range + ")" };
    }

    return { std::nullopt, numberText, {} };
}
} // namespace

std::optional<double> decimalNumber (const juce::String& text)
{
    return decimalValue (text.trim(), false);
}

ParameterShape shapeOf (const juce::AudioProcessorParameter& parameter)
{
    ParameterShape shape;
    shape.name = parameter.getName (256);
    shape.unit = parameter.getLabel().trim();

    // A host learns a discrete parameter's choices by asking for the text of each step.
    const auto steps = parameter.getNumSteps();

    // Step i is asked for at i / (steps - 1), the spacing choiceValue uses to turn a position back
    // into a value, so the two must change together. Above 64 steps no texts are collected and the
    // parameter is read as a number.
    if (parameter.isDiscrete() && steps <= 64)
        for (int i = 0; i < steps; ++i)
            shape.choices.add (parameter.getText (steps > 1 ? (float) i / (float) (steps - 1) : 0.0f, 256));

    // Two steps make a switch only when the first reads "off" and the second "on", since
    // switchValue gives 0 for off; another pair stays a choice.
    if (parameter.isBoolean() || (parameter.isDiscrete() && steps == 2 && shape.choices.joinIntoString ("/").equalsIgnoreCase ("off/on")))
        shape.kind = ParameterShape::Kind::onOff;
    else if (parameter.isDiscrete() && steps <= 64)
        shape.kind = ParameterShape::Kind::choice;
    else
    {
        shape.kind = ParameterShape::Kind::number;
        // An end whose readout does not start with a number falls back to 0 or 1.
        const auto lowestText = parameter.getText (0.0f, 256), highestText = parameter.getText (1.0f, 256);
        shape.lowest = readoutNumber (lowestText).value_or (0.0);
        shape.highest = readoutNumber (highestText).value_or (1.0);
        // A parameter shown in whole numbers (Seed) takes decimal whole numbers only.
        shape.wholeNumbers = ! lowestText.containsChar ('.') && ! highestText.containsChar ('.');
        shape.choices.clear();
    }

    return shape;
}

SettingValue readSettingText (const ParameterShape& shape, const juce::String& text)
{
    switch (shape.kind)
    {
        case ParameterShape::Kind::onOff:
            if (const auto value = switchValue (text))
                return { value, {}, {} };

            return { std::nullopt, {}, shape.name + " is on or off, not " + shownName (text) + withLookAlike (text.trim(), switchWords()) };

        case ParameterShape::Kind::choice:
            return choiceValue (shape, text);

        case ParameterShape::Kind::number:
            break;
    }

    return numberValue (shape, text);
}

juce::String withoutTrailingZeros (juce::String text)
{
    // Without a point the zeros count: "100" must not become "1".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}

juce::StringArray parameterNames (juce::AudioPluginInstance& plugin)
{
    juce::StringArray names;

    for (auto* parameter : plugin.getParameters())
        names.add (parameter->getName (256));

    return names;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The index serves both lists because parameterNames adds one name per parameter, in the same
    // order.
    const auto index = indexOfTypedName (parameterNames (plugin), name);
    return index >= 0 ? plugin.getParameters()[index] : nullptr;
}

juce::String setNamedParameter (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text,
                                const juce::String& whereListed, juce::AudioProcessorParameter** set)
{
    auto* parameter = parameterNamed (plugin, name);

    if (parameter == nullptr)
        return unknownName ("parameter", name, parameterNames (plugin), whereListed);

    if (const auto error = setFromUserText (*parameter, text); error.isNotEmpty())
        return error;

    // Written only after the value is set, so on an error the caller's pointer stays as it was.
    if (set != nullptr)
        *set = parameter;

    return {};
}

juce::String setFromUserText (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    const auto value = readSettingText (shapeOf (parameter), text);

    if (value.error.isEmpty())
        parameter.setValueNotifyingHost (value.normalised.has_value() ? *value.normalised
                                                                      : parameter.getValueForText (value.numberText));
    return value.error;
}

juce::String plainNumber (double value)
{
    // Six decimals are kept: 0.5 goes through "0.500000" to "0.5", and 0.0000001 becomes "0".
    return withoutTrailingZeros (juce::String (value, 6));
}
} // namespace kestrune::host
