#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <map>
#include <set>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HostProgram.h"
#include "ProcessTree.h"
#include "ScreenCapture.h"

// The editor's browser runs in helper processes (the framework's helper and WebKit's web and
// network processes) that must live and die with the host that opened the view: run under
// xvfb-run, through the built bundle, the way a user and a DAW use it.
namespace
{
using processtree::Process;

constexpr double generousSeconds = 180.0;

// A host's own folders: its home, its temporary folder (where the browser's helper program is
// written), and a working folder. Nothing is left in the temporary folder once a host has ended.
struct HostFolders
{
    HostFolders()
    {
        EXPECT_TRUE (root.createDirectory());
        EXPECT_TRUE (home().createDirectory() && temporary().createDirectory() && work().createDirectory());
    }

    ~HostFolders() { root.deleteRecursively(); }

    juce::File home() const { return root.getChildFile ("home"); }
    juce::File temporary() const { return root.getChildFile ("tmp"); }
    juce::File work() const { return root.getChildFile ("work"); }

    ProgramLimits limits (std::function<void (int)> whileRunning) const
    {
        ProgramLimits limits;
        limits.seconds = generousSeconds;
        limits.whileRunning = std::move (whileRunning);
        limits.environment = { { "HOME", home().getFullPathName() }, { "TMPDIR", temporary().getFullPathName() } };
        return limits;
    }

    // Hidden files included.
    juce::StringArray leftInTemporary() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (temporary(), false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        return names;
    }

    juce::File root = juce::File::createTempFile ("kestrune-editor-lifetime");
};

bool waitUntil (const std::function<bool()>& done, double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return true;
}

std::vector<Process> running (const std::vector<Process>& processes)
{
    std::vector<Process> alive;

    for (const auto& process : processes)
        if (processtree::isRunning (process))
            alive.push_back (process);

    return alive;
}

std::string described (const std::vector<Process>& processes)
{
    std::string text;

    for (const auto& process : processes)
        text += " " + std::to_string (process.pid) + " (" + process.name + ")";

    return text.empty() ? " none" : text;
}

bool hasEnded (int host)
{
    return ! processtree::isRunning (processtree::processOf (host));
}

// WebKit's web process shows the page: once it runs, the view is open with its page.
std::optional<std::vector<Process>> processesOfAnOpenView (int host)
{
    std::vector<Process> processes;
    const auto open = waitUntil ([&]
    {
        processes = processtree::descendantsOf (host);
        return hasEnded (host)
               || std::any_of (processes.begin(), processes.end(), [] (const Process& p) { return p.name.rfind ("WebKitWebProc", 0) == 0; });
    }, 90.0);

    if (! open || hasEnded (host))
        return std::nullopt;

    // The page settles in a moment more.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    return processtree::descendantsOf (host);
}

// The helper the host started, with WebKit's processes under it.
Process helperOf (int host)
{
    for (const auto& child : processtree::descendantsOf (host))
        if (processtree::isRunning (child) && processtree::commandLineOf (child.pid).find ("juce_gtkWebkitMain") != std::string::npos)
            return child;

    return {};
}

// Whether a picture written by the editor command shows the page.
bool showsAPage (const juce::File& png)
{
    return kestrune::host::showsAPage (juce::ImageFileFormat::loadFrom (png));
}

// The share of one core a process used over a while.
double cpuShareOver (int process, std::chrono::milliseconds period)
{
    const auto before = processtree::cpuSecondsOf (process);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::this_thread::sleep_for (period);
    return (processtree::cpuSecondsOf (process) - before) / ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
}

// A helper other than the one given shows the page.
bool replacedHelper (int host, const Process& previous, double seconds)
{
    return waitUntil ([&] { return helperOf (host).pid != 0 && helperOf (host).pid != previous.pid; }, seconds)
           && processesOfAnOpenView (host).has_value();
}

// A host closes its view and ends within a second of SIGTERM (it takes about 0.1 s); sanitized, its
// exit checks all it allocated, which on a loaded machine takes about half of that second already.
#if defined(__SANITIZE_ADDRESS__)
constexpr double mostSecondsToCloseAndEnd = 5.0;
#else
constexpr double mostSecondsToCloseAndEnd = 1.0;
#endif

// How long the host takes to close its view and end once asked to by SIGTERM.
double secondsToEndAfterSigterm (int host)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    kill (host, SIGTERM);
    waitUntil ([host] { return hasEnded (host); }, 60.0);
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

// Every file and folder under a folder, by its path there.
std::set<juce::String> everythingUnder (const juce::File& folder)
{
    std::set<juce::String> paths;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        paths.insert (entry.getFile().getRelativePathFrom (folder));

    return paths;
}

const char* nameOf (int signal)
{
    switch (signal)
    {
        case SIGKILL: return "SIGKILL";
        case SIGABRT: return "SIGABRT";
        case SIGSEGV: return "SIGSEGV";
        case SIGTERM: return "SIGTERM";
        case SIGINT:  return "SIGINT";
        case SIGHUP:  return "SIGHUP";
        default:      return "?";
    }
}

// The signals that end a host with the view open. AddressSanitizer takes SIGSEGV itself and
// reports it as a fault of the program, which is what a sanitized test run must fail on; there the
// other ways of dying stand for it.
std::vector<int> endingSignals()
{
   #if defined(__SANITIZE_ADDRESS__)
    return { SIGKILL, SIGABRT, SIGTERM, SIGINT, SIGHUP };
   #else
    return { SIGKILL, SIGABRT, SIGSEGV, SIGTERM, SIGINT, SIGHUP };
   #endif
}
} // namespace

