/*
 * Routes std::cerr and the JUCE logger into one line buffer for as long as a HostLog lives. Stream
 * text gathers in `pending` until a line break, while a logged message is a line at once; endLine
 * then shows or drops it. The environment is read once, at construction.
 */
#include "HostLog.h"
#include "MessageText.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace kestrune::host
{
// Collects what reaches std::cerr into lines and what reaches the logger as lines; a line ends
// at a line break. The framework may log from any thread, so each line is put together under
// a lock.
class HostLog::Lines final : public std::streambuf,
                             public juce::Logger
{
public:
    explicit Lines (bool shownIn) : shown (shownIn) {}

    ~Lines() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        endLine();
    }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Ends a half-written stream line first, since the assignment below would overwrite it:
        // "ab" pending and "cd" logged give two lines.
        endLine();
        pending = message.toStdString();
        endLine();
    }

protected:
    int_type overflow (int_type character) override
    {
        // An eof flush request adds nothing, yet must return something other than eof, which would
        // mean failure.
        if (traits_type::eq_int_type (character, traits_type::eof()))
            return traits_type::not_eof (character);

        const std::lock_guard<std::mutex> lock (mutex);
        add (traits_type::to_char_type (character));
        return character;
    }

    std::streamsize xsputn (const char* text, std::streamsize count) override
    {
        const std::lock_guard<std::mutex> lock (mutex);

        for (std::streamsize i = 0; i < count; ++i)
            add (text[i]);

        return count;
    }

private:
    void add (char character)
    {
        if (character == '\n')
            endLine();
        else
            pending += character;
    }

    void endLine()
    {
        // Empty lines are never shown, so "a\n\n" gives one line.
        if (shown && ! pending.empty())
            printError ({}, "log: " + juce::String::fromUTF8 (pending.data(), (int) pending.size()));

        pending.clear();
    }

    const bool shown;
    std::mutex mutex;
    std::string pending;
};

HostLog::HostLog() : lines (std::make_unique<Lines> (linesShown()))
{
    std::cerr.flush();
    previousBuffer = std::cerr.rdbuf (lines.get());
    juce::Logger::setCurrentLogger (lines.get());
}

HostLog::~HostLog()
{
    // Both are detached before `lines` is destroyed after this body; its destructor then ends any
    // unfinished line.
    juce::Logger::setCurrentLogger (nullptr);
    std::cerr.rdbuf (previousBuffer);
}

bool HostLog::linesShown()
{
    const auto* value = std::getenv (environmentVariable);
    return value != nullptr && juce::String (value) == "1";
}
} // namespace kestrune::host
