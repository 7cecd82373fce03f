#pragma once

#include <juce_core/juce_core.h>

#include <thread>

namespace kestrune::host
{
// SIGINT, SIGTERM and SIGHUP stop the editor command the way they stop a render: the view is
// closed (so that the browser's helper processes end with it), a screenshot that was not finished
// leaves nothing behind, one line says which signal stopped the command and what became of the
// screenshot, and the process then ends by that same signal, so that its exit status shows it.
//
// A view can only be closed on the message thread, so the signal handler only records the signal;
// the command looks for it while a view is shown and calls finish(). Should the message thread not
// get there within a few seconds (it waits for a browser that does not answer, say), or should a
// second signal come, the command ends at once instead, still removing an unfinished screenshot.
//
// A signal that is ignored stays ignored (a command started under nohup survives a hangup), and
// one that another handler takes stays with it. Only one exists at a time: signal actions belong
// to the whole process.
class EditorStop
{
public:
    // shownScreenshot: where a picture of the view goes, as messages show it, or empty when none
    // was asked for.
    EditorStop (const juce::String& shownScreenshot, bool screenshotExisted);
    ~EditorStop();

    // The signal that asked the command to stop, or 0.
    int requested() const;

    // The screenshot is in place: a stop says so from now on.
    void screenshotWritten();

    // Once the view, if one was open, is closed: says so in one line and ends the process by the
    // signal.
    [[noreturn]] void finish (bool viewWasClosed);

private:
    void watch();

    int wakeUp[2] { -1, -1 };
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (EditorStop)
};
} // namespace kestrune::host
