#include "SignalCleanup.h"


#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kestrune::host
{
namespace
{
// Sent from outside or by a timer: held back on a thread while it changes the named file.
const int asynchronousSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Raised on the thread itself by a fault or by abort(): holding them back would not stop them.
const int synchronousSignals[] = { SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS };

template <typename Function>
void forEachAsynchronousSignal (Function&& function)
{
    for (auto number : asynchronousSignals)
        function (number);

    for (auto number = SIGRTMIN; number <= SIGRTMAX; ++number)
        function (number);
}

template <typename Function>
void forEachHandledSignal (Function&& function)
{
    forEachAsynchronousSignal (function);

    for (auto number : synchronousSignals)
        function (number);
}

//==============================================================================
// What the handler reads. The atomics are lock-free, so reading them is async-signal-safe, and
// every thread sees them.
static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free
                   && std::atomic<int>::is_always_lock_free,
               "the signal handler needs lock-free state");

// OUT's path in the line, shown: a relative one after the working folder (each up to PATH_MAX
// bytes), each byte in up to four characters.
constexpr size_t lineCapacity = 8 * PATH_MAX + 128;

// A file the handler removes: its name in a folder held open, while `exists` says so.
struct FileToRemove
{
    char name[SignalCleanup::maximumNameBytes + 1] {};
    std::atomic<int> folder { -1 };
    std::atomic<bool> exists { false };

    void set (int folderDescriptor, const char* text)
    {
        jassert (std::strlen (text) <= SignalCleanup::maximumNameBytes);
        exists = false;
        std::strncpy (name, text, sizeof (name) - 1);
        name[sizeof (name) - 1] = 0;
        folder = folderDescriptor;
        exists = true;
    }
};

FileToRemove namedFile, placeholder;
struct stat placeholderFile {};
std::atomic<bool> outputComplete { false };
std::atomic<pid_t> changingThread { 0 };
std::atomic<bool> stopping { false };
int firstRealtimeSignal = 0;
// On a terminal the line starts on a line of its own, after the progress bar and the echoed ^C.
bool startsNewLine = false;

// The end of the line the handler writes, after the signal's name: what became of OUT.
char outputLeftText[lineCapacity] {};
char outputWrittenText[lineCapacity] {};

struct sigaction previousActions[NSIG] {};
bool taken[NSIG] {};
struct sigaction previousFileSizeAction {};

void append (char*& cursor, const char* end, const char* text)
{
    while (*text != 0 && cursor < end)
        *cursor++ = *text++;
}

void appendNumber (char*& cursor, const char* end, int value)
{
    char digits[12];
    int count = 0;

    do
    {
        digits[count++] = (char) ('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < (int) sizeof (digits));

    while (count > 0 && cursor < end)
        *cursor++ = digits[--count];
}

const char* signalName (int number)
{
    switch (number)
    {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGILL: return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGUSR1: return "SIGUSR1";
        case SIGSEGV: return "SIGSEGV";
        case SIGUSR2: return "SIGUSR2";
        case SIGPIPE: return "SIGPIPE";
        case SIGALRM: return "SIGALRM";
        case SIGTERM: return "SIGTERM";
#ifdef SIGSTKFLT
        case SIGSTKFLT: return "SIGSTKFLT";
#endif
        case SIGXCPU: return "SIGXCPU";
        case SIGVTALRM: return "SIGVTALRM";
        case SIGPROF: return "SIGPROF";
        case SIGIO: return "SIGIO";
#ifdef SIGPWR
        case SIGPWR: return "SIGPWR";
#endif
        case SIGSYS: return "SIGSYS";
        default: return nullptr;
    }
}

void writeAll (int descriptor, const char* text, size_t bytes)
{
    while (bytes > 0)
    {
        const auto written = write (descriptor, text, bytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return;

        text += written;
        bytes -= (size_t) written;
    }
}

void sayStopped (int number)
{
    // Only one handler gets this far, so the line needs no room on a thread's stack.
    static char line[lineCapacity + 64];
    auto* cursor = line;
    const auto* end = line + sizeof (line);

    if (startsNewLine)
        append (cursor, end, "\n");

    append (cursor, end, "kestrune-host render: stopped by ");

    if (const auto* name = signalName (number))
    {
        append (cursor, end, name);
    }
    else
    {
        append (cursor, end, "SIGRTMIN+");
        appendNumber (cursor, end, number - firstRealtimeSignal);
    }

    append (cursor, end, outputComplete.load() ? outputWrittenText : outputLeftText);
    writeAll (STDERR_FILENO, line, (size_t) (cursor - line));
}

extern "C" void cleanUpAndStop (int number)
{
    const auto savedErrno = errno;
    // A fault on the thread that is changing the file cannot wait for that change to end.
    const auto onChangingThread = changingThread.load() == gettid();

    // Another thread's handler is already ending the process.
    if (stopping.exchange (true) && ! onChangingThread)
        for (;;)
            pause();

    while (! onChangingThread && changingThread.load() != 0)
    {
    }

    if (namedFile.exists.load())
        unlinkat (namedFile.folder.load(), namedFile.name, 0);

    // fstatat and unlinkat are async-signal-safe.
    struct stat there {};

    if (placeholder.exists.load() && fstatat (placeholder.folder.load(), placeholder.name, &there, AT_SYMLINK_NOFOLLOW) == 0
        && there.st_dev == placeholderFile.st_dev && there.st_ino == placeholderFile.st_ino && there.st_size == 0)
        unlinkat (placeholder.folder.load(), placeholder.name, 0);

    sayStopped (number);
    errno = savedErrno;

    // Held back until this handler returns, then delivered with the default action.
    signal (number, SIG_DFL);
    raise (number);
}

bool hasDefaultAction (const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

void copyText (char* destination, size_t capacity, const juce::String& text)
{
    const auto bytes = std::min (text.getNumBytesAsUTF8(), capacity - 1);
    std::memcpy (destination, text.toRawUTF8(), bytes);
    destination[bytes] = 0;
}
} // namespace

//==============================================================================
SignalCleanup::SignalCleanup (const juce::String& shownPath, bool outputExists)
{
    copyText (outputLeftText, sizeof (outputLeftText),
              "; " + shownPath + (outputExists ? " was left as it was\n" : " was not written\n"));
    copyText (outputWrittenText, sizeof (outputWrittenText), "; " + shownPath + " was already written in full\n");
    firstRealtimeSignal = SIGRTMIN;
    startsNewLine = isatty (STDERR_FILENO) != 0;
    namedFile.exists = false;
    placeholder.exists = false;
    outputComplete = false;
    stopping = false;

    struct sigaction action {};
    action.sa_handler = cleanUpAndStop;
    sigemptyset (&action.sa_mask);
    forEachHandledSignal ([&action] (int number) { sigaddset (&action.sa_mask, number); });

    forEachHandledSignal ([&action] (int number)
    {
        taken[number] = sigaction (number, nullptr, &previousActions[number]) == 0 && hasDefaultAction (previousActions[number])
                        && sigaction (number, &action, nullptr) == 0;
    });

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    sigaction (SIGXFSZ, &ignore, &previousFileSizeAction);
}

SignalCleanup::~SignalCleanup()
{
    sigaction (SIGXFSZ, &previousFileSizeAction, nullptr);

    forEachHandledSignal ([] (int number)
    {
        if (taken[number])
            sigaction (number, &previousActions[number], nullptr);

        taken[number] = false;
    });

    namedFile.exists = false;
    placeholder.exists = false;
}

//==============================================================================
SignalCleanup::Change::Change()
{
    sigset_t held;
    sigemptyset (&held);
    forEachAsynchronousSignal ([&held] (int number) { sigaddset (&held, number); });
    pthread_sigmask (SIG_BLOCK, &held, &previousMask);

    jassert (changingThread.load() == 0);
    changingThread = gettid();
}

SignalCleanup::Change::~Change()
{
    changingThread = 0;
    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
}

void SignalCleanup::Change::fileNamed (int folder, const char* name)
{
    namedFile.set (folder, name);
}

void SignalCleanup::Change::fileGone()
{
    namedFile.exists = false;
}

void SignalCleanup::Change::placeholderMade (int folder, const char* name, const struct stat& made)
{
    placeholder.exists = false;
    placeholderFile = made;
    placeholder.set (folder, name);
}

void SignalCleanup::Change::placeholderGone()
{
    placeholder.exists = false;
}

void SignalCleanup::Change::outputWritten()
{
    namedFile.exists = false;
    placeholder.exists = false;
    outputComplete = true;
}
} // namespace kestrune::host
