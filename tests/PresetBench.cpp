// What listing and reading presets costs (scripts/bench.sh --presets):
// - with 2,000 and 20,000 user presets (or the counts given), the time of the host program's
//   "render --help" and of what the editor asks the plug-in's library for: the preset list, the
//   grouped list and the next preset (each the fastest of three runs);
// - for every preset shape (tests/PresetShapes.cpp) at 64 KiB, 256 KiB and 1 MiB, the largest
//   resident memory of "render --preset" with that preset, beside the same with a plain preset.
// --host PATH measures another build of the host program (an older one, say) in the same way.
#include <juce_audio_processors/juce_audio_processors.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>

#include "PluginProcessor.h"
#include "PresetFunctions.h"
#include "PresetShapes.h"

// Command-line benchmark that prints two tables: times for listing growing numbers of user
// presets, then peak memory for reading differently shaped preset files. Arguments become one
// Options value, which both table printers read. Each printer makes its own temporary Home, which
// points this process's HOME at an empty folder. In-process calls are timed directly, while
// runHost starts the host program with the same HOME and waits for it, so both sides see the same
// presets. Any failed check ends the whole program through fail.
extern char** environ;

namespace
{
const char* const usage =
    "usage: kestrune-preset-bench [--host PATH] [--counts N,N,...] [--runs N]\n"
    "  Lists N user presets (default 2000 and 20000) with the host program's render --help and the\n"
    "  plug-in's library, then reads every preset shape at 64, 256 and 1024 KiB with render --preset\n"
    "  and prints the program's largest resident memory. PATH: the host program (default: this build's).\n";

// Being noreturn, it lets callers such as the value lambda in parse end a branch here without
// returning anything. The exit status is 2, against 0 for a completed benchmark or --help.
[[noreturn]] void fail (const juce::String& message)
{
    std::cerr << "kestrune-preset-bench: " << message << "\n";
    std::exit (2);
}

struct Options
{
    juce::String host = KESTRUNE_HOST_PROGRAM;
    std::vector<int> counts { 2000, 20000 };
    int runs = 3;
};

struct Run
{
    double seconds = 0;
    long peakKilobytes = 0;
    int exitCode = -1;
};

// The host program with these arguments and HOME, its output thrown away.
Run runHost (const Options& options, const juce::StringArray& arguments, const juce::File& home)
{
    // The path goes first because argv[0] is both the program's conventional name and the file
    // posix_spawn opens, which it does without searching PATH.
    std::vector<std::string> texts { options.host.toStdString() };

    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    // The pointers are taken only once texts is full. Growing the vector moves its strings, and a
    // short string keeps its characters inside itself, so earlier pointers would dangle.
    std::vector<char*> argv;

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    // The new HOME goes in first and the inherited one is left out, so the child sees exactly one.
    // With two entries, which of them counts would depend on the reader.
    std::vector<std::string> environment { "HOME=" + home.getFullPathName().toStdString() };

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::string (*variable).rfind ("HOME=", 0) != 0)
            environment.emplace_back (*variable);

    std::vector<char*> envp;

    for (auto& text : environment)
        envp.push_back (text.data());

    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Descriptors 1 and 2 are opened on /dev/null in the child only, so this process's own table
    // still prints. The mode of 0 has no effect, since no file is created.
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;

