#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kestrune::host
{
// Text from outside (file, preset and parameter names, a plug-in's own strings, a server's
// reason) may hold characters that end a line or act on a terminal. Every line the program
// prints passes through escapedForOneLine, so that each message stays one line and shows
// exactly what it names: a line break as \n, a tab as \t, a carriage return as \r, any other
// control character as \xNN (C0 and DEL) or \uNNNN (C1, the line and paragraph separators),
// and a backslash as \\ so that an escape can always be told from the characters it is made of.
juce::String escapedForOneLine (const juce::String& text);

// Whether escapedForOneLine changes the text.
bool needsEscaping (const juce::String& text);

// A name on a line of its own in a list: as it is where that shows it exactly, otherwise in
// double quotes with the escapes above (and \" for a quote). Quoted are names that need an
// escape, that are empty, that begin or end with white space, or that begin with a quote.
juce::String listedName (const juce::String& name);

// The reverse of listedName, for a name read back from a list; none for a quoted text that
// listedName cannot have written.
std::optional<juce::String> nameFromListing (const juce::String& listed);

// A name a user typed, for a message: cut after 64 characters, with its length, so that a
// message about a name of 100,000 characters is still a line one can read.
juce::String shownName (const juce::String& name);

// One line on standard output, escaped.
void printLine (const juce::String& line);

// One line on standard error: "kestrune-host COMMAND: MESSAGE", escaped ("kestrune-host: MESSAGE"
// without a command).
void printError (const juce::String& command, const juce::String& message);
} // namespace kestrune::host
