#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace kestrune::host
{
// Text from outside (file, preset and parameter names, a plug-in's own strings, a server's
// reason) may hold characters that end a line, act on a terminal or make one name display as
// another. escapedForOneLine writes such a text on one line: a line break as \n, a tab as \t, a
// carriage return as \r, a backslash as \\ (so that an escape can always be told from the
// characters it is made of), any other C0 control and DEL as \xNN, and as \uNNNN (\UNNNNNNNN
// beyond U+FFFF) every character that does not show as itself: C1 controls, the line and paragraph
// separators, bidirectional controls (U+202E turns the text after it around), zero-width and other
// invisible characters (U+200B, U+2060, U+FEFF, variation selectors, tags), spaces other than the
// plain space (U+00A0 looks like one), and private-use characters. A byte that is not part of
// valid UTF-8 is written as \xNN (80 to FF; a character from U+0080 on is never written that way).
juce::String escapedForOneLine (const juce::String& text);

// Whether escapedForOneLine changes the text.
bool needsEscaping (const juce::String& text);

// Names and paths are shown in one form, the one a POSIX shell reads back as the very bytes (as
// GNU coreutils quotes names in its messages): in double quotes where nothing in the name needs an
// escape and nothing is special inside double quotes ($, `, \, " and !); else in single quotes
// where it needs no escape and holds no '; else in bash's $'...' form, with the escapes of
// escapedForOneLine and \' for a quote. \u and \U are read by bash in a UTF-8 locale.
// listedName shows a whole name; nameFromListing reads a shown name back.
juce::String listedName (const juce::String& name);

// The reverse of listedName, for a name read back from a list or a message: a text in one of the
// three forms, as bash reads it, or in the double-quoted form with backslash escapes that the
// program showed before; a text in none of them is the name itself. None for a quoted text that
// stands for no name (an unterminated one, a zero byte, bytes that are not UTF-8).
std::optional<juce::String> nameFromListing (const juce::String& listed);

// The bytes a shown form stands for, as bash reads it; none for a text in none of the forms.
std::optional<std::string> bytesFromShownForm (const std::string& shown);

// A name a user typed, for a message: in the form of listedName, always quoted, so that what is
// shown is a form the program takes back; cut after 64 characters, with its length, so that a
// message about a name of 100,000 characters is still a line one can read.
juce::String shownName (const juce::String& name);

// A path or a file name as the kernel has it, bytes that need not be UTF-8, in the form
// listedName gives a name.
juce::String shownBytes (const std::string& bytes);

// A word a user typed where the program expected one of its own (an option, a command): as it is
// where a shell reads it so (letters, digits and - _ . / : = + , @ %), else as shownBytes shows it.
juce::String shownWord (const std::string& bytes);

// Whether the bytes are UTF-8 in its strict form (no overlong forms, no surrogates, nothing beyond
// U+10FFFF, no zero byte): text the program reads as text.
bool isValidUtf8 (const std::string& bytes);

// One line on standard output. Names in it are escaped where they are put in; whatever else holds
// a character that would end the line or act on the terminal has it escaped here.
void printLine (const juce::String& line);

// One line on standard error: "kestrune-host COMMAND: MESSAGE", made safe like printLine
// ("kestrune-host: MESSAGE" without a command).
void printError (const juce::String& command, const juce::String& message);
} // namespace kestrune::host
