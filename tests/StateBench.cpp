// What restoring a saved state costs, shape by shape, through a built bundle: the time of one
// restore (IComponent::setState, as a host opening a project calls it) and how far the process's
// resident memory grows during it. Each measurement runs in a fresh process, so that nothing one
// restore leaves behind (the framework's string pool, the allocator's cache) counts for the next.
// Run by scripts/bench.sh --state.
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "HostSession.h"
#include "StateShapes.h"

namespace
{
const char* const usage =
    "usage: kestrune-state-bench [--bundle PATH] [--runs N] [--timeout SECONDS] [--sizes KIB,KIB,...] [SHAPE...]\n"
    "  Restores every shape (or the ones named) at 64, 256 and 1024 KiB through the bundle (default: the\n"
    "  one this build made) and prints the fastest time of N runs (default 3) and the largest growth of\n"
    "  resident memory, each run in a fresh process; a run still going after SECONDS (default 900) is\n"
    "  ended and shown as such. Then restores of states of new names one after another, into one\n"
    "  instance and into four.\n"
    "  kestrune-state-bench --list   the shapes\n";

// Ends the process with status 2 from wherever it is called. std::exit does not unwind the stack,
// so a Session or another local object on the way is not destroyed. In a measuring process the
// non-zero status is what makes the parent's runChild stop as well.
[[noreturn]] void fail (const juce::String& message)
{
    std::cerr << "kestrune-state-bench: " << message << "\n";
    std::exit (2);
}

// The kernel's count of this process's resident memory, and its peak since the last reset.
long statusKib (const char* field)
{
    // A matching line looks like "VmRSS:   81234 kB": the prefix test finds it, stol skips the
    // blanks after the field name and stops before the unit, which gives 81234. The caller passes
    // the colon too, so that no longer field name can match.
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stol (line.substr (std::strlen (field)));

    // No line began with the field.
    return -1;
}

// Writing 5 to clear_refs makes Linux set the peak (VmHWM) back to the current resident size. The
// temporary stream is destroyed at the end of the statement, which flushes and closes the file, so
// the reset has been written before the caller goes on.
void resetPeakMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

// One loaded instance of the plug-in, kept for as many restores as the caller makes. A bundle that
// does not load ends the process, so a constructed Session has a plugin.
struct Session
{
    explicit Session (const juce::File& bundle)
    {
        juce::String error;
        plugin = kestrune::host::loadPlugin (bundle, 48000.0, 512, error);

        if (plugin == nullptr)
            fail ("cannot load " + bundle.getFullPathName() + ": " + error);
    }

    double restore (const juce::MemoryBlock& stream)
    {
        // The clock covers only the call into the component. Callers build the stream beforehand,
        // since making a large one would otherwise count as restore time.
        const auto start = std::chrono::steady_clock::now();
        stateshapes::setComponentState (*plugin, stream);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// The reference points into the fixed list of shapes and stays valid for the whole run. An unknown
// name ends the process, so callers need no check.
const stateshapes::Shape& shapeNamed (const juce::String& name)
{
    if (const auto* shape = stateshapes::find (name))
        return *shape;

    fail ("no shape \"" + name + "\" (--list shows them)");
}

// One restore in this process: prints its seconds and the growth of resident memory in KiB.
int measureOne (const juce::File& bundle, const juce::String& shapeName, size_t bytes)
{
    // Declared before the session so that it is destroyed after it: the plug-in needs the
    // framework for its whole life.
    const juce::ScopedJuceInitialiser_GUI framework;
    Session session (bundle);
    // Built before the memory is read, so the stream's own bytes are part of the starting value
    // and not of the growth.
    const auto stream = stateshapes::streamOf (shapeNamed (shapeName), bytes);
    // The peak has to be reset after loading and before the starting value is read. Without the
    // reset, a higher peak from loading the bundle would be counted as growth of the restore.
    resetPeakMemory();
    const auto before = statusKib ("VmRSS:");
    const auto seconds = session.restore (stream);
    // Peak minus start also catches memory that the restore took and gave back. With 80000 KiB
    // before and a peak of 95000 KiB the second number is 15000. measuredCell reads the two
    // numbers back in this order.
    std::printf ("%.6f %ld\n", seconds, statusKib ("VmHWM:") - before);
    return 0;
}

// Restores of `count` states of the shape, each of names the others do not use, one after
// another into `instances` instances in turn: prints each one's seconds.
int measureLater (const juce::File& bundle, const juce::String& shapeName, size_t bytes, int count, int instances)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    // Every instance is loaded before the first restore and stays alive to the end, so what an
    // earlier restore left in the process is still there for the later ones.
    std::vector<std::unique_ptr<Session>> sessions;

    for (int i = 0; i < instances; ++i)
        sessions.push_back (std::make_unique<Session> (bundle));

    for (int i = 0; i < count; ++i)
    {
        // Variants start at 1 and differ for each restore, which gives each its own names in
        // shapes that use the variant. With a count of 4, one instance takes all four states,
        // while four instances take one each.
        const auto stream = stateshapes::streamOf (shapeNamed (shapeName), bytes, i + 1);
        std::printf ("%.6f ", sessions[(size_t) (i % instances)]->restore (stream));
        std::fflush (stdout);
    }

    std::printf ("\n");
    return 0;
}

//==============================================================================
struct Options
{
    juce::File bundle = kestrune::host::builtBundle();
    int runs = 3;
    int timeoutSeconds = 900;
    // In bytes, although --sizes takes KiB: 64 << 10 is 65536.
    std::vector<size_t> sizes { 64 << 10, 256 << 10, 1 << 20 };
    // Empty until parse has run, which then fills in every shape if none was named.
    juce::StringArray shapes;
};

// Runs this program again with the arguments; its output, or nothing when it ran past the time.
std::optional<juce::String> runChild (const Options& options, const juce::StringArray& arguments)
{
    // The bundle must come first and the mode right after it, because main recognises a measuring
    // process by those positions. The full path is passed since main hands it to juce::File as it
    // is, without resolving it against the working directory.
    juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                "--bundle", options.bundle.getFullPathName() };
    command.addArray (arguments);
    juce::ChildProcess child;

