#include "RenderCommand.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <optional>
#include <vector>

#include "AudioFileInput.h"
#include "AudioFileOutput.h"
#include "FactoryPresets.h"
#include "HalvanePresetManager.h"
#include "HostSession.h"
#include "ParameterHost.h"
#include "PresetMigration.h"
#include "SystemReason.h"

namespace kestrune::host
{
namespace
{
constexpr int usageError = 2;
constexpr int renderFailure = 1;
constexpr double generatedSeconds = 5.0;
constexpr double generatedSampleRate = 48000.0;
constexpr double progressAfterSeconds = 3.0;

// A failure the user can fix: reported as one line, with exit status 2.
struct UsageError
{
    juce::String message;
};

// A failure of the plug-in or of the output file: exit status 1.
struct RenderFailure
{
    juce::String message;
};

struct Setting
{
    enum class Kind { preset, parameter };
    Kind kind;
    juce::String name, value;
};

// What --signal asks for, checked as it is read.
struct SignalRequest
{
    enum class Kind { sine, noise, sweep, impulse, silence };
    Kind kind = Kind::silence;
    double frequency = 0.0; // sine only
};

struct RenderOptions
{
    juce::String inputPath, outputPath;
    std::optional<SignalRequest> signal;
    std::vector<Setting> settings;
    int blockSize = 512;
    int bits = 0; // 0: the output format's default
    bool keepLatency = false;
};

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

int wholeNumber (const juce::String& text, const juce::String& option, int minimum, int maximum)
{
    const auto trimmed = text.trim();

    if (! trimmed.containsOnly ("0123456789") || trimmed.isEmpty() || trimmed.length() > 9
        || trimmed.getIntValue() < minimum || trimmed.getIntValue() > maximum)
        throw UsageError { option + " takes a whole number from " + juce::String (minimum) + " to "
                           + juce::String (maximum) + ", not \"" + text + "\"" };

    return trimmed.getIntValue();
}

// A plain decimal number: digits with at most one decimal point, no sign, exponent or spaces.
bool isPlainDecimal (const juce::String& text)
{
    return text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789") && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
}

// Exactly the forms the help gives: anything else is refused rather than half read.
SignalRequest parseSignal (const juce::String& text)
{
    using Kind = SignalRequest::Kind;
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
        throw UsageError { "--signal takes sine:HZ (HZ a plain number above 0 and below 24000, as 440 or 27.5), noise, sweep, "
                           "impulse or silence, not \"" + text + "\"" };

    return { Kind::sine, frequency };
}

RenderOptions parseArguments (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray positional;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto takesValue = arg == "--preset" || arg == "--set" || arg == "--seed" || arg == "--block"
                                || arg == "--bits" || arg == "--signal";

        if (takesValue && i + 1 >= args.size())
            throw UsageError { arg + " needs a value" };

        if (arg == "--preset")
            options.settings.push_back ({ Setting::Kind::preset, args[++i], {} });
        else if (arg == "--set")
        {
            const auto assignment = args[++i];

            if (! assignment.containsChar ('='))
                throw UsageError { "--set takes \"Name=value\", not \"" + assignment + "\"" };

            options.settings.push_back ({ Setting::Kind::parameter, assignment.upToFirstOccurrenceOf ("=", false, false).trim(),
                                          assignment.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (arg == "--seed")
            options.settings.push_back ({ Setting::Kind::parameter, "Seed", args[++i].trim() });
        else if (arg == "--block")
            options.blockSize = wholeNumber (args[++i], "--block", 1, 65536);
        else if (arg == "--bits")
        {
            const auto bits = args[++i].trim();

            if (bits != "16" && bits != "24" && bits != "32")
                throw UsageError { "--bits takes 16, 24 or 32, not \"" + bits + "\"" };

            options.bits = bits.getIntValue();
        }
        else if (arg == "--keep-latency")
            options.keepLatency = true;
        else if (arg == "--signal")
            options.signal = parseSignal (args[++i]);
        else if (arg.startsWith ("--"))
            throw UsageError { "unknown option " + arg };
        else
            positional.add (arg);
    }

    const auto expected = options.signal.has_value() ? 1 : 2;

    if (positional.size() != expected)
        throw UsageError { options.signal.has_value() ? "with --signal, render takes only an output file"
                                                      : "render takes an input file and an output file" };

    options.outputPath = positional[expected - 1];

    if (! options.signal.has_value())
        options.inputPath = positional[0];

    return options;
}

//==============================================================================
struct SourceAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

SourceAudio generateSignal (const SignalRequest& request)
{
    using Kind = SignalRequest::Kind;
    const auto length = (int) (generatedSeconds * generatedSampleRate);
    SourceAudio source { juce::AudioBuffer<float> (2, length), generatedSampleRate };
    auto& samples = source.samples;
    samples.clear();
    constexpr float level = 0.5f; // -6 dBFS

    if (request.kind == Kind::sine)
    {
        for (int i = 0; i < length; ++i)
            samples.setSample (0, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * request.frequency * i / generatedSampleRate));
    }
    else if (request.kind == Kind::noise)
    {
        juce::Random random (1);

        for (int i = 0; i < length; ++i)
            samples.setSample (0, i, level * (random.nextFloat() * 2.0f - 1.0f));
    }
    else if (request.kind == Kind::sweep)
    {
        // Exponential from 20 Hz to 20 kHz over the whole length.
        const auto ratio = std::log (1000.0);
        const auto seconds = generatedSeconds;

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / generatedSampleRate;
            const auto phase = juce::MathConstants<double>::twoPi * 20.0 * seconds / ratio * (std::exp (ratio * t / seconds) - 1.0);
            samples.setSample (0, i, level * (float) std::sin (phase));
        }
    }
    else if (request.kind == Kind::impulse)
    {
        for (int i = 0; i < length; i += (int) generatedSampleRate)
            samples.setSample (0, i, 1.0f);
    }

    samples.copyFrom (1, 0, samples, 0, 0, length);
    return source;
}

// Also catches two spellings of one file and hard links, which a path comparison would miss.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b || a.getLinkedTarget() == b.getLinkedTarget())
        return true;

