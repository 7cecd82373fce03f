#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "AllocationCounter.h"
#include "PresetJson.h"
#include "PresetJsonCheck.h"
#include "PresetShapes.h"
#include "PresetTestSupport.h"
#include "TimeLimit.h"

// The preset reader against the framework's JSON parser, which read every preset before it: every
// text is taken or refused alike, with the same description of why, and what the reader keeps is
// exactly what a preset is read for of what the framework's parser builds. And whatever a preset
// file of up to 1 MiB holds, reading it takes memory in proportion to its size.
namespace
{
using juce::String;
using juce::var;

String shown (const String& text)
{
    return String (text.substring (0, 200)).replace ("\n", "\\n").quoted();
}

// Reads the text with both readers: the verdicts, the reasons and what is kept agree.
void expectReadAsTheFrameworkReadsIt (const String& text)
{
    const auto difference = presetjsoncheck::differenceFromTheFramework (text);
    ASSERT_TRUE (difference.isEmpty()) << shown (text) << "\n" << difference;
}

const char* const textsOfEveryKind[] = {
    // Presets, as written and as a hand may write them.
    R"({"parameters": {"CD_ENABLE": 0.0, "MIX": 0.25, "TAPE_PROB": 1}, "version": "1.17.1", "plugin": "Halvane Kestrune", "factory": true})",
    "{\n  \"parameters\" : {\n    \"MIX\" : -0.5e1,\n    \"TAPE_PROB\" : \"0.5\"\n  },\n  \"version\" : 1.6\n}\n",
    R"({"version": "1.6", "parameters": {"MIX": true, "TAPE_PROB": null}, "customState": {"a": [1, {"b": "c"}], "d": null}})",
    R"({"parameters": {"MIX": 0.1}, "parameters": {"TAPE_PROB": 0.2}, "version": "1", "version": [1]})",
    R"({"parameters": {"MIX": 0.1, "MIX": "0.7", "x": [[[]]], "TAPE_PROB": {"a": 1}}, "customState": [1, 2]})",
    R"({"parameters": 5, "version": {"major": 1}})",
    R"({"parameters": [1, 2], "customState": "text", "customState": 5})",
    R"({"\u0070arameters": {"\u004dIX": 0.5, "\u00e9t\u00e9": 1, "\u00c9T\u00c9": 2}, "v\u0065rsion": "\u0031.6"})",
    "{\"parameters\": {\"\xc3\xa9t\xc3\xa9\": 0.5}}",
    R"({"parameters": {"MIX": 123456789012345678901, "TAPE_PROB": -99999999999999999999}})",
    R"({"parameters": {"MIX": 2147483648, "TAPE_PROB": -2147483649}, "version": 2147483647})",
    R"({"parameters": {"MIX": 1e999, "TAPE_PROB": -1e-999}, "version": 0.1})",
    R"({"parameters": {"MIX": - 5, "TAPE_PROB": -	0.5}})",
    R"({"parameters": {"MIX": 'single', "TAPE_PROB": '"\''}, 'x': 1})",
    R"({"parameters": {"MIX": 1,}, "version": "1.6",})",
    R"({"a": [1, 2, ], "parameters": {"MIX": 1}})",
    R"({"parameters": {"MIX": "\ud83d\ude00 \u00e9 \/ \a\b\f\n\r\t \q \\ \""}})",
    "{\"parameters\": {\"MIX\": 0.5}} trailing text, {[ not read",
    "{}",
    "[]",
    "  [1, {\"parameters\": {\"MIX\": 1}}]  ",
    "",
    " \n\t ",
    // Texts that are not JSON, one for each of the framework's reasons.
    "not json",
    "\"a text\"",
    "5",
    "{",
    "{\"parameters\"",
    "{\"parameters\" 5}",
    "{\"parameters\": }",
    "{\"parameters\": 5 6}",
    "{parameters: 5}",
    "{'parameters': 5}",
    "{\"\": 5}",
    "{\"parameters\": {\"\": 5}}",
    "{\"a\": [1 2]}",
    "{\"a\": [1,",
    "{\"a\": [",
    "{\"a\": tru}",
    "{\"a\": nul}",
    "{\"a\": fals}",
    "{\"a\": 1x}",
    "{\"a\": 1.5x}",
    "{\"a\": 1.5.5}",
    "{\"a\": 1e}",
    "{\"a\": -}",
    "{\"a\": -x}",
    "{\"a\": --1}",
    "{\"a\": +1}",
    "{\"a\": .5}",
    "{\"a\": 0x10}",
    "{\"a\": \"unterminated",
    "{\"a\": \"\\",
    "{\"a\": \"\\u12\"}",
    "{\"a\": \"\\u12g4\"}",
    "{\"a\": \"\\u0000\"}",
    "{\"a\": \"\\udc00\"}",
    "{\"a\": \"\\ud800\"}",
    "{\"a\": \"\\ud800x\"}",
    "{\"a\": \"\\ud800\\n\"}",
    "{\"a\": \"\\ud800\\u0041\"}",
    "{\"a\": \"\\ud800\\udc0\"}",
    "{\"\\ud800\": 1}",
    "{\"a\": 1,\n\n   \"b\" 2}",
    "{\"a\":\n\"\xc3\xa9\xc3\xa9\" x}",
    "{\"a\": NaN}",
    "{\"a\": Infinity}",
    "{\"a\": \"\xff\xfe\xc3\"}",
    "{\"\xff\": \"\xe2\x80\"}",
    "{\"a\":\xe2\x80\x83" "1}",
    "{\"a\":\xc2\xa0" "1}",
    "\xef\xbb\xbf{\"a\": 1}",
};

