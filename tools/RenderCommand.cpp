#include "RenderCommand.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "AudioFileInput.h"
#include "AudioFileOutput.h"
#include "FileReplacement.h"
#include "FactoryPresets.h"
#include "HalvanePresetManager.h"
#include "HostSession.h"
#include "MessageText.h"
#include "NameMatch.h"
#include "ParameterHost.h"
#include "ParameterText.h"
#include "PresetReading.h"
#include "RenderArguments.h"
#include "SystemReason.h"
#include "UserPath.h"

#include <dirent.h>

namespace kestrune::host
{
namespace
{
constexpr int usageError = 2;
constexpr int renderFailure = 1;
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

using Setting = RenderPlan::Setting;
using SignalRequest = RenderPlan::Signal;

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

//==============================================================================
void applyParameter (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    if (const auto error = setNamedParameter (plugin, name, text, "render --help"); error.isNotEmpty())
        throw UsageError { error };
}

void applyPreset (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The preset is read into the parameters exactly as the plug-in does; the values then reach the
    // hosted plug-in as host edits. The preset of exactly this name comes before one that differs
    // only in case: where "Tape" and "tape" are both saved, each is reached by its own name.
    ParameterHost mirror;
    HalvanePresetManager library (mirror.apvts, "Halvane Kestrune");
    const auto presets = library.getPresetList();
    const auto index = indexOfTypedName (presets, name);

    if (index < 0)
        throw UsageError { presets.isEmpty() ? "unknown preset " + shownName (name) + "; no presets found under "
                                                   + shownPath (library.getPresetsDirectory().getFullPathName().toStdString())
                                             : unknownName ("preset", name, presets, "render --help") };

    // A file that is no usable preset is refused whole, before any of it reaches the plug-in.
    if (const auto problem = loadCheckedPreset (library, mirror.apvts, presets[index]))
        throw RenderFailure { "preset " + shownName (presets[index]) + " " + *problem };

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
    explicit Source (std::unique_ptr<AudioFileInput> input)
        : file (std::move (input)), channels (file->getNumChannels()), sampleRate ((double) file->getSampleRate()),
          expectedFrames (file->getExpectedFrames())
    {
    }

    explicit Source (SourceAudio signal)
        : generated (std::move (signal)), channels (generated.samples.getNumChannels()), sampleRate (generated.sampleRate),
          expectedFrames (generated.samples.getNumSamples())
    {
    }

    int getNumChannels() const { return channels; }
    double getSampleRate() const { return sampleRate; }
    juce::int64 getExpectedFrames() const { return expectedFrames; }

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

    // Done reading: the input is closed before the output takes its place, so that nothing is
    // ever renamed over a file still open (which a FUSE file system may not survive).
    void close() { file.reset(); }

    // Said on standard error when the file held less audio than its header promised, or more
    // than was read.
    juce::String shortfall (const juce::String& name) const
    {
        return file != nullptr ? file->getShortfall (name) : juce::String();
    }

private:
    std::unique_ptr<AudioFileInput> file;
    SourceAudio generated;
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 expectedFrames = 0;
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

juce::String describe (const OutputTarget& output, const OutputFormat& format, const Source& source, const RenderResult& result)
{
    const auto seconds = (double) result.frames / source.getSampleRate();
    const auto peakText = result.peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (result.peak, -1000.0f), 1) + " dBFS"
                                             : juce::String ("-inf dBFS");
    const auto speed = result.seconds > 0.0 ? juce::String (seconds / result.seconds, 1) + "x real time" : juce::String ("instant");

    return output.named() + ": " + juce::String (seconds, 2) + " s, " + juce::String (juce::roundToInt (source.getSampleRate()))
           + " Hz, " + (source.getNumChannels() == 1 ? "mono" : "stereo") + ", " + format.description + "; rendered at " + speed
           + "; peak " + peakText;
}

void warn (const juce::String& text)
{
    printError ("render", "warning: " + text);
}

int runRender (const RenderPlan& plan)
{
    juce::String error;
    const auto output = checkedOutputTarget (plan.outputPath, error);

    if (! output.has_value())
        throw UsageError { error };

    const auto format = outputFormatFor (*output, plan.bits, error);

    if (! format.has_value())
        throw UsageError { error };

    if (! plan.signal.has_value())
    {
        // IN is read through links only where the kernel follows them, as OUT is written.
        if (const auto reason = linkRefusal (plan.inputPath))
            throw UsageError { "cannot read " + shownPath (plan.inputPath) + ": " + *reason };

        if (nameTheSameFile (plan.inputPath, *output))
            throw UsageError { output->refusal ("it is the input file " + shownWithLink (plan.inputPath) + "; choose another output name") };
    }

    // OUT's name is taken before IN is read: a name the file system refuses is refused now. From
    // here on, whatever ends the render finds OUT's cleanup in place.
    auto file = AudioFileOutput::reserve (*output, error);

    if (file == nullptr)
        throw UsageError { error };

    auto source = [&]
    {
        if (plan.signal.has_value())
            return Source (generateSignal (*plan.signal));

        auto input = AudioFileInput::open (plan.inputPath, error);

        // A message about IN says where it led, where IN is a link.
        if (input == nullptr)
            throw UsageError { error.replace (shownPath (plan.inputPath), shownWithLink (plan.inputPath)) };

        return Source (std::move (input));
    }();
    const auto channels = source.getNumChannels();
    const auto sampleRate = juce::roundToInt (source.getSampleRate());

    // What the container can hold is known from IN's header: a render it cannot hold is refused
    // before any audio is read. (With --keep-latency the plug-in's latency comes on top; the
    // output stops a longer render at the limit, with the same words.)
    if (const auto reason = whyFormatCannotHold (*format, sampleRate, channels, source.getExpectedFrames()))
        throw UsageError { output->refusal (*reason) };

    // Started before the plug-in loads.
    if (! file->start (*format, channels, sampleRate, source.getExpectedFrames(), error))
        throw RenderFailure { error };

    auto plugin = preparePlugin (channels, source.getSampleRate(), plan.blockSize);
    applySettings (*plugin, plan.settings, channels);

    const auto showProgress = isatty (STDERR_FILENO) != 0
                              && (double) source.getExpectedFrames() / source.getSampleRate() > progressAfterSeconds;
    const auto result = process (*plugin, source, *file, plan.blockSize, plan.keepLatency, showProgress);
    plugin->releaseResources();
    plugin.reset();

    const auto shortfall = source.shortfall (shownWithLink (plan.inputPath));
    source.close();

    if (! file->commit (error))
        throw RenderFailure { error };

    if (shortfall.isNotEmpty())
        warn (shortfall);

    if (file->getWarning().isNotEmpty())
        warn (file->getWarning());

    if (file->getClippedSamples() > 0)
        warn (juce::String (file->getClippedSamples()) + " samples beyond full scale were clipped in the " + format->description
              + " output; a 32-bit float WAV keeps them");

    printLine (describe (*output, *format, source, result));
    return 0;
}

//==============================================================================
// The help's lists: every parameter with its range, unit and default, and the presets grouped
// as the plug-in's preset menu groups them.
juce::String parameterLine (const juce::String& name, const juce::String& values, const juce::String& initial)
{
    return "  " + name.paddedRight (' ', 20) + " " + values.paddedRight (' ', 34) + " default " + initial + "\n";
}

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