    struct stat first {}, second {};
    return stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

//==============================================================================
// Names typed by a user: matched in any case; a miss suggests the nearest names.
int editDistance (const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase(), y = b.toLowerCase();
    std::vector<int> previous ((size_t) y.length() + 1), current (previous.size());

    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = (int) j;

    for (int i = 1; i <= x.length(); ++i)
    {
        current[0] = i;

        for (int j = 1; j <= y.length(); ++j)
            current[(size_t) j] = std::min ({ previous[(size_t) j] + 1, current[(size_t) j - 1] + 1,
                                              previous[(size_t) j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1) });

        std::swap (previous, current);
    }

    return previous.back();
}

// The closest one or two names, as "did you mean "A" or "B"?".
juce::String suggestionFor (const juce::String& typed, const juce::StringArray& names)
{
    std::vector<std::pair<int, juce::String>> ranked;

    for (const auto& name : names)
        ranked.emplace_back (editDistance (typed, name), name);

    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    if (ranked.empty())
        return {};

    auto text = "did you mean \"" + ranked[0].second + "\"";

    if (ranked.size() > 1 && ranked[1].first <= ranked[0].first + 1)
        text << " or \"" << ranked[1].second << "\"";

    return text + "?";
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (256).equalsIgnoreCase (name))
            return parameter;

    return nullptr;
}

juce::StringArray parameterNames (juce::AudioPluginInstance& plugin)
{
    juce::StringArray names;

    for (auto* parameter : plugin.getParameters())
        names.add (parameter->getName (256));

    return names;
}

// Parameter values typed as a user would: the number in the parameter's unit, a choice's text,
// on/off for a switch. The whole text must be that: "5abc", "0x10" or "5=6" are not numbers.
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

