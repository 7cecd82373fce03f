#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The reader of a preset file's JSON text. It takes and refuses exactly the texts the framework's
// JSON parser (juce::JSON::parse) takes and refuses, with the same description of why (line,
// column and message), but builds only what a preset is read for: a preset file of 1 MiB may hold
// anything in its other members (lists nested 250 deep, a million empty objects), and building it
// all took a hundred times the file's size. What it skips it walks once, by pointer, building
// nothing and pooling no name, so time and memory grow with the text's length and nothing else.
//
// What it builds, for a text whose root is an object: an object with the root's members
// "parameters", "version" and (only when asked for) "customState", in the order of their first
// appearance, each with the value of its last appearance, as the framework's parser keeps them:
// - "parameters": an object holds only the members whose names `isParameter` answers true for,
//   alike in order and repetition; a value in it, and a "parameters" or "version" that is not a
//   plain value (a number, text, true, false or null) but an object or a list, is kept as an empty
//   one of the same kind: what a preset is read for is only which kind it is;
// - "customState": as the framework's parser builds it, whole.
// For a root that is a list: an empty list. For a text that is empty or only white space:
// nothing (a void value), as the framework's parser answers.
namespace presetjson
{
struct Wanted
{
    // Whether a member of "parameters" with this name is kept. A name never matches when its text
    // in the file is longer than maxWantedNameBytes.
    std::function<bool (juce::StringRef)> isParameter;
    bool customState = false;
};

// Longest text of a member's name, escapes included, that is compared: a name of 64 characters,
// each of them written as a pair of \u escapes.
constexpr int maxWantedNameBytes = 64 * 12;

// As juce::JSON::parse (text, result): ok with `result` set, or the framework's parser's failure
// with `result` void.
juce::Result parse (const juce::String& text, const Wanted& wanted, juce::var& result);
} // namespace presetjson