        text << parameterLine (ranged->getName (256), values, initial);
    }

    // The host's own switch, which every VST3 host shows beside the plug-in's parameters: the
    // plug-in passes IN through, lined up as ever.
    return text + parameterLine ("Bypass", "on or off", "off");
}

// Why a file in the user folder whose name ends in .json (in any case) is not a preset --preset
// loads by the name listed; none for one it loads. Each such file is accounted for in the help.
using FileNames = std::unordered_set<std::string>;

// The names of a folder's regular files (links followed), read once: asking the library whether
// each user preset has a factory file of its name looked the file up by its whole path every time.
FileNames regularFilesIn (const juce::File& folder)
{
    FileNames names;

    if (auto* directory = folder.getFullPathName().isEmpty() ? nullptr : opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = readdir (directory))
        {
            struct stat info {};

            if (entry->d_type == DT_REG || (fstatat (dirfd (directory), entry->d_name, &info, 0) == 0 && S_ISREG (info.st_mode)))
                names.insert (entry->d_name);
        }

        closedir (directory);
    }

    return names;
}

// `knownRegular`: the folder notes the entry as a regular file, which needs no other look.
std::optional<juce::String> whyNotListed (const FileNames& factoryFiles, int folder, const std::string& file, bool knownRegular)
{
    struct stat info {};

    // Looked at as the library looks at it, through links.
    if (! knownRegular && fstatat (folder, file.c_str(), &info, 0) != 0)
        return "it cannot be reached (" + systemReason (errno) + ")";

    if (const auto kind = knownRegular ? std::nullopt : whatIsNotRegular (info))
        return "it is not a regular file but " + *kind;

    if (file.compare (file.size() - 5, 5, ".json") != 0)
        return juce::String ("a preset's file name ends in .json in lower case");

    const auto name = file.substr (0, file.size() - 5);
    const auto text = juce::String::fromUTF8 (name.data(), (int) name.size());

    if (name.empty() || ! isValidUtf8 (name) || HalvanePresetManager::sanitisePresetName (text).toStdString() != file)
        return juce::String ("no name loads it: a name is not empty, is UTF-8, and is stored with / \\ and : as _");

    if (factoryFiles.count (file) != 0)
        return juce::String ("the factory preset of that name is loaded in its place");

    return std::nullopt;
}

