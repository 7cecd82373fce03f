// kestrune-host: the project's own VST3 host.
//
//   kestrune-host scan   [bundle]                      what a host's scan sees
//   kestrune-host params [bundle]                      the host's parameter list
//   kestrune-host bench  [--seconds S] [--set "Name=text"]...   real-time factors
//   kestrune-host editor [bundle] [--cycles N] [--show-ms M] [--audio] [--screenshot file.png]
//                                                      opens the editor (needs a display)
//   kestrune-host render IN OUT.wav [options]          renders a file offline (render --help)

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <clocale>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <limits>

#include "EditorCheck.h"
#include "HostSession.h"
#include "RenderCommand.h"
#include "VST3Factory.h"

using namespace kestrune::host;

namespace
{
juce::File bundleArgument (const juce::StringArray& args, int index)
{
    return args.size() > index && ! args[index].startsWith ("--") ? juce::File (args[index]) : builtBundle();
}

void print (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
}

juce::String hexWord (juce::uint32 word)
{
    return "0x" + juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase();
}

int scan (const juce::File& bundle)
{
    juce::String error;
    const auto factory = readFactory (bundle, error);

    if (! factory)
    {
        print ("error: " + error);
        return 1;
    }

    print ("vendor: " + factory->vendor);
    print ("url: " + factory->url);
    print ("email: " + factory->email);
    print ("flags: " + juce::String (factory->flags));
    print (juce::String ("entry points: GetPluginFactory") + (factory->exportsModuleEntry ? " ModuleEntry" : "")
           + (factory->exportsModuleExit ? " ModuleExit" : ""));

    for (size_t i = 0; i < factory->classes.size(); ++i)
    {
        const auto& c = factory->classes[i];
        print ("class " + juce::String ((int) i) + ": category=\"" + c.category + "\" name=\"" + c.name
               + "\" subCategories=\"" + c.subCategories + "\" vendor=\"" + c.vendor + "\" version=\"" + c.version
               + "\" sdk=\"" + c.sdkVersion + "\" cardinality=" + juce::String (c.cardinality)
               + " flags=" + juce::String (c.classFlags) + " id=" + hexWord (c.idWords[0]) + ","
               + hexWord (c.idWords[1]) + "," + hexWord (c.idWords[2]) + "," + hexWord (c.idWords[3]));

        if (c.compatibilityJson.isNotEmpty())
            print ("class " + juce::String ((int) i) + " compatibility: " + c.compatibilityJson.trim());
    }

    return 0;
}

int listParameters (const juce::File& bundle)
{
    juce::String error;
    auto plugin = loadPlugin (bundle, 48000.0, 512, error);

    if (plugin == nullptr)
    {
        print ("error: " + error);
        return 1;
    }

    print ("latency: " + juce::String (plugin->getLatencySamples()));

    for (auto* parameter : plugin->getParameters())
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        print (juce::String (parameter->getParameterIndex()) + " " + (hosted != nullptr ? hosted->getParameterID() : "?")
               + " \"" + parameter->getName (256) + "\" = " + parameter->getCurrentValueAsText());
    }

    return 0;
}

// The CPU time this thread has used: unlike wall-clock time it leaves out the time the thread
// spent preempted, so a busy machine does not inflate the slowest call.
juce::int64 threadCpuNanoseconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
}

// The options of bench and editor are checked before any work starts: an option the command does
// not know, or a value that is missing, not a plain number or out of range, ends the program.
struct OptionError
{
    juce::String message;
};

juce::String optionValue (const juce::StringArray& args, int& index)
{
    if (index + 1 >= args.size())
        throw OptionError { args[index] + " needs a value" };

    return args[++index];
}

double numberOption (const juce::StringArray& args, int& index, double lowest, double highest, bool wholeNumber)
{
    const auto option = args[index];
    const auto value = optionValue (args, index);
    const auto number = value.getDoubleValue();

    if (value.isEmpty() || ! value.containsOnly (wholeNumber ? "0123456789" : "0123456789.")
        || value.retainCharacters (".").length() > 1 || number < lowest || number > highest)
    {
        const auto range = juce::String::formatted ("from %g to %g", lowest, highest);
        throw OptionError { option + " takes a " + (wholeNumber ? "whole number " : "number ") + range + ", not \""
                            + value + "\"" };
    }

    return number;
}

struct BenchOptions
{
    double seconds = 30.0;
    juce::StringArray settings;
};