// However the host ends while the view is open, nothing it started outlives it by more than 2 s,
// and nothing it wrote is left in the temporary folder. SIGKILL, SIGABRT and SIGSEGV end the host
// at once (as a crash of a DAW does); SIGTERM, SIGINT and SIGHUP make the editor command close the
// view, say so in one line and end by the same signal.
TEST (HostEditorLifetime, AHostThatEndsWithTheViewOpenLeavesNothingBehind)
{
    for (const auto signal : endingSignals())
    {
        SCOPED_TRACE (nameOf (signal));
        const HostFolders folders;
        std::vector<Process> started, survivors;
        bool opened = false, ended = false;

        const auto run = runHostProgram ({ "editor", "--show-ms", "60000", "--screenshot", "view.png" }, folders.work(), folders.limits ([&] (int host)
        {
            const auto processes = processesOfAnOpenView (host);

            if (! processes.has_value())
                return;

            opened = true;
            started = *processes;
            kill (host, signal);
            ended = waitUntil ([host] { return hasEnded (host); }, 30.0);
            waitUntil ([&] { return running (started).empty(); }, 2.0);
            survivors = running (started);
        }));

        ASSERT_TRUE (opened) << run.output;
        EXPECT_TRUE (ended) << run.output;
        EXPECT_GE (started.size(), 3u) << described (started);
        EXPECT_TRUE (survivors.empty()) << "still running 2 s after the host:" << described (survivors);
        EXPECT_EQ (run.exitCode, 128 + signal) << run.output;
        EXPECT_EQ (folders.leftInTemporary(), juce::StringArray()) << run.output;
        // Neither the picture nor its unfinished temporary file.
        EXPECT_EQ (folders.work().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP)
        {
            EXPECT_EQ (run.standardError, "kestrune-host editor: stopped by " + juce::String (nameOf (signal)) + "; the view was closed and "
                                              + folders.work().getChildFile ("view.png").getFullPathName().quoted() + " was not written\n");
        }

        for (const auto& process : survivors)
            kill (process.pid, SIGKILL);
    }
}

// A helper that dies while the view is open (a crash, the out-of-memory killer) costs the host
// nothing: no thread of it spins, the page comes back in a new helper, and the host still closes
// its view at once.
TEST (HostEditorLifetime, AHelperThatDiesCostsTheHostNothing)
{
    const HostFolders folders;
    bool opened = false, replaced = false;
    double hostCpuShare = 0.0, closingSeconds = 0.0;
    std::vector<Process> started;

    const auto run = runHostProgram ({ "editor", "--show-ms", "60000" }, folders.work(), folders.limits ([&] (int host)
    {
        if (! processesOfAnOpenView (host).has_value())
            return;

        opened = true;
        const auto helper = helperOf (host);
        kill (helper.pid, SIGKILL);

        // The 5 s after the death, in which the host also starts the new helper.
        hostCpuShare = cpuShareOver (host, std::chrono::seconds (5));
        replaced = replacedHelper (host, helper, 30.0);
        started = processtree::descendantsOf (host);
        closingSeconds = secondsToEndAfterSigterm (host);
    }));

    ASSERT_TRUE (opened) << run.output;
    std::cout << "after the helper died: the host used " << juce::String (100.0 * hostCpuShare, 1) << " % of a core in the 5 s after,"
              << " and closed its view and ended " << juce::String (closingSeconds, 2) << " s after SIGTERM" << std::endl;
    EXPECT_TRUE (replaced) << "no new helper showed the page\n" << run.output;
    EXPECT_LT (hostCpuShare, 0.5) << "the host spins";
    EXPECT_LT (closingSeconds, mostSecondsToCloseAndEnd);
    EXPECT_EQ (run.exitCode, 128 + SIGTERM) << run.output;
    EXPECT_TRUE (waitUntil ([&] { return running (started).empty(); }, 2.0)) << described (running (started));
    EXPECT_EQ (folders.leftInTemporary(), juce::StringArray()) << run.output;
}

