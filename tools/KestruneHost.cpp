// kestrune-host: the project's own VST3 host.
//
//   kestrune-host scan   [bundle]                      what a host's scan sees
//   kestrune-host params [bundle]                      the host's parameter list
//   kestrune-host bench  [--seconds S] [--set "Name=text"]...   real-time factors
//   kestrune-host editor [bundle] [--cycles N] [--show-ms M] [--audio] [--screenshot file.png]
//                        [--set "Name=text"]...        opens the editor (needs a display)
//   kestrune-host render IN OUT.wav [options]          renders a file offline (render --help)
//
// Each command takes --help. Errors are one line on standard error with a non-zero status.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "DisplayCheck.h"
#include "EditorCheck.h"
#include "HostLog.h"
#include "HostSession.h"
#include "MessageText.h"
#include "NameMatch.h"
#include "ParameterText.h"
#include "RenderCommand.h"
#include "ScreenCapture.h"
#include "UserPath.h"
#include "VST3Factory.h"

using namespace kestrune::host;

namespace
{
void print (const juce::String& line)
{
    printLine (line);
}

juce::String hexWord (juce::uint32 word)
{
    return "0x" + juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase();
}

// The bundle a command works on: the one given, as the kernel resolves it, or the one this build
// made. Says why in one line when there is none.
std::optional<juce::File> bundleToUse (const std::optional<std::string>& given, const juce::String& command)
{
    if (! given.has_value())
        return builtBundle();

    juce::String error;
    auto bundle = bundleFromArgument (*given, error);

    if (! bundle.has_value())
        printError (command, error);

    return bundle;
}

int scan (const juce::File& bundle)
{
    juce::String error;
    const auto factory = readFactory (bundle, error);

    if (! factory)
    {
        printError ("scan", error);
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
        // A bundle's texts are shown as every name is, in double quotes where they need nothing more.
        print ("class " + juce::String ((int) i) + ": category=" + listedName (c.category) + " name=" + listedName (c.name)
               + " subCategories=" + listedName (c.subCategories) + " vendor=" + listedName (c.vendor) + " version="
               + listedName (c.version) + " sdk=" + listedName (c.sdkVersion) + " cardinality=" + juce::String (c.cardinality)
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
        printError ("params", error);
        return 1;
    }

    print ("latency: " + juce::String (plugin->getLatencySamples()));

    for (auto* parameter : plugin->getParameters())
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        print (juce::String (parameter->getParameterIndex()) + " " + (hosted != nullptr ? hosted->getParameterID() : "?")
               + " " + listedName (parameter->getName (256)) + " = " + parameter->getCurrentValueAsText());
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

// The options of every command are checked before any work starts: an option the command does
// not know, or a value that is missing, not a plain number or out of range, ends the program.
struct OptionError
{
    juce::String message;
};

// The arguments after the program's name, as the bytes they are: paths are used as they are,
// every other argument is text and must be UTF-8.
class CommandLine
{
public:
    CommandLine (int argc, char* argv[])
    {
        for (int i = 1; i < argc; ++i)
            arguments.emplace_back (argv[i]);
    }

    int size() const { return (int) arguments.size(); }
    const std::string& bytes (int index) const { return arguments[(size_t) index]; }
    bool isText (int index) const { return isValidUtf8 (bytes (index)); }

    // The argument as text; one that is not UTF-8 ends the program, as it can name nothing.
    juce::String text (int index) const
    {
        if (! isText (index))
            throw OptionError { shownBytes (bytes (index)) + " is not UTF-8 text; retype it" };

        return juce::String::fromUTF8 (bytes (index).data(), (int) bytes (index).size());
    }

    // A typed word or name as messages show it, in double quotes, whatever its bytes.
    juce::String shown (int index) const
    {
        return isText (index) ? shownName (juce::String::fromUTF8 (bytes (index).data(), (int) bytes (index).size()))
                              : shownBytes (bytes (index));
    }

    // An option as messages show it: as it is where a shell reads it so.
    juce::String shownOption (int index) const { return shownWord (bytes (index)); }

    bool is (int index, const char* word) const { return index < size() && bytes (index) == word; }
    bool startsWithDash (int index) const { return ! bytes (index).empty() && bytes (index).front() == '-'; }

    std::vector<std::string> from (int first) const
    {
        return std::vector<std::string> (arguments.begin() + std::min (first, size()), arguments.end());
    }

private:
    std::vector<std::string> arguments;
};

juce::String optionValue (const CommandLine& args, int& index)
{
    if (index + 1 >= args.size())
        throw OptionError { args.text (index) + " needs a value" };

    return args.text (++index);
}

double numberOption (const CommandLine& args, int& index, double lowest, double highest, bool wholeNumber)
{
    const auto option = args.text (index);
    const auto value = optionValue (args, index);
    const auto number = value.getDoubleValue();

    if (value.isEmpty() || ! value.containsOnly (wholeNumber ? "0123456789" : "0123456789.")
        || value.retainCharacters (".").length() > 1 || number < lowest || number > highest)
    {
        const auto range = juce::String::formatted ("from %g to %g", lowest, highest);
        throw OptionError { option + " takes a " + (wholeNumber ? "whole number " : "number ") + range + ", not " + shownName (value) };
    }

    return number;
}

bool isHelp (const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

juce::String unknownOption (const CommandLine& args, int index, const juce::String& command, const juce::StringArray& options)
{
    const auto lookAlike = args.isText (index) ? lookAlikeOf (args.text (index), options) : juce::String();
    return "unknown option " + args.shownOption (index) + (lookAlike.isNotEmpty() ? "; " + lookAlike : juce::String()) + " (" + command
           + " --help lists the options)";
}

// The arguments after the command: one that starts with "-" is an option, which `readOption`
// takes (moving `index` past its value) or, returning false, does not know; "--" ends the options,
// so that every argument after it is a plain one, as is every argument that starts otherwise.
// Returns the plain arguments' indices.
std::vector<int> readArguments (const CommandLine& args, const juce::String& command, const juce::StringArray& options,
                                const std::function<bool (int& index)>& readOption)
{
    std::vector<int> plain;
    auto endOfOptions = false;

    for (int i = 1; i < args.size(); ++i)
    {
        if (! endOfOptions && args.is (i, "--"))
            endOfOptions = true;
        else if (endOfOptions || ! args.startsWithDash (i))
            plain.push_back (i);
        else if (! readOption (i))
            throw OptionError { unknownOption (args, i, command, options) };
    }

    return plain;
}

// The one bundle a command may be given, if any, among its plain arguments.
std::optional<std::string> bundleArgument (const CommandLine& args, const std::vector<int>& plain)
{
    if (plain.size() > 1)
        throw OptionError { "unexpected argument " + args.shown (plain[1]) + " (the command takes one bundle)" };

    return plain.empty() ? std::nullopt : std::optional<std::string> (args.bytes (plain[0]));
}

juce::String settingOption (const CommandLine& args, int& index)
{
    const auto setting = optionValue (args, index);

    if (! setting.containsChar ('='))
        throw OptionError { "--set takes \"Name=text\", not " + shownName (setting) + equalsSignLookAlike (setting) };

    return setting;
}

struct BenchOptions
{
    double seconds = 30.0;
    juce::StringArray settings;
};

BenchOptions benchOptions (const CommandLine& args)
{
    BenchOptions options;
    const auto plain = readArguments (args, "bench", { "--seconds", "--set", "--help" }, [&] (int& i)
    {
        if (args.is (i, "--seconds"))
            options.seconds = numberOption (args, i, 0.1, 600.0, false);
        else if (args.is (i, "--set"))
            options.settings.add (settingOption (args, i));
        else
            return false;

        return true;
    });

    if (! plain.empty())
        throw OptionError { "unexpected argument " + args.shown (plain[0]) + " (bench takes only options)" };

    return options;
}

// A --set "Name=text" read as render reads it: the name a host shows, in any case; the text a
// number in the parameter's unit, a choice's text or on/off. Returns why it cannot be set, else
// nothing, with the parameter set in `set`.
juce::String applySetting (juce::AudioPluginInstance& plugin, const juce::String& setting, juce::AudioProcessorParameter** set)
{
    return setNamedParameter (plugin, setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                              setting.fromFirstOccurrenceOf ("=", false, false).trim(), "params", set);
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

    // Every setting is read before anything is measured: a name or a text that means nothing ends
    // the command, as it ends render.
    {
        juce::String error;
        auto plugin = loadPlugin (builtBundle(), sampleRate, 512, error);

        if (plugin == nullptr)
        {
            printError ("bench", error);
            return 1;
        }

        juce::StringArray applied;

        for (const auto& setting : settings)
        {
            juce::AudioProcessorParameter* parameter = nullptr;

            if (const auto problem = applySetting (*plugin, setting, &parameter); problem.isNotEmpty())
            {
                printError ("bench", problem);
                return 2;
            }

            applied.add ("  " + parameter->getName (256) + " = " + parameter->getCurrentValueAsText());
        }

        std::printf ("rendering %.1f s of stereo noise at 48 kHz, fastest of %d runs%s\n", seconds, timedRuns,
                     settings.isEmpty() ? "" : ", with:");
        std::fflush (stdout);

        for (const auto& line : applied)
            print (line);
    }

    std::printf ("%6s %14s %14s %16s %12s %16s\n", "block", "baseline x RT", "plug-in x RT", "plug-in ns/smp", "% of a core",
                 "worst call CPU us");

    for (const int blockSize : { 32, 64, 512 })
    {
        juce::String error;
        auto plugin = loadPlugin (builtBundle(), sampleRate, blockSize, error);

        if (plugin == nullptr)
        {
            printError ("bench", error);
            return 1;
        }

        for (const auto& setting : settings)
            applySetting (*plugin, setting, nullptr);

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

// Any X error ends the program, as a GTK host's handler ends a DAW on one (the plug-in's errors
// reach the host's handler): a plug-in that causes one must be seen to, not hidden.
int endOnXError (Display* display, XErrorEvent* event)
{
    char description[256] {};
    XGetErrorText (display, event->error_code, description, (int) sizeof (description) - 1);
    std::fprintf (stderr, "kestrune-host editor: X error %s on request %d, minor %d (a GTK host ends on it, and so does this one)\n",
                  description, (int) event->request_code, (int) event->minor_code);
    std::fflush (stderr);
    std::_Exit (1);
}

// The screenshot is a PNG file that may be written: checked like render's OUT before the editor
// opens, so that a device, a FIFO or a folder is never replaced by a picture.
OutputTarget screenshotOption (const CommandLine& args, int& index)
{
    if (index + 1 >= args.size())
        throw OptionError { "--screenshot needs a value" };

    juce::String error;
    const auto target = checkedOutputTarget (args.bytes (++index), error);

    if (! target.has_value())
        throw OptionError { error };

    if (extensionOf (target->name) != ".png")
    {
        const auto lookAlike = extensionLookAlike (target->name, { ".png" });
        throw OptionError { target->refusal ("the screenshot is a PNG file; name it FILE.png"
                                             + (lookAlike.isNotEmpty() ? "; " + lookAlike : juce::String())) };
    }

    // A new screenshot's name is the file system's to judge, before anything opens.
    if (! checkScreenshotName (*target, error))
        throw OptionError { error };

    return *target;
}

// The editor's options and the bundle, if one is given.
EditorCheckOptions editorOptions (const CommandLine& args, std::optional<std::string>& bundle)
{
    EditorCheckOptions options;
    const auto plain = readArguments (args, "editor", { "--audio", "--cycles", "--show-ms", "--screenshot", "--set", "--help" }, [&] (int& i)
    {
        if (args.is (i, "--audio"))
            options.runAudio = true;
        else if (args.is (i, "--cycles"))
            options.cycles = (int) numberOption (args, i, 1, 1000, true);
        else if (args.is (i, "--show-ms"))
            options.showMilliseconds = (int) numberOption (args, i, 0, 60000, true);
        else if (args.is (i, "--screenshot"))
            options.screenshot = screenshotOption (args, i);
        else if (args.is (i, "--set"))
            options.settings.add (settingOption (args, i));
        else
            return false;

        return true;
    });

    bundle = bundleArgument (args, plain);
    return options;
}

const char* const scanUsage = "usage: kestrune-host scan [bundle]\n"
                              "Shows what a host's scan sees of a VST3 bundle (the one this build made unless given):\n"
                              "the factory's vendor and flags, and each class.";
const char* const paramsUsage = "usage: kestrune-host params [bundle]\n"
                                "Lists the parameters a host sees, with their values after loading.";
const char* const benchUsage = "usage: kestrune-host bench [--seconds S] [--set \"Name=text\"]...\n"
                               "Renders S seconds (0.1 to 600, default 30) of stereo noise through the built plug-in at\n"
                               "32, 64 and 512-sample blocks and prints the real-time factors, beside a plain copy loop.\n"
                               "Each --set gives a parameter a value first, read as render reads it.";
const char* const editorUsage = "usage: kestrune-host editor [bundle] [--cycles N] [--show-ms M] [--audio] [--screenshot FILE.png]\n"
                                "                            [--set \"Name=text\"]...\n"
                                "Opens the plug-in's editor in a window as a host does (needs an X display), N times (1 to\n"
                                "1000, default 1) for M ms each (0 to 60000, default 1500), with --audio while noise runs\n"
                                "through the plug-in, and saves a picture of the last view as FILE.png (an existing FILE.png\n"
                                "must be a regular file; it is replaced only once the picture is complete). Each --set gives\n"
                                "a parameter a value before the first view opens, read as render reads it. Errors, a\n"
                                "display that cannot be opened among them, are one line on standard error.";

void printUsage (FILE* stream)
{
    std::fprintf (stream, "usage: kestrune-host scan|params [bundle]\n"
                          "       kestrune-host editor [bundle] [--cycles N] [--show-ms M] [--audio] [--screenshot FILE.png]\n"
                          "                            [--set \"Name=text\"]...\n"
                          "       kestrune-host bench [--seconds S] [--set \"Name=text\"]...\n"
                          "       %s\n"
                          "Every command takes --help; -- ends a command's options.\n", renderUsage().fromFirstOccurrenceOf ("usage: ", false, false).toRawUTF8());
}

// Why a command line names no known command, in one line.
juce::String commandLineProblem (const CommandLine& args, bool afterEndOfOptions)
{
    if (args.size() == 0)
        return "no command given";

    const auto lookAlike = args.isText (0) ? lookAlikeOf (args.text (0), { "scan", "params", "bench", "editor", "render", "--help" })
                                           : juce::String();
    const auto problem = args.startsWithDash (0) && ! afterEndOfOptions ? "unknown option " + args.shownOption (0)
                                                                        : "unknown command " + args.shown (0);
    return problem + (lookAlike.isNotEmpty() ? "; " + lookAlike : juce::String());
}

// The usage of a command, or none for a command that has no such name.
const char* commandUsage (const juce::String& command)
{
    if (command == "scan") return scanUsage;
    if (command == "params") return paramsUsage;
    if (command == "bench") return benchUsage;
    if (command == "editor") return editorUsage;
    return nullptr;
}
} // namespace

int main (int argc, char* argv[])
{
    std::signal (SIGPIPE, SIG_IGN);

    // Messages name files after the working folder the user is in, whatever it becomes later.
    rememberWorkingFolder();

    // The arguments are kept as the bytes they are: a path need not be UTF-8, and goes to the
    // kernel as it was typed. A "--" before the command ends the (help) options there too.
    const auto firstArgument = argc > 1 && std::string (argv[1]) == "--" ? 2 : 1;
    const CommandLine args (argc - (firstArgument - 1), argv + (firstArgument - 1));

    if (firstArgument == 1 && args.size() > 0 && (isHelp (args.bytes (0)) || args.is (0, "help")))
    {
        printUsage (stdout);
        return 0;
    }

    // A command line without a known command is one line, and one line of what it may be.
    const auto* usage = args.size() > 0 && args.isText (0) ? commandUsage (args.text (0)) : nullptr;

    if (usage == nullptr && ! args.is (0, "render"))
    {
        printError ({}, commandLineProblem (args, firstArgument > 1));
        std::fprintf (stderr, "usage: kestrune-host scan|params|bench|editor|render ... (kestrune-host --help tells more)\n");
        return 2;
    }

    const auto command = args.text (0);

    if (usage != nullptr)
        for (int i = 1; i < args.size() && ! args.is (i, "--"); ++i)
            if (isHelp (args.bytes (i)))
            {
                std::printf ("%s\n", usage);
                return 0;
            }

    std::optional<std::string> bundle;
    BenchOptions benchSettings;
    EditorCheckOptions editorSettings;

    try
    {
        if (command == "scan" || command == "params")
            bundle = bundleArgument (args, readArguments (args, command, { "--help" }, [] (int&) { return false; }));
        else if (command == "bench")
            benchSettings = benchOptions (args);
        else if (command == "editor")
            editorSettings = editorOptions (args, bundle);
    }
    catch (const OptionError& error)
    {
        printError (command, error.message);
        return 2;
    }

    if (command == "editor")
    {
        XInitThreads();
        XSetErrorHandler (endOnXError);

        if (const auto problem = displayProblem(); problem.isNotEmpty())
        {
            printError ("editor", problem);
            return 2;
        }
    }

    // From here on the plug-in and the framework run: their own log lines are not this program's.
    const HostLog log;
    juce::ScopedJuceInitialiser_GUI juce;

    if (command != "render" && command != "bench")
    {
        const auto bundleFile = bundleToUse (bundle, command);

        if (! bundleFile.has_value())
            return 1;

        if (command == "scan")
            return scan (*bundleFile);
        if (command == "params")
            return listParameters (*bundleFile);

        return runEditorCheck (*bundleFile, editorSettings);
    }

    if (command == "bench")
        return bench (benchSettings);

    // Names compare in any case, also beyond ASCII ("Écho" and "écho").
    std::setlocale (LC_CTYPE, "C.UTF-8");
    return render (args.from (1));
}
