#include "RenderCommand.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "HalvanePresetManager.h"
#include "HostSession.h"
#include "ParameterHost.h"
#include "PresetMigration.h"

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

struct RenderOptions
{
    juce::String inputPath, outputPath, signal;
    std::vector<Setting> settings;
    int blockSize = 512;
    int bits = 32;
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
            options.signal = args[++i];
        else if (arg.startsWith ("--"))
            throw UsageError { "unknown option " + arg };
        else
            positional.add (arg);
    }

    const auto expected = options.signal.isEmpty() ? 2 : 1;

    if (positional.size() != expected)
        throw UsageError { options.signal.isEmpty() ? "render takes an input file and an output file"
                                                    : "with --signal, render takes only an output file" };

    options.outputPath = positional[expected - 1];

    if (options.signal.isEmpty())
        options.inputPath = positional[0];

    return options;
}

//==============================================================================
struct SourceAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

SourceAudio generateSignal (const juce::String& spec)
{
    const auto kind = spec.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    const auto argument = spec.fromFirstOccurrenceOf (":", false, false);
    const auto length = (int) (generatedSeconds * generatedSampleRate);
    SourceAudio source { juce::AudioBuffer<float> (2, length), generatedSampleRate };
    auto& samples = source.samples;
    samples.clear();
    constexpr float level = 0.5f; // -6 dBFS

    if (kind == "sine")
    {
        const auto frequency = argument.getDoubleValue();

        if (! argument.containsOnly ("0123456789.") || frequency <= 0.0 || frequency >= generatedSampleRate / 2)
            throw UsageError { "sine:HZ needs a frequency between 0 and 24000 Hz, not \"" + argument + "\"" };

        for (int i = 0; i < length; ++i)
            samples.setSample (0, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / generatedSampleRate));
    }
    else if (kind == "noise")
    {
        juce::Random random (1);

        for (int i = 0; i < length; ++i)
            samples.setSample (0, i, level * (random.nextFloat() * 2.0f - 1.0f));
    }
    else if (kind == "sweep")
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
    else if (kind == "impulse")
    {
        for (int i = 0; i < length; i += (int) generatedSampleRate)
            samples.setSample (0, i, 1.0f);
    }
    else if (kind != "silence")
    {
        throw UsageError { "unknown signal \"" + spec + "\" (signals: sine:HZ, noise, sweep, impulse, silence)" };
    }

    samples.copyFrom (1, 0, samples, 0, 0, length);
    return source;
}

SourceAudio readInput (const juce::File& file)
{
    if (! file.existsAsFile())
        throw UsageError { "cannot read " + file.getFullPathName() + ": no such file" };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        throw UsageError { "cannot read " + file.getFullPathName() + ": not a readable WAV or AIFF file" };

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw UsageError { file.getFileName() + " has " + juce::String (reader->numChannels)
                           + " channels; only mono and stereo files can be rendered" };

    if (reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 30))
        throw UsageError { "cannot read " + file.getFullPathName() + ": no usable audio in it" };

    SourceAudio source { juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples), reader->sampleRate };

    if (! reader->read (&source.samples, 0, source.samples.getNumSamples(), 0, true, true))
        throw UsageError { "cannot read " + file.getFullPathName() + ": the file is damaged" };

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
// Parameter values typed as a user would: the number in the parameter's unit, a choice's text,
// on/off for a switch.
std::optional<double> numberIn (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! juce::String ("+-.0123456789").containsChar (trimmed[0]))
        return std::nullopt;

    const auto value = trimmed.getDoubleValue();
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