BenchOptions benchOptions (const juce::StringArray& args)
{
    BenchOptions options;

    for (int i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--seconds")
            options.seconds = numberOption (args, i, 0.1, 600.0, false);
        else if (args[i] == "--set")
            options.settings.add (optionValue (args, i));
        else
            throw OptionError { "unknown option " + args[i] };
    }

    return options;
}

// Renders the same noise through a plain copy loop and through the plug-in, so the plug-in's own
// cost can be read off next to the host's.
int bench (const BenchOptions& options)
{
    constexpr double sampleRate = 48000.0;
    constexpr int timedRuns = 5;
    const auto seconds = options.seconds;
    const auto& settings = options.settings;

    const auto totalSamples = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> input (2, totalSamples);
    juce::Random noise (1);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < totalSamples; ++i)
            input.setSample (channel, i, noise.nextFloat() * 2.0f - 1.0f);

    std::printf ("rendering %.1f s of stereo noise at 48 kHz, fastest of %d runs%s\n", seconds, timedRuns,
                 settings.isEmpty() ? "" : ", with:");
    for (const auto& setting : settings)
        print ("  " + setting);

    std::printf ("%6s %14s %14s %16s %12s %16s\n", "block", "baseline x RT", "plug-in x RT", "plug-in ns/smp", "% of a core",
                 "worst call CPU us");

    for (const int blockSize : { 32, 64, 512 })
    {
        juce::String error;
        auto plugin = loadPlugin (builtBundle(), sampleRate, blockSize, error);

        if (plugin == nullptr)
        {
            print ("error: " + error);
            return 1;
        }

        for (const auto& setting : settings)
            if (! setParameterText (*plugin, setting.upToFirstOccurrenceOf ("=", false, false),
                                    setting.fromFirstOccurrenceOf ("=", false, false)))
                print ("warning: no parameter for " + setting);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        // The slowest single call in CPU time after the first 100 ms (which touch every buffer for
        // the first time): a block holding a GSM frame boundary costs more than its neighbours.
        // It is taken in a run of its own: reading a thread's CPU clock is a system call that
        // costs about a microsecond or more, twice per call, which the cost per sample must not
        // include.
        juce::int64 worstCallNanoseconds = 0;
        const auto warmUpSamples = (int) (0.1 * sampleRate);
        enum class Run { copyOnly, throughPlugin, pluginTimedPerCall };

        auto render = [&] (Run run)
        {
            const auto start = juce::Time::getHighResolutionTicks();

            for (int offset = 0; offset + blockSize <= totalSamples; offset += blockSize)
            {
                for (int channel = 0; channel < 2; ++channel)
                    block.copyFrom (channel, 0, input, channel, offset, blockSize);

                if (run == Run::throughPlugin)
                {
                    plugin->processBlock (block, midi);
                }
                else if (run == Run::pluginTimedPerCall)
                {
                    const auto callStart = threadCpuNanoseconds();
                    plugin->processBlock (block, midi);
                    const auto callNanoseconds = threadCpuNanoseconds() - callStart;

                    if (offset >= warmUpSamples)
                        worstCallNanoseconds = std::max (worstCallNanoseconds, callNanoseconds);
                }

                for (int channel = 0; channel < 2; ++channel)
                    input.copyFrom (channel, offset, block, channel, 0, blockSize);
            }

            return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        };

        // The copy loop writes its output back into the input, which leaves it unchanged; the
        // plug-in's output must not feed the next run, so each plug-in run renders a copy. The
        // fastest of a few runs counts: a busy machine only ever makes a run slower.
        const auto pristine = input;
        auto baselineSeconds = std::numeric_limits<double>::max();
        auto pluginSeconds = std::numeric_limits<double>::max();

        for (int run = 0; run < timedRuns; ++run)
        {
            baselineSeconds = std::min (baselineSeconds, render (Run::copyOnly));
            pluginSeconds = std::min (pluginSeconds, render (Run::throughPlugin));
            input = pristine;
        }

        render (Run::pluginTimedPerCall);
        input = pristine;

        const auto ownSeconds = std::max (0.0, pluginSeconds - baselineSeconds);
        std::printf ("%6d %14.0f %14.0f %16.2f %12.4f %16.1f\n", blockSize, seconds / baselineSeconds,
                     seconds / pluginSeconds, 1e9 * ownSeconds / totalSamples, 100.0 * ownSeconds / seconds,
                     1.0e-3 * (double) worstCallNanoseconds);
        plugin->releaseResources();
    }

    return 0;
}