        if (digits() == 0)
            return false;
    }

    return *p == 0;
}

std::optional<double> decimalValue (const juce::String& text, bool wholeOnly)
{
    if (! isDecimalNumber (text, wholeOnly) || (wholeOnly && text.length() > 10))
        return std::nullopt;

    const auto value = text.getDoubleValue();
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

// A host learns a discrete parameter's choices by asking for the text of each step.
juce::StringArray choicesOf (const juce::AudioProcessorParameter& parameter)
{
    juce::StringArray choices;
    const auto steps = parameter.getNumSteps();

    for (int i = 0; i < steps; ++i)
        choices.add (parameter.getText (steps > 1 ? (float) i / (float) (steps - 1) : 0.0f, 256));

    return choices;
}

bool isSwitch (const juce::AudioProcessorParameter& parameter)
{
    return parameter.isBoolean()
           || (parameter.isDiscrete() && parameter.getNumSteps() == 2 && choicesOf (parameter).joinIntoString ("/").equalsIgnoreCase ("off/on"));
}

std::optional<float> switchValue (const juce::String& text)
{
    const auto word = text.trim().toLowerCase();

    if (word == "on" || word == "true" || word == "yes" || word == "1")
        return 1.0f;
    if (word == "off" || word == "false" || word == "no" || word == "0")
        return 0.0f;

    return std::nullopt;
}

float choiceValue (const juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    const auto choices = choicesOf (parameter);

    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].trim().equalsIgnoreCase (text.trim()))
            return choices.size() > 1 ? (float) i / (float) (choices.size() - 1) : 0.0f;

    throw UsageError { parameter.getName (256) + " is one of " + choices.joinIntoString (", ") + ", not \"" + text + "\"" };
}

juce::String withoutTrailingZeros (juce::String text)
{
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}

juce::String plainNumber (double value)
{
    return withoutTrailingZeros (juce::String (value, 6));
}

std::optional<double> readoutNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto end = 0;

    while (end < trimmed.length() && juce::String ("+-.0123456789eE").containsChar (trimmed[end]))
        ++end;

    return decimalValue (trimmed.substring (0, end), false);
}

// The text without the unit the readout shows after the number ("50 %", "440Hz").
juce::String withoutUnit (const juce::String& text, const juce::String& unit)
{
    const auto trimmed = text.trim();

    if (unit.isNotEmpty() && trimmed.endsWithIgnoreCase (unit))
        return trimmed.dropLastCharacters (unit.length()).trimEnd();

    return trimmed;
}

float numericValue (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    const auto name = parameter.getName (256);
    const auto lowest = readoutNumber (parameter.getText (0.0f, 256)).value_or (0.0);
    const auto highest = readoutNumber (parameter.getText (1.0f, 256)).value_or (1.0);
    const auto label = parameter.getLabel().trim();
    const auto unit = label.isNotEmpty() ? " " + label : juce::String();
    const auto range = plainNumber (lowest) + " to " + plainNumber (highest) + unit;

    // A parameter shown in whole numbers (Seed) takes decimal whole numbers only.
    const auto shownWhole = ! parameter.getText (0.0f, 256).containsChar ('.') && ! parameter.getText (1.0f, 256).containsChar ('.');
    const auto numberText = withoutUnit (text, label);
    const auto number = decimalValue (numberText, shownWhole);

    if (! number.has_value())
        throw UsageError { name + " takes a " + (shownWhole ? "whole number" : "number") + " from " + range
                           + (label.isNotEmpty() ? " (the unit may follow it: 50" + unit + ")" : juce::String())
                           + ", not \"" + text + "\"" };

    // The parameter's text rounds, so the ends are compared with a little slack.
    const auto slack = 1e-6 * std::max (1.0, std::abs (highest - lowest));

    if (*number < std::min (lowest, highest) - slack || *number > std::max (lowest, highest) + slack)
        throw UsageError { name + " = " + text.trim() + " is out of range (" + range + ")" };

    return parameter.getValueForText (numberText);
}