// Opening and closing the view 20 times: the processes of a closed view end with it, and nothing
// piles up in the temporary folder.
TEST (HostEditorLifetime, OpeningAndClosingTheViewTwentyTimesLeavesNothing)
{
    const HostFolders folders;
    size_t mostAtOnce = 0;
    std::vector<Process> seen;

    // What one view leaves in the home folder (the plug-in's presets, the desktop's settings
    // cache), which twenty more must not add to.
    const auto firstRun = runHostProgram ({ "editor", "--show-ms", "100" }, folders.work(), folders.limits ({}));
    ASSERT_EQ (firstRun.exitCode, 0) << firstRun.output;
    const auto homeAfterOneView = everythingUnder (folders.home());

    const auto run = runHostProgram ({ "editor", "--cycles", "20", "--show-ms", "100" }, folders.work(), folders.limits ([&] (int host)
    {
        while (! hasEnded (host))
        {
            const auto processes = running (processtree::descendantsOf (host));
            mostAtOnce = std::max (mostAtOnce, processes.size());

            for (const auto& process : processes)
                if (std::none_of (seen.begin(), seen.end(), [&] (const Process& p) { return p.pid == process.pid && p.startTime == process.startTime; }))
                    seen.push_back (process);

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }));

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.standardOutput.contains ("cycles: 20")) << run.output;
    // One view's helper with WebKit's two processes, and at most the same again while the
    // processes of a view just closed end.
    std::cout << "most processes at once: " << mostAtOnce << std::endl;
    EXPECT_LE (mostAtOnce, 6u) << described (seen);
    EXPECT_GE (seen.size(), 20u) << described (seen);
    EXPECT_TRUE (waitUntil ([&] { return running (seen).empty(); }, 2.0)) << described (running (seen));
    EXPECT_EQ (folders.leftInTemporary(), juce::StringArray()) << run.output;

    const auto homeAfterAll = everythingUnder (folders.home());
    std::vector<juce::String> added;
    std::set_difference (homeAfterAll.begin(), homeAfterAll.end(), homeAfterOneView.begin(), homeAfterOneView.end(), std::back_inserter (added));
    EXPECT_TRUE (added.empty()) << "new in the home folder: " << juce::StringArray (added.data(), (int) added.size()).joinIntoString (", ");
}

// A helper that hangs (here: stopped) does not hang its host: once it has taken nothing for a few
// seconds, the host ends it and a new helper shows the page; the host does not spin meanwhile, and
// still closes its view at once.
TEST (HostEditorLifetime, AHelperThatHangsIsEndedAndReplaced)
{
    const HostFolders folders;
    bool opened = false, replaced = false, stoppedOneEnded = false;
    double hostCpuShare = 1.0, closingSeconds = 0.0;

    const auto run = runHostProgram ({ "editor", "--show-ms", "60000" }, folders.work(), folders.limits ([&] (int host)
    {
        if (! processesOfAnOpenView (host).has_value())
            return;

        opened = true;
        const auto helper = helperOf (host);
        kill (helper.pid, SIGSTOP);
        replaced = replacedHelper (host, helper, 90.0);
        stoppedOneEnded = ! processtree::isRunning (helper);
        hostCpuShare = cpuShareOver (host, std::chrono::seconds (2));

        // The new helper is stopped too, and the view closed without waiting on it.
        kill (helperOf (host).pid, SIGSTOP);
        closingSeconds = secondsToEndAfterSigterm (host);
    }));

    ASSERT_TRUE (opened) << run.output;
    std::cout << "with a stopped helper the host closed its view and ended " << juce::String (closingSeconds, 2) << " s after SIGTERM" << std::endl;
    EXPECT_TRUE (replaced) << run.output;
    EXPECT_TRUE (stoppedOneEnded);
    EXPECT_LT (hostCpuShare, 0.5) << "the host spins";
    // A helper that does not answer is given a second to end before it is killed.
    EXPECT_LT (closingSeconds, mostSecondsToCloseAndEnd + 1.0);
    EXPECT_EQ (run.exitCode, 128 + SIGTERM) << run.output;
    EXPECT_EQ (folders.leftInTemporary(), juce::StringArray()) << run.output;
}