juce::String parameterNames (juce::AudioPluginInstance& plugin)
{
    juce::StringArray names;

    for (auto* parameter : plugin.getParameters())
        names.add (parameter->getName (256));

    return names.joinIntoString (", ");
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

juce::String plainNumber (double value)
{
    auto text = juce::String (value, 6);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}

float numericValue (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    const auto name = parameter.getName (256);
    const auto number = numberIn (text);
    const auto lowest = numberIn (parameter.getText (0.0f, 256)).value_or (0.0);
    const auto highest = numberIn (parameter.getText (1.0f, 256)).value_or (1.0);
    const auto unit = parameter.getLabel().isNotEmpty() ? " " + parameter.getLabel() : juce::String();
    const auto range = plainNumber (lowest) + " to " + plainNumber (highest) + unit;

    if (! number.has_value())
        throw UsageError { name + " takes a number from " + range + ", not \"" + text + "\"" };

    // The parameter's text rounds, so the ends are compared with a little slack.
    const auto slack = 1e-6 * std::max (1.0, std::abs (highest - lowest));

    if (*number < std::min (lowest, highest) - slack || *number > std::max (lowest, highest) + slack)
        throw UsageError { name + " = " + text.trim() + " is out of range (" + range + ")" };

    // A parameter shown in whole numbers (Seed) takes whole numbers only.
    const auto shownWhole = ! parameter.getText (0.0f, 256).containsChar ('.') && ! parameter.getText (1.0f, 256).containsChar ('.');

    if (shownWhole && *number != std::floor (*number))
        throw UsageError { name + " takes a whole number from " + range + ", not \"" + text + "\"" };

    return parameter.getValueForText (text.trim());
}

void applyParameter (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    auto* parameter = findParameter (plugin, name);

    if (parameter == nullptr)
        throw UsageError { "unknown parameter \"" + name + "\" (parameters: " + parameterNames (plugin) + ")" };

    float value = 0.0f;

    if (isSwitch (*parameter))
    {
        const auto asSwitch = switchValue (text);

        if (! asSwitch.has_value())
            throw UsageError { name + " is on or off, not \"" + text + "\"" };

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

    if (! library.loadPresetByName (name))
    {
        const auto presets = library.getPresetList();

        if (presets.contains (name))
            throw UsageError { "preset \"" + name + "\" cannot be read" };

        throw UsageError { "unknown preset \"" + name + "\" ("
                           + (presets.isEmpty() ? juce::String ("no presets found under " + library.getPresetsDirectory().getFullPathName())
                                                : "presets: " + presets.joinIntoString (", "))
                           + ")" };
    }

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

struct RenderResult
{
    juce::AudioBuffer<float> samples;
    double seconds = 0.0;
};

// Runs the input and then L samples of silence through the plug-in; the stream comes out L
// samples late, so dropping its first L samples lines it up with the input again.
RenderResult process (juce::AudioPluginInstance& plugin, const SourceAudio& source, int blockSize, bool keepLatency, bool showProgress)
{
    const auto channels = source.samples.getNumChannels();
    const auto inputLength = source.samples.getNumSamples();
    const auto latency = plugin.getLatencySamples();
    const auto streamLength = inputLength + latency;
    juce::AudioBuffer<float> stream (channels, streamLength);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress (showProgress);

    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int offset = 0; offset < streamLength; offset += blockSize)
    {
        const auto size = std::min (blockSize, streamLength - offset);
        const auto fromInput = juce::jlimit (0, size, inputLength - offset);
        block.setSize (channels, size, false, false, true);
        block.clear();

        for (int channel = 0; channel < channels; ++channel)
            if (fromInput > 0)
                block.copyFrom (channel, 0, source.samples, channel, offset, fromInput);

        plugin.processBlock (block, midi);

        for (int channel = 0; channel < channels; ++channel)
            stream.copyFrom (channel, offset, block, channel, 0, size);

        progress.update ((double) (offset + size) / streamLength);
    }

    RenderResult result;
    result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    if (keepLatency)
        result.samples = std::move (stream);
    else
    {
        result.samples.setSize (channels, inputLength);

        for (int channel = 0; channel < channels; ++channel)
            result.samples.copyFrom (channel, 0, stream, channel, latency, inputLength);
    }

    return result;
}

// The whole file is made in memory and then written beside OUT and renamed over it, so a failed
// render leaves neither a half-written file nor a damaged older one.
void writeWav (const juce::File& target, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    juce::MemoryBlock data;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (data, false), sampleRate,
                                                                              (unsigned int) samples.getNumChannels(), bits, {}, 0));

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
            throw RenderFailure { "cannot encode the output as " + juce::String (bits) + "-bit WAV" };
    }

    if (! target.replaceWithData (data.getData(), data.getSize()) || target.getSize() != (juce::int64) data.getSize())
        throw RenderFailure { "cannot write " + target.getFullPathName() };
}