void applyParameter (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    auto* parameter = parameterNamed (plugin, name);

    if (parameter == nullptr)
        throw UsageError { "unknown parameter \"" + name + "\"; " + suggestionFor (name, parameterNames (plugin))
                           + " (render --help lists them all)" };

    float value = 0.0f;

    if (isSwitch (*parameter))
    {
        const auto asSwitch = switchValue (text);

        if (! asSwitch.has_value())
            throw UsageError { parameter->getName (256) + " is on or off, not \"" + text + "\"" };

        value = *asSwitch;
    }
    else if (parameter->isDiscrete() && parameter->getNumSteps() <= 64)
        value = choiceValue (*parameter, text);
    else
        value = numericValue (*parameter, text);

    parameter->setValueNotifyingHost (value);
}

// Keeps the preset library's log lines off the terminal while it works for the host.
class QuietLog : private juce::Logger
{
public:
    QuietLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~QuietLog() override { juce::Logger::setCurrentLogger (previous); }

private:
    void logMessage (const juce::String&) override {}
    juce::Logger* previous;
};

void applyPreset (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    const QuietLog quiet;
    // The preset is read into the parameters exactly as the plug-in does; the values then reach the
    // hosted plug-in as host edits.
    ParameterHost mirror;
    HalvanePresetManager library (mirror.apvts, "Halvane Kestrune");
    library.setMigrationCallback (migrateLegacyPreset);

    const auto presets = library.getPresetList();
    const auto index = [&]
    {
        for (int i = 0; i < presets.size(); ++i)
            if (presets[i].equalsIgnoreCase (name))
                return i;
        return -1;
    }();

    if (index < 0)
        throw UsageError { "unknown preset \"" + name + "\"; "
                           + (presets.isEmpty() ? juce::String ("no presets found under " + library.getPresetsDirectory().getFullPathName())
                                                : suggestionFor (name, presets) + " (render --help lists them all)") };

    if (! library.loadPresetByName (presets[index]))
        throw UsageError { "preset \"" + presets[index] + "\" cannot be read" };

    for (auto* parameter : mirror.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto hostId = juce::String (vst3ParameterIdFor (ranged->paramID));

        for (auto* hosted : plugin.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (hosted); withId != nullptr && withId->getParameterID() == hostId)
                hosted->setValueNotifyingHost (ranged->getValue());
    }
}

//==============================================================================
class ProgressBar
{
public:
    explicit ProgressBar (bool shown) : visible (shown) {}

    ~ProgressBar()
    {
        if (visible && drawn >= 0)
            std::fprintf (stderr, "\r%60s\r", "");
    }

    void update (double fraction)
    {
        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));

        if (! visible || percent == drawn)
            return;

        drawn = percent;
        constexpr int width = 40;
        const auto filled = percent * width / 100;
        std::fprintf (stderr, "\rrendering [%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                      juce::String::repeatedString ("-", width - filled).toRawUTF8(), percent);
        std::fflush (stderr);
    }

private:
    bool visible;
    int drawn = -1;
};

std::unique_ptr<juce::AudioPluginInstance> preparePlugin (int channels, double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = createPlugin (builtBundle(), sampleRate, blockSize, error);

    if (plugin == nullptr)
        throw RenderFailure { "cannot load the plug-in: " + error };

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! plugin->setBusesLayout (layout))
        throw RenderFailure { "the plug-in refuses " + juce::String (channels == 1 ? "mono" : "stereo") + " audio" };

    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, blockSize);
    return plugin;
}