    if (! child.start (command, juce::ChildProcess::wantStdOut))
        fail ("cannot start a measuring process");

    // Output is read only after the child has ended, so a child must print little enough to fit in
    // the pipe; the measuring modes print one short line. The largest timeout parse allows, 86400
    // seconds, is 86,400,000 ms and still fits an int.
    if (! child.waitForProcessToFinish (options.timeoutSeconds * 1000))
    {
        child.kill();
        return std::nullopt;
    }

    const auto output = child.readAllProcessOutput();

    // A failed child ends the whole benchmark, unlike one that ran out of time, which only costs
    // its cell or row.
    if (child.getExitCode() != 0)
        fail ("a measuring process failed: " + output.trim());

    return output;
}

juce::String sizeLabel (size_t bytes)
{
    // Whole mebibytes get the larger unit: 1048576 becomes "1 MiB", while 1572864 stays "1536
    // KiB".
    return bytes >= (1 << 20) && bytes % (1 << 20) == 0 ? juce::String (bytes >> 20) + " MiB" : juce::String (bytes >> 10) + " KiB";
}

// Milliseconds below a second, with three figures.
juce::String timeText (double seconds)
{
    if (seconds >= 1.0)
        return juce::String (seconds, 1) + " s";

    const auto milliseconds = seconds * 1000.0;

    // Rounded to a whole number from 100 ms up: 0.2567 s gives "257 ms". A time just below a
    // second can come out as "1000 ms".
    if (milliseconds >= 100.0)
        return juce::String (juce::roundToInt (milliseconds)) + " ms";

    // Two decimals below 10 ms and one above: 0.00456 s gives "4.56 ms" and 0.0123 s gives "12.3
    // ms".
    return juce::String (milliseconds, milliseconds < 10.0 ? 2 : 1) + " ms";
}

juce::String measuredCell (const Options& options, const juce::String& shape, size_t bytes)
{
    // Empty until the first run reports, so that run's time is taken whatever it is. Time and
    // memory are tracked apart and may come from different runs.
    std::optional<double> fastest;
    long largestKib = 0;

    for (int run = 0; run < options.runs; ++run)
    {
        const auto output = runChild (options, { "--cell", shape, juce::String ((juce::int64) bytes) });

        // One run past the limit decides the cell, even if earlier runs finished in time.
        if (! output.has_value())
            return "> " + juce::String (options.timeoutSeconds) + " s";

        std::istringstream fields (output->toStdString());
        double seconds = 0;
        long kib = 0;
        fields >> seconds >> kib;
        fastest = juce::jmin (fastest.value_or (seconds), seconds);
        largestKib = juce::jmax (largestKib, kib);

        // A run of many seconds says enough once.
        if (seconds > 10.0)
            break;
    }

    // parse keeps runs at 1 or more and a timeout has already returned, so there is a time here.
    // Growth starts from 0 and cannot be shown as negative.
    return timeText (*fastest) + " " + juce::String ((double) largestKib / 1024.0, 1) + " MB";
}

void printTable (const Options& options)
{
    std::printf ("Restoring a saved state through %s (IComponent::setState):\n", options.bundle.getFullPathName().toRawUTF8());
    std::printf ("the fastest of %d runs, each in a fresh process, and the largest growth of resident memory.\n\n", options.runs);
    std::printf ("%-38s", "shape");

    for (const auto bytes : options.sizes)
        std::printf ("%22s", sizeLabel (bytes).toRawUTF8());

    std::printf ("\n");

    for (const auto& shape : options.shapes)
    {
        // Flushed before measuring starts, so the shape being worked on is visible during a long
        // run.
        std::printf ("%-38s", shape.toRawUTF8());
        std::fflush (stdout);

        for (const auto bytes : options.sizes)
        {
            std::printf ("%22s", measuredCell (options, shape, bytes).toRawUTF8());
            std::fflush (stdout);
        }

        std::printf ("\n");
    }
}

void printLaterRestores (const Options& options)
{
    // The size, count and shapes here are fixed: of the options only the bundle and the timeout
    // matter. The timeout covers the whole child, meaning the loading of its instances and all
    // four restores.
    constexpr size_t bytes = 256 << 10;
    constexpr int count = 4;
    std::printf ("\nStates of new names, %s each, restored one after another:\n", sizeLabel (bytes).toRawUTF8());

    for (const auto* shape : { "distinct-attribute-names", "distinct-element-names", "record-distinct-names-in-trees" })
    {
        for (const auto instances : { 1, count })
        {
            const auto output = runChild (options, { "--later", shape, juce::String ((juce::int64) bytes), juce::String (count),
                                                     juce::String (instances) });
            juce::String times;

            // The child ends each time with a space and the line with a newline, so splitting at
            // whitespace leaves empty entries that must go before the numbers are read. After a
            // timeout the list is simply empty.
            auto measured = juce::StringArray::fromTokens (output.value_or (juce::String()), false);
            measured.removeEmptyStrings();

            for (const auto& seconds : measured)
                times << timeText (seconds.getDoubleValue()) << "  ";

            std::printf ("%-38s %-14s %s\n", shape, instances == 1 ? "one instance" : "four instances",
                         output.has_value() ? times.trim().toRawUTF8() : ("> " + juce::String (options.timeoutSeconds) + " s").toRawUTF8());
            std::fflush (stdout);
        }
    }
}

int positiveNumber (const juce::String& text, const char* what, int largest)
{
    // At most nine digits are let through, so getIntValue cannot overflow before the range is
    // checked. The empty text needs its own test because containsOnly accepts it. Leading zeros
    // are allowed: "007" is 7.
    if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 9 || text.getIntValue() < 1 || text.getIntValue() > largest)
        fail (juce::String (what) + " must be a whole number from 1 to " + juce::String (largest) + ", not \"" + text + "\"");

