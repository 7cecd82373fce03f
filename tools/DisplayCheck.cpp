#include "DisplayCheck.h"
#include "MessageText.h"

#include <X11/Xlib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kestrune::host
{
namespace
{
constexpr int displayAttempts = 20;
constexpr int displayRetryMilliseconds = 100;
constexpr size_t longestReasonBytes = 4096;

struct DisplayAnswer
{
    Display* display = nullptr;
    juce::String refusal; // the server's reason, when it refused the connection
};

// An X server that refuses a connection (a wrong authorisation cookie, no free client slot)
// gives its reason, and the X library writes that straight to standard error. It is caught in
// a file in memory instead, to be said once in the program's own line. This runs before any
// other thread exists, so nothing else writes to standard error meanwhile.
DisplayAnswer openDisplay()
{
    const auto captured = memfd_create ("kestrune-x-refusal", MFD_CLOEXEC);
    std::fflush (stderr);
    const auto saved = captured >= 0 ? dup (STDERR_FILENO) : -1;

    if (saved < 0)
    {
        if (captured >= 0)
            close (captured);

        return { XOpenDisplay (nullptr), {} };
    }

    dup2 (captured, STDERR_FILENO);
    auto* display = XOpenDisplay (nullptr);
    std::fflush (stderr);
    dup2 (saved, STDERR_FILENO);
    close (saved);

    char reason[longestReasonBytes];
    const auto length = pread (captured, reason, sizeof (reason), 0);
    close (captured);

    return { display, length > 0 ? juce::String::fromUTF8 (reason, (int) length).trim() : juce::String() };
}
} // namespace

juce::String displayProblem()
{
    const auto* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        return "no display to open the editor on (DISPLAY is not set; try xvfb-run)";

    const auto shownDisplay = isValidUtf8 (name) ? shownName (juce::String::fromUTF8 (name)) : shownBytes (name);
    auto answer = openDisplay();

    // A busy X server may turn a connection away for a moment (its queue of new connections is
    // full while other clients open their windows), so a connection that failed without a word
    // is tried again. A refusal is the server's answer.
    for (int attempt = 1; answer.display == nullptr && answer.refusal.isEmpty() && attempt < displayAttempts; ++attempt)
    {
        juce::Thread::sleep (displayRetryMilliseconds);
        answer = openDisplay();
    }

    if (answer.display != nullptr)
    {
        XCloseDisplay (answer.display);
        return {};
    }

    if (answer.refusal.isNotEmpty())
        return "the X server of the display " + shownDisplay + " refused the connection: " + answer.refusal;

    return "cannot open the display " + shownDisplay + " (is an X server running there?)";
}
} // namespace kestrune::host