// Settings reach the processor with the next processing call; an empty call delivers them and a
// reset then starts the engine from them, so the first rendered sample already uses them.
void applySettings (juce::AudioPluginInstance& plugin, const std::vector<Setting>& settings, int channels)
{
    for (const auto& setting : settings)
    {
        if (setting.kind == Setting::Kind::preset)
            applyPreset (plugin, setting.name);
        else
            applyParameter (plugin, setting.name, setting.value);
    }

    juce::AudioBuffer<float> empty (channels, 0);
    juce::MidiBuffer midi;
    plugin.processBlock (empty, midi);
    plugin.reset();
}

// Where the audio comes from: a file read block by block, or a generated signal.
class Source
{
public:
    explicit Source (std::unique_ptr<AudioFileInput> input) : file (std::move (input)) {}
    explicit Source (SourceAudio signal) : generated (std::move (signal)) {}

    int getNumChannels() const { return file != nullptr ? file->getNumChannels() : generated.samples.getNumChannels(); }
    double getSampleRate() const { return file != nullptr ? (double) file->getSampleRate() : generated.sampleRate; }
    juce::int64 getExpectedFrames() const { return file != nullptr ? file->getExpectedFrames() : generated.samples.getNumSamples(); }

    int read (juce::AudioBuffer<float>& destination, int frames)
    {
        if (file != nullptr)
            return file->read (destination, 0, frames);

        const auto count = std::min (frames, generated.samples.getNumSamples() - position);

        for (int channel = 0; channel < getNumChannels(); ++channel)
            destination.copyFrom (channel, 0, generated.samples, channel, position, count);

        position += count;
        return count;
    }

    // Said on standard error when the file held less audio than its header promised.
    juce::String shortfall (const juce::String& name) const
    {
        if (file == nullptr || file->getFramesRead() >= file->getClaimedFrames())
            return {};

        // In frames, which differ however little is missing, with seconds alongside.
        const auto length = [this] (juce::int64 frames)
        { return juce::String (frames) + " frames, " + juce::String ((double) frames / getSampleRate(), 2) + " s"; };
        return name + " holds " + length (file->getFramesRead()) + "; its header claims " + length (file->getClaimedFrames())
               + " (the file is cut short or damaged; rendered what it holds)";
    }

private:
    std::unique_ptr<AudioFileInput> file;
    SourceAudio generated;
    int position = 0;
};

struct RenderResult
{
    juce::int64 frames = 0;
    float peak = 0.0f;
    double seconds = 0.0;
};

// Runs the input and then L samples of silence through the plug-in, block by block; the stream
// comes out L samples late, so dropping its first L samples lines it up with the input again.
// Only one block is held at a time, whatever the input's length.
RenderResult process (juce::AudioPluginInstance& plugin, Source& source, AudioFileOutput& output, int blockSize, bool keepLatency,
                      bool showProgress)
{
    const auto channels = source.getNumChannels();
    const auto latency = plugin.getLatencySamples();
    const auto expectedLength = std::max ((juce::int64) 1, source.getExpectedFrames() + latency);
    auto silenceLeft = (juce::int64) latency;
    auto toDrop = keepLatency ? (juce::int64) 0 : (juce::int64) latency;
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress (showProgress);
    RenderResult result;
    juce::int64 processed = 0;

    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        block.setSize (channels, blockSize, false, false, true);
        const auto fromInput = source.read (block, blockSize);
        const auto fromSilence = (int) std::min ((juce::int64) (blockSize - fromInput), fromInput < blockSize ? silenceLeft : 0);
        const auto size = fromInput + fromSilence;

        if (size == 0)
            break;

        for (int channel = 0; channel < channels; ++channel)
            block.clear (channel, fromInput, blockSize - fromInput);

        silenceLeft -= fromSilence;
        block.setSize (channels, size, true, false, true);
        plugin.processBlock (block, midi);

        const auto dropped = (int) std::min ((juce::int64) size, toDrop);
        toDrop -= dropped;

        if (dropped < size)
        {
            for (int channel = 0; channel < channels; ++channel)
                result.peak = std::max (result.peak, block.getMagnitude (channel, dropped, size - dropped));

            if (! output.write (block, dropped, size - dropped))
                throw RenderFailure { output.getError() };

            result.frames += size - dropped;
        }

        processed += size;
        progress.update ((double) processed / (double) std::max (expectedLength, processed));
    }

    result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return result;
}

