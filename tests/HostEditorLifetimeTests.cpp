#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "HostProgram.h"
#include "ProcessTree.h"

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

const char* nameOf (int signal)
{
    switch (signal)
    {
        case SIGKILL: return "SIGKILL";
        case SIGABRT: return "SIGABRT";
        case SIGTERM: return "SIGTERM";
        case SIGINT:  return "SIGINT";
        case SIGHUP:  return "SIGHUP";
        default:      return "?";
    }
}
} // namespace

// However the host ends while the view is open, nothing it started outlives it by more than 2 s,
// and nothing it wrote is left in the temporary folder. SIGKILL and SIGABRT end the host at once
// (as a crash of a DAW does); SIGTERM, SIGINT and SIGHUP make the editor command close the view,
// say so in one line and end by the same signal.
TEST (HostEditorLifetime, AHostThatEndsWithTheViewOpenLeavesNothingBehind)
{
    for (const auto signal : { SIGKILL, SIGABRT, SIGTERM, SIGINT, SIGHUP })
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

        const auto processes = [&] { return waitUntil ([&] { return helperOf (host).pid != 0 && helperOf (host).pid != helper.pid; }, 30.0)
                                                ? processesOfAnOpenView (host) : std::nullopt; }();
        replaced = processes.has_value();

        if (replaced)
            started = *processes;

        const auto before = processtree::cpuSecondsOf (host);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::this_thread::sleep_for (std::chrono::seconds (3));
        hostCpuShare = (processtree::cpuSecondsOf (host) - before) / ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

        kill (host, SIGTERM);
        waitUntil ([host] { return hasEnded (host); }, 60.0);
        closingSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0 - 3.0;
    }));

    ASSERT_TRUE (opened) << run.output;
    std::cout << "after the helper died: the host used " << juce::String (100.0 * hostCpuShare, 1) << " % of a core over 3 s,"
              << " and closed its view and ended " << juce::String (closingSeconds, 2) << " s after SIGTERM" << std::endl;
    EXPECT_TRUE (replaced) << "no new helper showed the page\n" << run.output;
    EXPECT_LT (hostCpuShare, 0.5) << "the host spins";
    EXPECT_LT (closingSeconds, 5.0);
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
    EXPECT_LE (mostAtOnce, 6u) << described (seen);
    EXPECT_GE (seen.size(), 20u) << described (seen);
    EXPECT_TRUE (waitUntil ([&] { return running (seen).empty(); }, 2.0)) << described (running (seen));
    EXPECT_EQ (folders.leftInTemporary(), juce::StringArray()) << run.output;
}