    if (posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        fail ("cannot start " + options.host);

    posix_spawn_file_actions_destroy (&actions);
    int status = 0;
    struct rusage resources {};
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest over all children so far, so one big run would hide every smaller one after it.
    wait4 (child, &status, 0, &resources);

    Run run;
    // Taken after the wait, so the time covers starting the process, its work and its exit.
    run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = resources.ru_maxrss;
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return run;
}

// Keeps the minimum, since other activity on the machine can only add time. It needs at least one
// run, which parse ensures; with none it would return the largest double.
double fastest (int runs, const std::function<double()>& measure)
{
    auto best = std::numeric_limits<double>::max();

    for (int run = 0; run < runs; ++run)
        best = std::min (best, measure());

    return best;
}

double secondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Picks unit and decimals by size: 1.5 gives "1.50 s", 0.25 gives "250.0 ms" and 0.0042 gives
// "4.20 ms".
juce::String timeText (double seconds)
{
    return seconds >= 1.0 ? juce::String (seconds, 2) + " s" : juce::String (seconds * 1000.0, seconds < 0.01 ? 2 : 1) + " ms";
}

// A fresh home with the factory presets (as the plug-in writes them) and no user presets yet.
struct Home
{
    Home()
    {
        folder.createDirectory();
        // Must come before the processor is built, so that whatever it looks up through HOME lands
        // in the temporary folder. The change affects the whole process and is not undone by the
        // destructor.
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<KestruneAudioProcessor>();
        userFolder().createDirectory();
    }

    ~Home()
    {
        // The processor goes first, so it is no longer alive when its files are deleted.
        processor.reset();
        folder.deleteRecursively();
    }

    juce::File userFolder() const { return folder.getChildFile ("Library/Halvane Kestrune/Presets/User"); }

    juce::File folder = juce::File::createTempFile ("kestrune-preset-bench");
    std::unique_ptr<KestruneAudioProcessor> processor;
};

void printListing (const Options& options)
{
    std::printf ("Listing user presets (the fastest of %d runs):\n", options.runs);
    std::printf ("%-14s%18s%18s%18s%18s\n", "user presets", "render --help", "preset list", "grouped list", "next preset");

    const Home home;
    auto& library = home.processor->presetLibrary;
    auto written = 0;

    // Counts arrive sorted, so the folder only grows and each round adds just the difference:
    // after 2000, a count of 20000 writes 18000 more, starting at 2000. A repeated count writes
    // nothing and is measured again.
    for (const auto count : options.counts)
    {
        if (count > written && ! presetshapes::writeManyPresets (home.userFolder().getFullPathName().toStdString(), written, count - written))
            fail ("cannot write the presets");

        written = std::max (written, count);
        const auto help = fastest (options.runs, [&] { return runHost (options, { "render", "--help" }, home.folder).seconds; });
        const auto list = fastest (options.runs, [&] { return secondsOf ([&] { presetfunctions::getPresetList (library); }); });
        const auto grouped = fastest (options.runs, [&]
        {
            return secondsOf ([&] { presetfunctions::getPresetListGrouped (library, home.processor->presetCategories); });
        });
        const auto next = fastest (options.runs, [&] { return secondsOf ([&] { presetfunctions::selectNextPreset (library); }); });

        std::printf ("%-14d%18s%18s%18s%18s\n", written, timeText (help).toRawUTF8(), timeText (list).toRawUTF8(),
                     timeText (grouped).toRawUTF8(), timeText (next).toRawUTF8());
        std::fflush (stdout);
    }
}

void printShapes (const Options& options)
{
    const std::vector<size_t> sizes { 64 << 10, 256 << 10, 1 << 20 };
    std::printf ("\nReading a preset through render --preset: the program's largest resident memory\n");
    std::printf ("(and its growth over a plain preset's), the largest of %d runs.\n", options.runs);
    std::printf ("%-26s", "shape");

    for (const auto bytes : sizes)
        std::printf ("%22s", (juce::String ((int) (bytes >> 10)) + " KiB").toRawUTF8());

    std::printf ("\n");

    const Home home;
    const auto file = home.userFolder().getChildFile ("Shape.json");
    const auto output = home.folder.getChildFile ("out.wav").getFullPathName();
    const juce::StringArray arguments { "render", "--signal", "impulse", output, "--preset", "Shape" };

    // Every text replaces the same file, so the arguments stay fixed and no earlier shape remains
    // beside the one measured. Unlike the times, the largest run is kept.
    const auto peakWith = [&] (const std::string& text)
    {
        if (! file.replaceWithData (text.data(), text.size()))
            fail ("cannot write " + file.getFullPathName());

        long peak = 0;

        for (int run = 0; run < options.runs; ++run)
            peak = std::max (peak, runHost (options, arguments, home.folder).peakKilobytes);

        return peak;
    };

    const auto plain = peakWith (R"({"parameters": {"MIX": 0.5}, "version": "1.17.1"})");
    std::printf ("%-26s%22s\n", "plain preset", (juce::String ((double) plain / 1024.0, 1) + " MB").toRawUTF8());

    for (const auto& shape : presetshapes::all())
    {
        std::printf ("%-26s", shape.name);

        for (const auto bytes : sizes)
        {
            const auto peak = peakWith (presetshapes::textOf (shape, bytes));
            // Growth against the plain preset, in MB: a peak of 61440 over a plain 51200 prints as
            // "60.0 MB (+10.0)". Negative growth brings its own minus sign.
            const auto growth = (double) (peak - plain) / 1024.0;
            std::printf ("%22s", (juce::String ((double) peak / 1024.0, 1) + " MB (" + (growth >= 0.0 ? "+" : "")
                                  + juce::String (growth, 1) + ")").toRawUTF8());
            // Each cell needs several process runs, so it is shown as soon as it is ready.
            std::fflush (stdout);
        }

        std::printf ("\n");
    }
}

// Digits only, so signs, spaces and decimals are refused. The limit of nine digits is tested
// before getIntValue, keeping the number at or below 999999999, which fits an int.
int positiveNumber (const juce::String& text, const char* what, int largest)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 9 || text.getIntValue() < 1 || text.getIntValue() > largest)
        fail (juce::String (what) + " takes a whole number from 1 to " + juce::String (largest) + ", not \"" + text + "\"");

    return text.getIntValue();
}