// The screenshot shows the page, never a blank view: not when the helper dies while the view
// settles, and not when the temporary folder cannot take the helper's program.
TEST (HostEditorLifetime, TheScreenshotShowsThePageWhateverHappensToTheHelper)
{
    for (const auto killTheFirstHelper : { true, false })
    {
        SCOPED_TRACE (killTheFirstHelper ? "helper killed while the view settles" : "no temporary folder");
        const HostFolders folders;
        auto limits = folders.limits ([&] (int host)
        {
            if (killTheFirstHelper && processesOfAnOpenView (host).has_value())
                kill (helperOf (host).pid, SIGKILL);
        });

        if (! killTheFirstHelper)
            for (auto& [name, value] : limits.environment)
                if (name == "TMPDIR")
                    value = folders.temporary().getChildFile ("missing").getFullPathName();

        const auto run = runHostProgram ({ "editor", "--show-ms", "0", "--screenshot", "view.png" }, folders.work(), limits);

        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (showsAPage (folders.work().getChildFile ("view.png"))) << run.output;
        EXPECT_EQ (folders.leftInTemporary(), juce::StringArray()) << run.output;
    }
}

// The longest a host's GUI thread may wait for anything the view does: an X server's answer, the
// start of a helper program; never for a helper itself.
constexpr double mostMillisecondsHeld = 250.0;

// The same deaths in a host that is a GTK 2 program, as Ardour is: GDK's X error handler ends it on
// any X error the plug-in causes, on any display. The view's helper and WebKit's web process die
// and hang while the window is shown, focused, hidden, resized and being closed; the host lives
// on, its GUI thread is never held up for long, and a page that stopped comes back when the view
// is shown again, in the same window or in a new view.
TEST (HostEditorLifetime, AHelperThatDiesNeverTakesAGtkHostDown)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> steps;
    };

    const std::vector<Case> cases {
        { "focused, shown, hidden, resized; the page stopped and shown again",
          { "page", "focus", "kill-helper", "page", "focus", "kill-web", "page", "hide", "kill-helper", "wait:1500", "show", "page",
            "kill-helper", "resize", "stopped", "hide", "wait:300", "show", "page" } },
        { "not focused, hung, being closed; the page stopped and a new view opened",
          { "page", "unfocus", "stop-helper", "page", "kill-helper", "close", "open", "page", "focus", "kill-web", "page",
            "hide", "kill-web", "wait:300", "close", "wait:300", "open", "show", "page" } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        const HostFolders folders;
        std::vector<std::string> words { KESTRUNE_GTK_TEST_HOST, KESTRUNE_BUNDLE_PATH };
        words.insert (words.end(), testCase.steps.begin(), testCase.steps.end());
        std::vector<Process> started;

        const auto run = runTestProgram (words, folders.work(), folders.limits ([&] (int host)
        {
            while (! hasEnded (host))
            {
                for (const auto& process : running (processtree::descendantsOf (host)))
                    if (std::none_of (started.begin(), started.end(), [&] (const Process& p) { return p.pid == process.pid; }))
                        started.push_back (process);

                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }
        }));

        const auto summary = run.standardOutput.fromFirstOccurrenceOf ("longest GUI stall: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
        std::cout << testCase.name << ": " << summary << std::endl;
        EXPECT_EQ (run.exitCode, 0) << run.output;
        ASSERT_TRUE (summary.isNotEmpty()) << run.output;
        // Waiting for a helper held the thread for 0.6 to 3 s before; what is left is the X
        // server's answers and the start of a helper program.
        EXPECT_LT (summary.fromFirstOccurrenceOf ("longest hold: ", false, false).getDoubleValue(), mostMillisecondsHeld) << run.output;
        EXPECT_TRUE (waitUntil ([&] { return running (started).empty(); }, 2.0)) << described (running (started));
    }
}