// The user folder's files that --preset loads none of, one a line with why, for the help: "" for
// none.
juce::String presetFilesNotListed (const HalvanePresetManager& library)
{
    constexpr int mostShown = 20;
    std::vector<std::pair<juce::String, juce::String>> notListed;
    const auto presetsFolder = library.getPresetsDirectory().getFullPathName();

    // Without a home folder the library has no presets folder, nor does this list (the empty path
    // would make "/User" of it).
    if (presetsFolder.isEmpty())
        return {};

    const auto userFolder = presetsFolder + "/User";
    const auto factoryFiles = regularFilesIn (juce::File (presetsFolder + "/Factory"));

    if (auto* folder = opendir (userFolder.toRawUTF8()))
    {
        while (const auto* entry = readdir (folder))
        {
            const std::string file (entry->d_name);

            if (file.size() < 5 || ! juce::String (file.substr (file.size() - 5)).equalsIgnoreCase (".json"))
                continue;

            if (const auto reason = whyNotListed (factoryFiles, dirfd (folder), file, entry->d_type == DT_REG))
                notListed.emplace_back (shownBytes (file), *reason);
        }

        closedir (folder);
    }

    if (notListed.empty())
        return {};

    std::sort (notListed.begin(), notListed.end());
    juce::String text = "  Not listed, as --preset loads none of them (one a line):\n";

    for (size_t i = 0; i < notListed.size() && i < (size_t) mostShown; ++i)
        text << "    " << notListed[i].first << ": " << notListed[i].second << "\n";

    if (notListed.size() > (size_t) mostShown)
        text << "    and " << juce::String ((int) notListed.size() - mostShown) << " more\n";

    return text;
}

juce::String presetHelp()
{
    ParameterHost mirror;
    HalvanePresetManager library (mirror.apvts, "Halvane Kestrune");
    const auto factory = createFactoryPresets();
    const auto listed = library.getPresetList();
    std::unordered_set<juce::String> inACategory;

    // The text grows in a stream: a juce::String copies itself whole on every append, which made
    // the help take time that grew with the square of the number of user presets.
    juce::MemoryOutputStream text;

    for (const auto& category : factoryPresetCategories)
    {
        juce::StringArray names;

        for (auto index = category.firstPreset; index <= category.lastPreset; ++index)
            if (juce::isPositiveAndBelow (index, (int) factory.size()))
                names.add (factory[(size_t) index].name);

        inACategory.insert (names.begin(), names.end());
        text << "  " << juce::String (category.name) << ": " << names.joinIntoString (", ") << "\n";
    }

    juce::StringArray others;

    for (const auto& name : listed)
        if (inACategory.count (name) == 0)
            others.add (name);

    // One a line: a user's name may hold a comma, a line break or spaces at its ends.
    if (! others.isEmpty())
        text << "  User (one a line, quoted as a shell reads it back):\n";

    for (const auto& name : others)
        text << "    " << listedName (name) << "\n";

    text << presetFilesNotListed (library);
    return text.toUTF8();
}
} // namespace