Options parse (const juce::StringArray& arguments)
{
    Options options;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Steps i onto the value, so the loop's own increment then passes it: for "--runs 5" at
        // index 0, i becomes 1 here and 2 on the next round.
        const auto value = [&]
        {
            if (i + 1 >= arguments.size())
                fail (argument + " needs a value");

            return arguments[++i];
        };

        // A relative path is resolved against the current directory, and an absolute one is kept
        // as it is.
        if (argument == "--host")
            options.host = juce::File::getCurrentWorkingDirectory().getChildFile (value()).getFullPathName();
        else if (argument == "--runs")
            options.runs = positiveNumber (value(), "--runs", 100);
        else if (argument == "--counts")
        {
            // A given list replaces the defaults instead of adding to them.
            options.counts.clear();

            for (const auto& count : juce::StringArray::fromTokens (value(), ",", ""))
                options.counts.push_back (positiveNumber (count, "--counts", 1000000));

            // printListing only ever adds presets, so its counts must ascend.
            std::sort (options.counts.begin(), options.counts.end());
        }
        else
            fail ("unknown argument " + argument + "\n" + usage);
    }

    if (! juce::File (options.host).existsAsFile())
        fail ("no host program at " + options.host);

    return options;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.contains ("--help"))
    {
        std::cout << usage;
        return 0;
    }

    const auto options = parse (arguments);
    const juce::ScopedJuceInitialiser_GUI framework;
    // The library's log lines are not the table's.
    juce::Logger::setCurrentLogger (nullptr);
    // An empty logger is needed because JUCE sends messages to its default debug output when no
    // logger is set.
    struct Quiet : juce::Logger { void logMessage (const juce::String&) override {} } quiet;
    juce::Logger::setCurrentLogger (&quiet);

    std::printf ("Host program: %s\n\n", options.host.toRawUTF8());
    printListing (options);
    printShapes (options);
    // JUCE keeps only a raw pointer, so quiet must be unset before it is destroyed at the end of
    // main.
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