juce::String nested (const String& opening, const String& closing, int depth, const String& inner)
{
    return String::repeatedString (opening, depth) + inner + String::repeatedString (closing, depth);
}
} // namespace

TEST (PresetJson, EveryKindOfTextIsReadAsTheFrameworksParserReadsIt)
{
    for (const auto* text : textsOfEveryKind)
        expectReadAsTheFrameworkReadsIt (String::fromUTF8 (text));

    // Nesting to the framework's limit of 256 levels and past it, in both kinds and in each
    // member the reader keeps.
    for (const auto depth : { 254, 255, 256, 257, 300 })
    {
        SCOPED_TRACE (depth);
        expectReadAsTheFrameworkReadsIt (nested ("[", "]", depth, ""));
        expectReadAsTheFrameworkReadsIt (nested ("{\"a\":", "}", depth, "1"));

        for (const auto* member : { "x", "parameters", "version", "customState" })
            expectReadAsTheFrameworkReadsIt ("{\"" + String (member) + "\": " + nested ("[", "]", depth - 1, "") + "}");

        expectReadAsTheFrameworkReadsIt ("{\"parameters\": {\"MIX\": " + nested ("{\"a\":", "}", depth - 2, "1") + "}}");
    }
}

// Texts made of the pieces JSON is made of, and of pieces near them, in any order.
TEST (PresetJson, RandomTextsAreReadAsTheFrameworksParserReadsThem)
{
    static const char* const pieces[] = {
        "{", "}", "[", "]", ",", ":", " ", "\n", "\t", "\"parameters\"", "\"version\"", "\"customState\"", "\"MIX\"", "\"TAPE_PROB\"",
        "\"x\"", "\"\"", "'s'", "\"\\u00e9t\\u00e9\"", "\"\\ud83d\\ude00\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\u0000\"", "\"\\q\"",
        "\"", "\\", "'", "0", "1", "-", "- 5", "1.5e3", "1.", "2e", "0x1", "12345678901234567890", "true", "tru", "null", "false",
        "\xc3\xa9", "\xff", "\xe2\x80\x83", "\xc2\xa0", "\xc2", "u", "e", ".", "{\"parameters\": {", "{\"MIX\": 0.5}",
    };

    juce::Random random (43);
    const TimeLimit limit ("random texts", 300);

   #if defined(__SANITIZE_ADDRESS__)
    constexpr int cases = 5000;
   #else
    constexpr int cases = 20000;
   #endif

    for (int i = 0; i < cases; ++i)
    {
        std::string text;

        for (int count = random.nextInt (40) + 1; --count >= 0;)
            text += pieces[random.nextInt ((int) std::size (pieces))];

        expectReadAsTheFrameworkReadsIt (String::fromUTF8 (text.data(), (int) text.size()));

        if (HasFatalFailure())
            return;
    }
}

