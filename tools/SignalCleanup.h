#pragma once

#include <juce_core/juce_core.h>

#include <climits>
#include <csignal>

#include <sys/stat.h>

namespace kestrune::host
{
// While OUT is being written, a signal that would end the process must neither leave a temporary
// file in OUT's folder nor end the render without a word.
//
// While one of these exists, every catchable signal whose action is still the default one that
// ends the process runs a handler that removes the named file of the render and the placeholder
// that holds a new OUT's name (each if it exists at that moment; by its name in the folder OUT was
// opened in, wherever that folder is by then; the placeholder only while the name still holds that
// very file, empty),
// says on standard error which signal stopped the render and what became of OUT,
// and then ends the process by the same signal, so that the exit status still shows it. A signal
// that is ignored stays ignored (a render started under nohup survives a hangup), and one that
// another handler already takes stays with it. SIGXFSZ is ignored meanwhile, so that a write past
// the file-size limit fails with EFBIG and is reported like any other failed write.
//
// The handler uses async-signal-safe calls only: everything it writes is prepared here.
// Only one exists at a time: signal actions belong to the whole process.
class SignalCleanup
{
public:
    // The longest name of a file the handler can remove, in bytes: any name a path may hold (a
    // file system's own limit may be in characters, as exFAT's 255 are up to 765 bytes).
    static constexpr size_t maximumNameBytes = PATH_MAX - 1;

    // shownPath is OUT's path as messages show it (escaped), only said in the handler's line.
    SignalCleanup (const juce::String& shownPath, bool outputExists);
    ~SignalCleanup();

    // Every change to the named file on disk is made inside one of these, and the handler is told
    // of it as it happens. The signals are held back on this thread meanwhile, and a handler on
    // another thread waits until the change is done, so that none sees a file made but not known.
    class Change
    {
    public:
        Change();
        ~Change();

        // From now on the handler removes the file of this name in this folder (a descriptor
        // that stays open while the file exists); the name fits maximumNameBytes.
        void fileNamed (int folder, const char* name);
        // The named file is gone, or is OUT now.
        void fileGone();
        // From now on the handler removes this placeholder of a new OUT (see makePlaceholder),
        // while the name still holds that very file, empty.
        void placeholderMade (int folder, const char* name, const struct stat& made);
        // The placeholder is gone, or the complete file took its place.
        void placeholderGone();
        // OUT holds the complete render; a signal now no longer says it was left as it was.
        void outputWritten();

    private:
        sigset_t previousMask;

        JUCE_DECLARE_NON_COPYABLE (Change)
    };

private:
    JUCE_DECLARE_NON_COPYABLE (SignalCleanup)
};
} // namespace kestrune::host