    return text.getIntValue();
}

Options parse (const juce::StringArray& arguments)
{
    Options options;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Takes the next argument and moves the loop past it, so it must be called once per
        // option. `argument` still refers to the option itself afterwards.
        const auto value = [&]
        {
            if (i + 1 >= arguments.size())
                fail (argument + " needs a value");

            return arguments[++i];
        };

        if (argument == "--bundle")
            options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (argument == "--runs")
            options.runs = positiveNumber (value(), "--runs", 100);
        else if (argument == "--timeout")
            options.timeoutSeconds = positiveNumber (value(), "--timeout", 86400);
        else if (argument == "--sizes")
        {
            // The given sizes replace the defaults. An empty entry, as in "64,,256", is refused by
            // positiveNumber; the largest entry allowed, 1048576 KiB, is 1 GiB.
            options.sizes.clear();

            for (const auto& kib : juce::StringArray::fromTokens (value(), ",", ""))
                options.sizes.push_back ((size_t) positiveNumber (kib, "--sizes", 1 << 20) << 10);
        }
        else if (argument.startsWith ("-"))
            fail ("unknown option " + argument + "\n" + usage);
        else
            options.shapes.add (shapeNamed (argument).name);
    }

    // Checked once here, before any measuring process is started for it. A bundle is a directory,
    // so a plain file is refused too.
    if (! options.bundle.isDirectory())
        fail ("no bundle at " + options.bundle.getFullPathName());

    if (options.shapes.isEmpty())
        for (const auto& shape : stateshapes::all())
            options.shapes.add (shape.name);

    return options;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // Looked for anywhere among the arguments and before parse, so neither this nor --list needs a
    // bundle to be there.
    if (arguments.contains ("--help"))
    {
        std::cout << usage;
        return 0;
    }

    if (arguments.contains ("--list"))
    {
        for (const auto& shape : stateshapes::all())
            std::cout << shape.name << "\n";

        return 0;
    }

    // The measuring processes: --bundle PATH --cell SHAPE BYTES, --bundle PATH --later SHAPE BYTES COUNT INSTANCES.
    if (arguments.size() >= 5 && arguments[0] == "--bundle" && arguments[2] == "--cell")
        return measureOne (juce::File (arguments[1]), arguments[3], (size_t) arguments[4].getLargeIntValue());

    if (arguments.size() >= 7 && arguments[0] == "--bundle" && arguments[2] == "--later")
        return measureLater (juce::File (arguments[1]), arguments[3], (size_t) arguments[4].getLargeIntValue(),
                             arguments[5].getIntValue(), arguments[6].getIntValue());

    // Only the parent gets this far. It restores nothing itself; both tables come from child
    // processes.
    const auto options = parse (arguments);
    printTable (options);
    printLaterRestores (options);
    return 0;
}