// What a preset is read for is kept; everything else is walked over without being built: the
// members the library has no use for hold a million values, and reading the preset allocates
// memory for none of them, nor does it pool their names.
TEST (PresetJson, WhatIsNotKeptIsNeverBuilt)
{
    const auto listOfObjects = "[" + String::repeatedString ("{},", 100000) + "{}]";
    const auto text = R"({"parameters": {"MIX": 0.5, "unknown": )" + listOfObjects + R"(}, "x": )" + listOfObjects
                      + R"(, "version": "1.17.1"})";

    var kept;
    AllocationCounter::clear();
    {
        const AllocationCounter::Guard counting;
        EXPECT_TRUE (presetjson::parse (text, presetjsoncheck::wanted (false), kept).wasOk());
    }

    EXPECT_LT (AllocationCounter::counted().allocations, 20u);
    EXPECT_EQ (juce::JSON::toString (kept, true), R"({"parameters": {"MIX": 0.5}, "version": "1.17.1"})");
}

// Every shape of preset file, read by the library as the plug-in reads it, is applied or refused as
// it should be, and everything the reading allocates, together, stays within a small multiple of
// the file's size: the file's bytes and its text (twice the file), and the one long text a shape
// may hand the library as a value it reads (twice that again). Lists nested 250 deep took a
// hundred times the file's size, lists of empty objects 25 times.
TEST (PresetShapes, EveryShapeLoadsInMemoryInProportionToItsSize)
{
   #if defined(__SANITIZE_ADDRESS__)
    constexpr size_t bytes = 256 << 10; // the same shapes at a quarter of the sanitizers' cost
   #else
    constexpr size_t bytes = 1 << 20;
   #endif
    constexpr size_t memoryLimit = 4;
    constexpr size_t memoryAllowance = 256 << 10;

    for (const auto& shape : presetshapes::all())
    {
        SCOPED_TRACE (shape.name);
        const TimeLimit limit (shape.name, 120);
        TemporaryHome home;
        ParameterHost host;
        HalvanePresetManager library { host.apvts, "Halvane Kestrune" };
        const auto text = presetshapes::textOf (shape, bytes);
        ASSERT_LE (text.size(), bytes);
        ASSERT_TRUE (userFolderIn (home.folder()).createDirectory());
        ASSERT_TRUE (userFolderIn (home.folder()).getChildFile ("Shape.json").replaceWithData (text.data(), text.size()));

        setNormalisedValue (host.apvts, "MIX", 0.75f);
        AllocationCounter::clear();
        bool loaded = false;
        {
            const AllocationCounter::Guard counting;
            loaded = library.loadPresetByName ("Shape");
        }

        EXPECT_LE (AllocationCounter::counted().bytes, memoryLimit * text.size() + memoryAllowance) << text.size() << " bytes";
        EXPECT_EQ (loaded, shape.outcome != presetshapes::Outcome::listRefused);

        const auto mix = normalisedValue (host.apvts, "MIX");
        EXPECT_EQ (mix, shape.outcome == presetshapes::Outcome::applied ? 0.5f
                        : shape.outcome == presetshapes::Outcome::hostRefused ? 1.0f : 0.75f);
    }
}
