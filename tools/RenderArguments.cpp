/*
 * Turns the words after "render" into a RenderPlan or one error message. readRenderArguments walks
 * the list once: words starting with "--" go to readOption, which fills the plan and moves the
 * shared index past a value, and the rest are collected as files. The small readers throw Problem
 * on bad text, and the loop catches it for each argument, so nothing escapes to the caller.
 * checkFiles runs only after the loop, because --signal decides how many files are expected and
 * may stand after them.
 */
#include "RenderArguments.h"
#include "MessageText.h"
#include "NameMatch.h"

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

    // The length test comes before getIntValue: nine digits reach at most 999999999, which fits an
    // int, while a longer run could overflow and seem to be in range. A sign is not a digit, so
    // "-5" is refused here too.
    if (! trimmed.containsOnly ("0123456789") || trimmed.isEmpty() || trimmed.length() > 9
        || trimmed.getIntValue() < minimum || trimmed.getIntValue() > maximum)
        throw Problem { option + " takes a whole number from " + juce::String (minimum) + " to " + juce::String (maximum)
                        + ", not " + shownName (text) };

    return trimmed.getIntValue();
}

// A plain decimal number: digits with at most one decimal point, no sign, exponent or spaces.
bool isPlainDecimal (const juce::String& text)
{
    // With no point both searches return -1 and agree; "1.2.3" finds two different positions and
    // fails. "5." and ".5" pass, but "." alone has no digit and fails.
    return text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789") && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
}

// For a --signal text that means nothing: where its kind looks like one of the kinds, or its
// number holds a character that is not ASCII, how.
juce::String lookAlikeNote (const juce::String& text)
{
    // Without a colon the kind is the whole text and the number is empty, so only the kind can
    // give a note.
    const auto kind = text.upToFirstOccurrenceOf (":", false, false);
    const auto lookAlike = lookAlikeOf (kind, { "sine", "noise", "sweep", "impulse", "silence" });

    if (lookAlike.isNotEmpty())
        return "; " + lookAlike;

    const auto number = notPlainAscii (text.fromFirstOccurrenceOf (":", false, false));
    return number.isNotEmpty() ? " (after the colon, " + number + ")" : juce::String();
}

// Exactly the forms the help gives: anything else is refused rather than half read.
Signal readSignal (const juce::String& text)
{
    using Kind = Signal::Kind;
    const std::pair<const char*, Kind> plainKinds[] = {
        { "noise", Kind::noise }, { "sweep", Kind::sweep }, { "impulse", Kind::impulse }, { "silence", Kind::silence }
    };
    // Matching ignores case, so "SINE:440" is read as sine at 440; the error message still shows
    // the text as typed.
    const auto word = text.toLowerCase();

    for (const auto& [name, kind] : plainKinds)
        if (word == name)
            return { kind, 0.0 };

    const auto frequencyText = word.fromFirstOccurrenceOf ("sine:", false, false);
    const auto frequency = frequencyText.getDoubleValue();

    // The startsWith test is needed because the text after "sine:" is found anywhere: "xsine:440"
    // would otherwise yield 440. Both bounds are exclusive: half of 48000 is 24000, so
    // "sine:23999.5" passes and "sine:24000" does not.
    if (! word.startsWith ("sine:") || ! isPlainDecimal (frequencyText) || ! (frequency > 0.0 && frequency < generatedSampleRate / 2))
        throw Problem { "--signal takes sine:HZ (HZ a plain number above 0 and below 24000, as 440 or 27.5), noise, sweep, "
                        "impulse or silence, not " + shownName (text) + lookAlikeNote (text) };

    return { Kind::sine, frequency };
}

int readBits (const juce::String& text)
{
    const auto bits = text.trim();

    if (bits != "16" && bits != "24" && bits != "32")
    {
        const auto lookAlike = lookAlikeOf (bits, { "16", "24", "32" });
        throw Problem { "--bits takes 16, 24 or 32, not " + shownName (bits) + (lookAlike.isNotEmpty() ? "; " + lookAlike : juce::String()) };
    }

    return bits.getIntValue();
}