juce::String describe (double seconds, const RenderOptions& options, const SourceAudio& source, const RenderResult& result,
                       const juce::File& output)
{
    const auto peak = [&]
    {
        float level = 0.0f;
        for (int channel = 0; channel < result.samples.getNumChannels(); ++channel)
            level = std::max (level, result.samples.getMagnitude (channel, 0, result.samples.getNumSamples()));
        return level;
    }();

    const auto peakText = peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak, -1000.0f), 1) + " dBFS" : juce::String ("-inf dBFS");
    const auto format = options.bits == 32 ? juce::String ("32-bit float") : juce::String (options.bits) + "-bit";
    const auto speed = result.seconds > 0.0 ? juce::String (seconds / result.seconds, 1) + "x real time" : juce::String ("instant");

    return output.getFileName() + ": " + juce::String (seconds, 2) + " s, " + juce::String (juce::roundToInt (source.sampleRate)) + " Hz, "
           + (source.samples.getNumChannels() == 1 ? "mono" : "stereo") + ", " + format + "; rendered at " + speed + "; peak " + peakText;
}

int runRender (const juce::StringArray& args)
{
    const auto options = parseArguments (args);
    const auto output = fileFromArgument (options.outputPath);

    if (output.isDirectory())
        throw UsageError { output.getFullPathName() + " is a folder; name the output file" };

    if (! output.getParentDirectory().isDirectory())
        throw UsageError { "cannot write " + output.getFullPathName() + ": its folder does not exist" };

    if (options.signal.isEmpty() && isSameFile (fileFromArgument (options.inputPath), output))
        throw UsageError { "the output file is the input file; choose another output name" };

    const auto source = options.signal.isNotEmpty() ? generateSignal (options.signal) : readInput (fileFromArgument (options.inputPath));
    const auto channels = source.samples.getNumChannels();
    auto plugin = preparePlugin (channels, source.sampleRate, options.blockSize);
    applySettings (*plugin, options.settings, channels);

    const auto seconds = source.samples.getNumSamples() / source.sampleRate;
    const auto showProgress = isatty (STDERR_FILENO) != 0 && seconds > progressAfterSeconds;
    const auto result = process (*plugin, source, options.blockSize, options.keepLatency, showProgress);
    plugin->releaseResources();
    plugin.reset();

    writeWav (output, result.samples, source.sampleRate, options.bits);
    std::printf ("%s\n", describe (result.samples.getNumSamples() / source.sampleRate, options, source, result, output).toRawUTF8());
    return 0;
}
} // namespace

juce::String renderUsage()
{
    return "usage: kestrune-host render IN OUT.wav [options]\n"
           "       kestrune-host render --signal KIND OUT.wav [options]\n"
           "Runs IN (WAV or AIFF, mono or stereo) offline through the built plug-in and writes OUT.wav at\n"
           "IN's sample rate, lined up with IN and exactly as long.\n"
           "  --preset NAME        apply a factory or user preset\n"
           "  --set \"Name=value\"   set a parameter by the name a host shows: a number in its unit,\n"
           "                       a choice's text, or on/off (may be repeated)\n"
           "  --seed N             set Seed (0 to 9999)\n"
           "  --block N            block size (default 512)\n"
           "  --bits 16|24|32      output sample format (default 32: 32-bit float)\n"
           "  --keep-latency       write the raw stream: the plug-in's latency first, then all of IN\n"
           "  --signal KIND        instead of IN, 5 s of a generated 48 kHz stereo signal:\n"
           "                       sine:HZ, noise, sweep, impulse or silence\n"
           "Options apply in order, so a later one overrides an earlier one (--preset X --set ...).";
}

int render (const juce::StringArray& args)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::printf ("%s\n", renderUsage().toRawUTF8());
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