juce::String renderUsage()
{
    return "usage: kestrune-host render IN OUT.wav [options]\n"
           "       kestrune-host render --signal KIND OUT.wav [options]\n"
           "Runs IN (mono or stereo, 8000 to 768000 Hz) offline through the built plug-in and writes OUT at\n"
           "IN's sample rate, lined up with IN and exactly as long.\n"
           "IN may be " + AudioFileInput::inputFormatsText() + ".\n"
           "OUT may end in " + outputFormatsText() + ", in any case:\n"
           "WAV holds 32-bit float unless --bits says 16 or 24;\n"
           "FLAC and AIFF hold 24-bit unless --bits says 16 (AIFF also takes 32, float). FLAC holds rates\n"
           "up to 655350 Hz and AIFF up to 4 GB of audio: a render OUT cannot hold is refused before it starts.\n"
           "  --preset NAME        apply a factory or user preset (render --help lists them, each as a\n"
           "                       shell reads it back; a name in that form is also read as it is)\n"
           "  --set \"Name=value\"   set a parameter by the name a host shows: a number in its unit, which\n"
           "                       may end in that unit (\"Mix=50%\", \"Crush Rate=8000 Hz\"), a choice's\n"
           "                       text, or on/off (may be repeated; names match in any case)\n"
           "  --seed N             set Seed (a whole number from 0 to 9999)\n"
           "  --block N            block size (default 512)\n"
           "  --bits 16|24|32      output sample format (see above)\n"
           "  --keep-latency       write the raw stream: the plug-in's latency first, then all of IN\n"
           "  --signal KIND        instead of IN, 5 s of a generated 48 kHz stereo signal:\n"
           "                       sine:HZ, noise, sweep, impulse or silence\n"
           "  --help, -h           this text, with every parameter and every preset\n"
           "  --                   ends the options: what follows is IN and OUT, whatever it starts with\n"
           "Options apply in order, so a later one overrides an earlier one (--preset X --set ...).\n"
           "A file that holds less audio than its header claims is rendered as far as it goes, with a\n"
           "warning (a length its header leaves open, as 0xFFFFFFFF, runs to the end of the file);\n"
           "samples beyond full scale in a 16 or 24-bit output are clipped, with a warning.\n"
           "IN and OUT are paths as the shell and the kernel read them (no ~, .. after a link is above\n"
           "its target, /dev/stdout is what standard output is, a link is followed only where the kernel\n"
           "follows it); a replaced OUT keeps its permissions, access list and extended attributes.\n"
           "Every message is one line and names a file by the path given. Every name and path is shown\n"
           "as a shell reads it back: \"Mix\", 'a$b', or $'...' with a line break, a tab or another\n"
           "control character escaped (\\n, \\t, \\x1b), and so a character that would not show as\n"
           "itself (a bidirectional control \\u202e, a zero-width space \\u200b, a no-break space\n"
           "\\u00a0), a byte that is not UTF-8 (\\xff), a backslash and a quote (\\\\, \\'). The plug-in's\n"
           "and the framework's own log lines are shown only when KESTRUNE_HOST_LOG=1.";
}

int render (const std::vector<std::string>& arguments)
{
    const auto read = readRenderArguments (arguments);

    if (read.plan.has_value() && read.plan->help)
    {
        std::printf ("%s\n\nParameters:\n%s\nPresets, by category:\n%s", renderUsage().toRawUTF8(), parameterHelp().toRawUTF8(),
                     presetHelp().toRawUTF8());
        return 0;
    }

    try
    {
        if (! read.plan.has_value())
            throw UsageError { read.error };

        return runRender (*read.plan);
    }
    catch (const UsageError& e)
    {
        printError ("render", e.message);
        return usageError;
    }
    catch (const RenderFailure& e)
    {
        printError ("render", e.message);
        return renderFailure;
    }
}
} // namespace kestrune::host
