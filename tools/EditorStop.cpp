#include "EditorStop.h"

#include "MessageText.h"
#include "ScreenCapture.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace kestrune::host
{
namespace
{
const int stopSignals[] = { SIGINT, SIGTERM, SIGHUP };

// How long closing the view may take before the command ends without it.
constexpr int graceMilliseconds = 5000;

// What the handler writes to wake the watcher: a signal's number, or this to end the watch.
constexpr char endOfWatch = 0;

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the signal handler needs lock-free state");

std::atomic<int> requestedSignal { 0 };
std::atomic<int> handlerWakeUp { -1 };
std::atomic<bool> ending { false };
std::atomic<bool> screenshotInPlace { false };

struct sigaction previousActions[NSIG] {};
bool taken[NSIG] {};

// The line's end, after the signal's name, for each way the command can end.
juce::String viewClosedText, screenshotNotWrittenText, screenshotWrittenText;

extern "C" void recordStop (int number)
{
    const auto savedErrno = errno;
    auto expected = 0;
    requestedSignal.compare_exchange_strong (expected, number);
    const auto byte = (char) number;
    [[maybe_unused]] const auto written = write (handlerWakeUp.load(), &byte, 1);
    errno = savedErrno;
}

bool hasDefaultAction (const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

const char* signalName (int number)
{
    switch (number)
    {
        case SIGINT:  return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP:  return "SIGHUP";
        default:      return "a signal";
    }
}

// A terminal has echoed ^C where the cursor stands; the line starts on a line of its own.
void sayStopped (bool viewClosed)
{
    const auto prefix = isatty (STDERR_FILENO) != 0 ? "\n" : "";
    const auto line = juce::String ("stopped by ") + signalName (requestedSignal.load()) + (viewClosed ? viewClosedText : juce::String())
                      + (screenshotInPlace.load() ? screenshotWrittenText : screenshotNotWrittenText);
    std::fflush (stdout);
    std::fputs (prefix, stderr);
    printError ("editor", line);
    std::fflush (stderr);
}

[[noreturn]] void endBySignal (int number)
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    sigaction (number, &defaultAction, nullptr);

    sigset_t signal;
    sigemptyset (&signal);
    sigaddset (&signal, number);
    pthread_sigmask (SIG_UNBLOCK, &signal, nullptr);
    raise (number);
    _exit (128 + number);
}

// Whoever ends the process first does it; any other thread that gets here waits for the end.
void claimTheEnd()
{
    if (ending.exchange (true))
        for (;;)
            pause();
}

[[noreturn]] void endWithoutClosing()
{
    claimTheEnd();
    removeUnfinishedPicture();
    sayStopped (false);
    endBySignal (requestedSignal.load());
}
} // namespace

EditorStop::EditorStop (const juce::String& shownScreenshot, bool screenshotExisted)
{
    requestedSignal = 0;
    ending = false;
    screenshotInPlace = false;
    viewClosedText = "; the view was closed";

    screenshotNotWrittenText = {};
    screenshotWrittenText = {};

    if (shownScreenshot.isNotEmpty())
    {
        screenshotNotWrittenText = " and " + shownScreenshot + (screenshotExisted ? " was left as it was" : " was not written");
        screenshotWrittenText = " and " + shownScreenshot + " was already written in full";
    }

    if (pipe2 (wakeUp, O_CLOEXEC) != 0)
        return;

    fcntl (wakeUp[1], F_SETFL, O_NONBLOCK);
    handlerWakeUp = wakeUp[1];
    watcher = std::thread ([this] { watch(); });

    struct sigaction action {};
    action.sa_handler = recordStop;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (auto number : stopSignals)
        taken[number] = sigaction (number, nullptr, &previousActions[number]) == 0 && hasDefaultAction (previousActions[number])
                        && sigaction (number, &action, nullptr) == 0;
}

EditorStop::~EditorStop()
{
    for (auto number : stopSignals)
    {
        if (taken[number])
            sigaction (number, &previousActions[number], nullptr);

        taken[number] = false;
    }

    if (watcher.joinable())
    {
        [[maybe_unused]] const auto written = write (wakeUp[1], &endOfWatch, 1);
        watcher.join();
    }

    handlerWakeUp = -1;

    for (auto descriptor : wakeUp)
        if (descriptor >= 0)
            close (descriptor);
}

int EditorStop::requested() const
{
    return requestedSignal.load();
}

void EditorStop::screenshotWritten()
{
    screenshotInPlace = true;
}

void EditorStop::finish (bool viewWasClosed)
{
    claimTheEnd();
    removeUnfinishedPicture();
    sayStopped (viewWasClosed);
    endBySignal (requestedSignal.load());
}

// Waits for the first signal, then gives the message thread its time to close the view; a second
// signal, or the time running out, ends the command at once.
void EditorStop::watch()
{
    auto signals = 0;
    auto deadline = 0.0;

    for (;;)
    {
        auto timeout = -1;

        if (signals > 0)
        {
            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();

            if (left <= 0)
                endWithoutClosing();

            timeout = (int) left + 1;
        }

        pollfd wake { wakeUp[0], POLLIN, 0 };

        if (poll (&wake, 1, timeout) <= 0)
            continue;

        char byte = endOfWatch;

        if (read (wakeUp[0], &byte, 1) != 1)
            continue;

        if (byte == endOfWatch)
            return;

        if (++signals > 1)
            endWithoutClosing();

        deadline = juce::Time::getMillisecondCounterHiRes() + graceMilliseconds;
    }
}
} // namespace kestrune::host