juce::String describe (const juce::File& output, const OutputFormat& format, const Source& source, const RenderResult& result)
{
    const auto seconds = (double) result.frames / source.getSampleRate();
    const auto peakText = result.peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (result.peak, -1000.0f), 1) + " dBFS"
                                             : juce::String ("-inf dBFS");
    const auto speed = result.seconds > 0.0 ? juce::String (seconds / result.seconds, 1) + "x real time" : juce::String ("instant");

    return output.getFileName() + ": " + juce::String (seconds, 2) + " s, " + juce::String (juce::roundToInt (source.getSampleRate()))
           + " Hz, " + (source.getNumChannels() == 1 ? "mono" : "stereo") + ", " + format.description + "; rendered at " + speed
           + "; peak " + peakText;
}

void warn (const juce::String& text)
{
    std::fprintf (stderr, "kestrune-host render: warning: %s\n", text.toRawUTF8());
}

// OUT's path must fit the system's limit, and so must the temporary file's beside it: found only at
// the final rename, the whole render would have been for nothing.
void checkPathLength (const juce::File& output)
{
    const auto limit = juce::String (SignalCleanup::maximumPathBytes);
    const auto path = output.getFullPathName();
    const auto temporaryPath = AudioFileOutput::temporaryPathFor (output);

    if (path.getNumBytesAsUTF8() > SignalCleanup::maximumPathBytes)
        throw UsageError { "cannot write " + path + ": its path is " + juce::String (path.getNumBytesAsUTF8())
                           + " bytes long; the system takes paths of at most " + limit + " bytes" };

    if (temporaryPath.getNumBytesAsUTF8() > SignalCleanup::maximumPathBytes)
        throw UsageError { "cannot write " + path + ": its folder's path leaves no room for a temporary file beside it ("
                           + juce::String (temporaryPath.getNumBytesAsUTF8()) + " bytes; the system takes paths of at most "
                           + limit + " bytes)" };
}