// Splits at the first "=", so "Name=a=b" gives the value "a=b", and "Mix = 50%" gives "Mix" and
// "50%". An empty name or value passes here; the name is looked up only when the setting is
// applied.
Setting readAssignment (const juce::String& assignment)
{
    if (! assignment.containsChar ('='))
        throw Problem { "--set takes \"Name=value\", not " + shownName (assignment) + equalsSignLookAlike (assignment) };

    return { Setting::Kind::parameter, assignment.upToFirstOccurrenceOf ("=", false, false).trim(),
             assignment.fromFirstOccurrenceOf ("=", false, false).trim() };
}

// Each name here needs a branch in readOption: without one, its value would be consumed and
// silently dropped.
const juce::StringArray optionsWithValues { "--preset", "--set", "--seed", "--block", "--bits", "--signal" };

bool takesValue (const juce::String& option)
{
    return optionsWithValues.contains (option);
}

juce::String unknownOption (const juce::String& shown, const juce::String& typed)
{
    // A copy, so that the two options without a value can be suggested without takesValue
    // accepting them.
    auto known = optionsWithValues;
    known.addArray (juce::StringArray { "--keep-latency", "--help" });
    const auto lookAlike = lookAlikeOf (typed, known);
    return "unknown option " + shown + (lookAlike.isNotEmpty() ? "; " + lookAlike : juce::String()) + " (render --help lists the options)";
}

// An argument that is text: refused when its bytes are not UTF-8.
juce::String textOf (const std::string& bytes, const juce::String& what)
{
    if (! isValidUtf8 (bytes))
        throw Problem { what + " " + shownBytes (bytes) + " is not UTF-8 text; retype it" };

    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// One option with its value, if it takes one, starting at arguments[index]; index moves past it.
void readOption (RenderPlan& plan, const std::vector<std::string>& arguments, size_t& index)
{
    if (! isValidUtf8 (arguments[index]))
        throw Problem { unknownOption (shownWord (arguments[index]), {}) };

    // The whole argument is compared, case included, so "--bits=16" is an unknown option rather
    // than --bits with a value.
    const auto option = juce::String::fromUTF8 (arguments[index].data(), (int) arguments[index].size());

    if (option == "--keep-latency")
    {
        plan.keepLatency = true;
        return;
    }

    if (! takesValue (option))
        throw Problem { unknownOption (shownWord (arguments[index]), option) };

    if (index + 1 >= arguments.size())
        throw Problem { option + " needs a value" };

    // The index moves before the value is checked, so a refused value is still consumed: in
    // "--bits 12 --help" the loop goes on at --help and does not take 12 for a file.
    const auto value = textOf (arguments[++index], "the value of " + option);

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

void checkFiles (RenderPlan& plan, const std::vector<std::string>& files)
{
    const auto expected = plan.signal.has_value() ? 1u : 2u;

    if (files.size() != expected)
        throw Problem { plan.signal.has_value() ? "with --signal, render takes only an output file"
                                                : "render takes an input file and an output file" };

    // The output is the last file: files[0] with --signal, files[1] without.
    plan.outputPath = files[expected - 1];

    if (! plan.signal.has_value())
        plan.inputPath = files[0];
}
} // namespace

RenderArguments readRenderArguments (const juce::StringArray& arguments)
{
    std::vector<std::string> bytes;

    for (const auto& argument : arguments)
        bytes.push_back (argument.toStdString());

    return readRenderArguments (bytes);
}

RenderArguments readRenderArguments (const std::vector<std::string>& arguments)
{
    RenderPlan plan;
    std::vector<std::string> files;
    std::optional<juce::String> problem;

    // An option's value is never taken for an option: "--preset -h" names a preset. After "--"
    // every argument is a file: a file called "-h" is named as "-- -h" or "./-h".
    auto endOfOptions = false;

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (endOfOptions)
        {
            files.push_back (argument);
            continue;
        }

        if (argument == "--")
        {
            endOfOptions = true;
            continue;
        }

        if (argument == "--help" || argument == "-h")
        {
            // A fresh plan, so options already read and any problem already found are dropped:
            // "--bogus --help" still gives the help.
            RenderPlan help;
            help.help = true;
            return { help, {} };
        }

        try
        {
            // True only when "--" stands at the very start; a single dash does not make an option,
            // so "-x" is collected as a file.
            if (argument.rfind ("--", 0) == 0)
                readOption (plan, arguments, i);
            else
                files.push_back (argument);
        }
        catch (const Problem& p)
        {
            if (! problem.has_value())
                problem = p.message;
        }
    }

    // Files are counted only when every option was read: after an unknown option its intended
    // value lands among the files, and the count would mislead.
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
