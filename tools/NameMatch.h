#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace kestrune::host
{
// Names a user types for the things the program knows by name (parameters, presets): each is
// found by its name exactly, else in any case ("mix", "Écho" and "écho"); and a name typed in a
// form the program's messages and lists show (see nameFromListing: "\"Mix\"", "$'A\\nB'") is
// found by the name it stands for. Returns the index in `names`, or -1.
int indexOfTypedName (const juce::StringArray& names, const juce::String& typed);

// "unknown WHAT "X"; did you mean "Y"? (WHERE lists them all)": the closest one or two names,
// none for a typed name far longer than every name, which is near none of them (and would only
// cost time). Where the suggestion would look like what was typed (a letter from another
// alphabet that looks the same, a quotation mark of another shape), it says how they differ.
// For a --set text without "=": where it holds a character that looks like one (a full-width
// "＝", a modifier letter "꞊"), " (you typed U+FF1D at character 4 for "=")"; empty otherwise.
juce::String equalsSignLookAlike (const juce::String& setting);

juce::String unknownName (const juce::String& what, const juce::String& typed, const juce::StringArray& names,
                          const juce::String& whereListed);

// How `typed` differs from `name` where a difference is in characters that may look alike (all but
// visible ASCII): "you typed U+0456 for "i" at character 2"; empty where they differ in visible
// ASCII only, or not at all.
juce::String howTheyDiffer (const juce::String& typed, const juce::String& name);

// For a typed text that matched none of the known ones (a choice, on or off, an extension, an
// option): where it differs from one only in characters that may look alike, "did you mean "GSM"?
// (you typed U+041C for "M" at character 3)"; empty otherwise.
juce::String lookAlikeOf (const juce::String& typed, const juce::StringArray& known);

// Where a file name's extension looks like one of `known` (".w\u0430v" like ".wav"), the
// suggestion that says how they differ, as lookAlikeOf gives it; empty otherwise.
juce::String extensionLookAlike (const std::string& fileName, const juce::StringArray& known);

// For a typed text that should be plain ASCII (a number and its unit), where a character from
// another script may look like a digit, a sign or a unit: "you typed U+FF15 at character 1, which
// is not ASCII" for its first character beyond ASCII; empty for none.
juce::String notPlainAscii (const juce::String& typed);
} // namespace kestrune::host