// The file system's limit on one name, in bytes (a name beyond ASCII takes several per letter).
void checkNameLength (const juce::File& output)
{
    errno = 0;
    const auto limit = pathconf (output.getParentDirectory().getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    const auto nameBytes = output.getFileName().getNumBytesAsUTF8();

    if (limit > 0 && nameBytes > (size_t) limit)
        throw UsageError { "cannot write " + output.getFullPathName() + ": its name is " + juce::String (nameBytes)
                           + " bytes long; the file system there takes names of at most " + juce::String (limit) + " bytes" };
}

void checkFolderExists (const juce::File& output)
{
    const auto path = output.getFullPathName();
    const auto folder = output.getParentDirectory().getFullPathName();
    struct stat info {};

    if (stat (folder.toRawUTF8(), &info) != 0)
        throw UsageError { "cannot write " + path + ": "
                           + (errno == ENOENT ? juce::String ("its folder does not exist")
                                              : "its folder cannot be reached (" + systemReason (errno) + ")") };

    if (! S_ISDIR (info.st_mode))
        throw UsageError { "cannot write " + path + ": " + folder + " is not a folder" };
}

// Only a regular file that may be written is ever replaced.
void checkExistingOutput (const juce::File& output)
{
    const auto path = output.getFullPathName();
    struct stat info {};

    if (lstat (path.toRawUTF8(), &info) != 0)
    {
        if (errno != ENOENT)
            throw UsageError { "cannot write " + path + ": " + systemReason (errno) };

        return;
    }

    if (! S_ISREG (info.st_mode))
        throw UsageError { "cannot write " + path + ": it exists and is not a regular file" };

    if (access (path.toRawUTF8(), W_OK) != 0)
        throw UsageError { "cannot write " + path + ": " + systemReason (errno) };
}

void checkFolderWritable (const juce::File& output)
{
    if (access (output.getParentDirectory().getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        throw UsageError { "cannot write " + output.getFullPathName() + ": its folder is not writable (" + systemReason (errno) + ")" };
}

// OUT as it will be written: a link is followed to the file it names, and only a regular file
// in a writable folder is ever replaced. All of it is checked before any work is done.
juce::File checkedOutput (const juce::String& argument)
{
    auto output = fileFromArgument (argument);

    if (output.isSymbolicLink())
        output = output.getLinkedTarget();

    checkPathLength (output);

    if (output.isDirectory())
        throw UsageError { output.getFullPathName() + " is a folder; name the output file" };

    checkFolderExists (output);
    checkNameLength (output);
    checkExistingOutput (output);
    checkFolderWritable (output);
    return output;
}

int runRender (const juce::StringArray& args)
{
    const auto options = parseArguments (args);
    const auto output = checkedOutput (options.outputPath);
    juce::String error;
    const auto format = outputFormatFor (output, options.bits, error);

    if (! format.has_value())
        throw UsageError { error };

    if (! options.signal.has_value() && isSameFile (fileFromArgument (options.inputPath), output))
        throw UsageError { "the output file is the input file; choose another output name" };

    auto source = [&]
    {
        if (options.signal.has_value())
            return Source (generateSignal (*options.signal));

        auto input = AudioFileInput::open (fileFromArgument (options.inputPath), error);

        if (input == nullptr)
            throw UsageError { error };

        return Source (std::move (input));
    }();

    const auto channels = source.getNumChannels();
    // Opened before the plug-in loads: whatever ends the render from here on finds OUT's cleanup
    // in place.
    auto file = AudioFileOutput::create (output, *format, channels, juce::roundToInt (source.getSampleRate()), error);

    if (file == nullptr)
        throw RenderFailure { error };

    auto plugin = preparePlugin (channels, source.getSampleRate(), options.blockSize);
    applySettings (*plugin, options.settings, channels);

    const auto showProgress = isatty (STDERR_FILENO) != 0
                              && (double) source.getExpectedFrames() / source.getSampleRate() > progressAfterSeconds;
    const auto result = process (*plugin, source, *file, options.blockSize, options.keepLatency, showProgress);
    plugin->releaseResources();
    plugin.reset();

    if (! file->commit (error))
        throw RenderFailure { error };

    if (const auto shortfall = source.shortfall (juce::File (options.inputPath).getFileName()); shortfall.isNotEmpty())
        warn (shortfall);

    if (file->getClippedSamples() > 0)
        warn (juce::String (file->getClippedSamples()) + " samples beyond full scale were clipped in the " + format->description
              + " output; a 32-bit float WAV keeps them");

    std::printf ("%s\n", describe (output, *format, source, result).toRawUTF8());
    return 0;
}

//==============================================================================
// The help's lists: every parameter with its range, unit and default, and the presets grouped
// as the plug-in's preset menu groups them.
juce::String parameterHelp()
{
    ParameterHost mirror;
    juce::String text;

    for (auto* parameter : mirror.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto unit = ranged->getLabel().isNotEmpty() ? " " + ranged->getLabel() : juce::String();
        const auto range = ranged->getNormalisableRange();
        const auto defaultValue = ranged->getDefaultValue();
        juce::String values, initial;

        if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
        {
            values = "on or off";
            initial = defaultValue >= 0.5f ? "on" : "off";
        }
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
        {
            values = "one of " + choice->choices.joinIntoString (", ");
            initial = static_cast<juce::AudioProcessorParameter*> (ranged)->getText (defaultValue, 256);
        }
        else
        {
            const auto whole = dynamic_cast<juce::AudioParameterInt*> (ranged) != nullptr;
            values = plainNumber (range.start) + " to " + plainNumber (range.end) + unit + (whole ? " (whole numbers)" : "");
            // The parameter's own readout, as the page and a host show it: on its grid of steps,
            // so the float round trip through 0..1 leaves no stray digits (30, not 30.000002).
            initial = withoutTrailingZeros (static_cast<juce::AudioProcessorParameter*> (ranged)->getText (defaultValue, 256)) + unit;
        }

        text << "  " << ranged->getName (256).paddedRight (' ', 20) << " " << values.paddedRight (' ', 34) << " default " << initial << "\n";
    }

    return text;
}

juce::String presetHelp()
{
    const QuietLog quiet;
    ParameterHost mirror;
    HalvanePresetManager library (mirror.apvts, "Halvane Kestrune");
    const auto factory = createFactoryPresets();
    auto others = library.getPresetList();
    juce::String text;

    for (const auto& category : factoryPresetCategories)
    {
        juce::StringArray names;

        for (auto index = category.firstPreset; index <= category.lastPreset; ++index)
            if (juce::isPositiveAndBelow (index, (int) factory.size()))
                names.add (factory[(size_t) index].name);

        for (const auto& name : names)
            others.removeString (name);

        text << "  " << juce::String (category.name) << ": " << names.joinIntoString (", ") << "\n";
    }

    if (! others.isEmpty())
        text << "  User: " << others.joinIntoString (", ") << "\n";

    return text;
}
} // namespace

juce::String renderUsage()
{
    return "usage: kestrune-host render IN OUT.wav [options]\n"
           "       kestrune-host render --signal KIND OUT.wav [options]\n"
           "Runs IN (mono or stereo, 8000 to 768000 Hz) offline through the built plug-in and writes OUT at\n"
           "IN's sample rate, lined up with IN and exactly as long.\n"
           "IN may be " + AudioFileInput::inputFormatsText() + ".\n"
           "OUT may end in " + outputFormatsText() + ": WAV holds 32-bit float unless --bits says 16 or 24;\n"
           "FLAC and AIFF hold 24-bit unless --bits says 16 (AIFF also takes 32, float).\n"
           "  --preset NAME        apply a factory or user preset (render --help lists them)\n"
           "  --set \"Name=value\"   set a parameter by the name a host shows: a number in its unit, which\n"
           "                       may end in that unit (\"Mix=50%\", \"Crush Rate=8000 Hz\"), a choice's\n"
           "                       text, or on/off (may be repeated; names match in any case)\n"
           "  --seed N             set Seed (a whole number from 0 to 9999)\n"
           "  --block N            block size (default 512)\n"
           "  --bits 16|24|32      output sample format (see above)\n"
           "  --keep-latency       write the raw stream: the plug-in's latency first, then all of IN\n"
           "  --signal KIND        instead of IN, 5 s of a generated 48 kHz stereo signal:\n"
           "                       sine:HZ, noise, sweep, impulse or silence\n"
           "Options apply in order, so a later one overrides an earlier one (--preset X --set ...).\n"
           "A file that holds less audio than its header claims is rendered as far as it goes, with a\n"
           "warning; samples beyond full scale in a 16 or 24-bit output are clipped, with a warning.";
}

int render (const juce::StringArray& args)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::printf ("%s\n\nParameters:\n%s\nPresets, by category:\n%s", renderUsage().toRawUTF8(), parameterHelp().toRawUTF8(),
                     presetHelp().toRawUTF8());
        return 0;
    }

    try
    {
        return runRender (args);
    }
    catch (const UsageError& e)
    {
        std::fprintf (stderr, "kestrune-host render: %s\n", e.message.toRawUTF8());
        return usageError;
    }
    catch (const RenderFailure& e)
    {
        std::fprintf (stderr, "kestrune-host render: %s\n", e.message.toRawUTF8());
        return renderFailure;
    }
}
} // namespace kestrune::host
