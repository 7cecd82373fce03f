#include "RenderArguments.h"

namespace kestrune::host
{
namespace
{
using Setting = RenderPlan::Setting;
using Signal = RenderPlan::Signal;

// The first problem is the one reported; reading goes on only to find a --help further on.
struct Problem
{
    juce::String message;
};

int wholeNumber (const juce::String& text, const juce::String& option, int minimum, int maximum)
{
    const auto trimmed = text.trim();

    if (! trimmed.containsOnly ("0123456789") || trimmed.isEmpty() || trimmed.length() > 9
        || trimmed.getIntValue() < minimum || trimmed.getIntValue() > maximum)
        throw Problem { option + " takes a whole number from " + juce::String (minimum) + " to " + juce::String (maximum)
                        + ", not \"" + text + "\"" };

    return trimmed.getIntValue();
}

// A plain decimal number: digits with at most one decimal point, no sign, exponent or spaces.
bool isPlainDecimal (const juce::String& text)
{
    return text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789") && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
}

// Exactly the forms the help gives: anything else is refused rather than half read.
Signal readSignal (const juce::String& text)
{
    using Kind = Signal::Kind;
    const std::pair<const char*, Kind> plainKinds[] = {
        { "noise", Kind::noise }, { "sweep", Kind::sweep }, { "impulse", Kind::impulse }, { "silence", Kind::silence }
    };
    const auto word = text.toLowerCase();

    for (const auto& [name, kind] : plainKinds)
        if (word == name)
            return { kind, 0.0 };

    const auto frequencyText = word.fromFirstOccurrenceOf ("sine:", false, false);
    const auto frequency = frequencyText.getDoubleValue();

    if (! word.startsWith ("sine:") || ! isPlainDecimal (frequencyText) || ! (frequency > 0.0 && frequency < generatedSampleRate / 2))
        throw Problem { "--signal takes sine:HZ (HZ a plain number above 0 and below 24000, as 440 or 27.5), noise, sweep, "
                        "impulse or silence, not \"" + text + "\"" };

    return { Kind::sine, frequency };
}

int readBits (const juce::String& text)
{
    const auto bits = text.trim();

    if (bits != "16" && bits != "24" && bits != "32")
        throw Problem { "--bits takes 16, 24 or 32, not \"" + bits + "\"" };

    return bits.getIntValue();
}

Setting readAssignment (const juce::String& assignment)
{
    if (! assignment.containsChar ('='))
        throw Problem { "--set takes \"Name=value\", not \"" + assignment + "\"" };

    return { Setting::Kind::parameter, assignment.upToFirstOccurrenceOf ("=", false, false).trim(),
             assignment.fromFirstOccurrenceOf ("=", false, false).trim() };
}

bool isHelp (const juce::String& argument)
{
    return argument == "--help" || argument == "-h";
}

bool takesValue (const juce::String& option)
{
    for (const auto* name : { "--preset", "--set", "--seed", "--block", "--bits", "--signal" })
        if (option == name)
            return true;

    return false;
}

// One option with its value, if it takes one, starting at arguments[index]; index moves past it.
void readOption (RenderPlan& plan, const juce::StringArray& arguments, int& index)
{
    const auto& option = arguments[index];

    if (option == "--keep-latency")
    {
        plan.keepLatency = true;
        return;
    }

    if (! takesValue (option))
        throw Problem { "unknown option " + option };

    if (index + 1 >= arguments.size())
        throw Problem { option + " needs a value" };

    const auto& value = arguments[++index];

    if (option == "--preset")
        plan.settings.push_back ({ Setting::Kind::preset, value, {} });
    else if (option == "--set")
        plan.settings.push_back (readAssignment (value));
    else if (option == "--seed")
        plan.settings.push_back ({ Setting::Kind::parameter, "Seed", value.trim() });
    else if (option == "--block")
        plan.blockSize = wholeNumber (value, "--block", 1, 65536);
    else if (option == "--bits")
        plan.bits = readBits (value);
    else if (option == "--signal")
        plan.signal = readSignal (value);
}

void checkFiles (RenderPlan& plan, const juce::StringArray& files)
{
    const auto expected = plan.signal.has_value() ? 1 : 2;

    if (files.size() != expected)
        throw Problem { plan.signal.has_value() ? "with --signal, render takes only an output file"
                                                : "render takes an input file and an output file" };

    plan.outputPath = files[expected - 1];

    if (! plan.signal.has_value())
        plan.inputPath = files[0];
}
} // namespace

RenderArguments readRenderArguments (const juce::StringArray& arguments)
{
    RenderPlan plan;
    juce::StringArray files;
    std::optional<juce::String> problem;

    // An option's value is never taken for an option: "--preset -h" names a preset. A file
    // called "-h" is named as "./-h".
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (isHelp (argument))
        {
            RenderPlan help;
            help.help = true;
            return { help, {} };
        }

        try
        {
            if (argument.startsWith ("--"))
                readOption (plan, arguments, i);
            else
                files.add (argument);
        }
        catch (const Problem& p)
        {
            if (! problem.has_value())
                problem = p.message;
        }
    }

    if (! problem.has_value())
    {
        try
        {
            checkFiles (plan, files);
        }
        catch (const Problem& p)
        {
            problem = p.message;
        }
    }

    if (problem.has_value())
        return { std::nullopt, *problem };

    return { plan, {} };
}
} // namespace kestrune::host