int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

constexpr int displayAttempts = 20;
constexpr int displayRetryMilliseconds = 100;

// Why the editor cannot be shown here, or nothing when an X display answers. Asked before the
// framework starts: without a display its window code would crash instead of saying so.
juce::String displayProblem()
{
    const auto* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        return "no display to open the editor on (DISPLAY is not set; try xvfb-run)";

    // A busy X server may turn a connection away for a moment (its queue of new connections is
    // full while other clients open their windows), so one failure is not yet an answer.
    auto* display = XOpenDisplay (nullptr);

    for (int attempt = 1; display == nullptr && attempt < displayAttempts; ++attempt)
    {
        juce::Thread::sleep (displayRetryMilliseconds);
        display = XOpenDisplay (nullptr);
    }

    if (display == nullptr)
        return "cannot open the display \"" + juce::String::fromUTF8 (name) + "\" (is an X server running there?)";

    XCloseDisplay (display);
    return {};
}

EditorCheckOptions editorOptions (const juce::StringArray& args)
{
    EditorCheckOptions options;

    // The bundle, if given, comes first.
    for (int i = args.size() > 1 && ! args[1].startsWith ("--") ? 2 : 1; i < args.size(); ++i)
    {
        if (args[i] == "--audio")
            options.runAudio = true;
        else if (args[i] == "--cycles")
            options.cycles = (int) numberOption (args, i, 1, 1000, true);
        else if (args[i] == "--show-ms")
            options.showMilliseconds = (int) numberOption (args, i, 0, 60000, true);
        else if (args[i] == "--screenshot")
            options.screenshot = juce::File::getCurrentWorkingDirectory().getChildFile (optionValue (args, i));
        else
            throw OptionError { "unknown option " + args[i] };
    }

    return options;
}

void printUsage (FILE* stream)
{
    std::fprintf (stream, "usage: kestrune-host scan|params [bundle]\n"
                          "       kestrune-host editor [bundle] [--cycles N] [--show-ms M] [--audio] [--screenshot file.png]\n"
                          "       kestrune-host bench [--seconds S] [--set \"Name=text\"]...\n"
                          "       %s\n", renderUsage().fromFirstOccurrenceOf ("usage: ", false, false).toRawUTF8());
}
} // namespace

int main (int argc, char* argv[])
{
    std::signal (SIGPIPE, SIG_IGN);
    juce::StringArray args;

    // The command line is UTF-8 (file, preset and parameter names may hold any letter); bytes
    // that are not would name something else once decoded, so they are refused.
    for (int i = 1; i < argc; ++i)
    {
        if (! juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
        {
            std::fprintf (stderr, "kestrune-host: argument %d is not valid UTF-8\n", i);
            return 2;
        }

        args.add (juce::String::fromUTF8 (argv[i]));
    }

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        printUsage (args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }

    const auto command = args[0];
    BenchOptions benchSettings;
    EditorCheckOptions editorSettings;

    try
    {
        if (command == "bench")
            benchSettings = benchOptions (args);
        else if (command == "editor")
            editorSettings = editorOptions (args);
    }
    catch (const OptionError& error)
    {
        std::fprintf (stderr, "kestrune-host %s: %s\n", command.toRawUTF8(), error.message.toRawUTF8());
        return 2;
    }

    if (command == "editor")
    {
        XInitThreads();
        XSetErrorHandler (ignoreXErrors);

        if (const auto problem = displayProblem(); problem.isNotEmpty())
        {
            std::fprintf (stderr, "kestrune-host editor: %s\n", problem.toRawUTF8());
            return 2;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;

    if (command == "scan")
        return scan (bundleArgument (args, 1));
    if (command == "params")
        return listParameters (bundleArgument (args, 1));
    if (command == "bench")
        return bench (benchSettings);
    if (command == "editor")
        return runEditorCheck (bundleArgument (args, 1), editorSettings);
    if (command == "render")
    {
        // Names compare in any case, also beyond ASCII ("Écho" and "écho").
        std::setlocale (LC_CTYPE, "C.UTF-8");
        return render (args);
    }

    std::fprintf (stderr, "kestrune-host: unknown command \"%s\"\n", command.toRawUTF8());
    printUsage (stderr);
    return 2;
}
