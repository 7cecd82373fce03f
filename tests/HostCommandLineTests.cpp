#include <gtest/gtest.h>

#include "MessageText.h"
#include "RenderArguments.h"

using namespace kestrune::host;

// The host program's pieces that read the command line and word its messages, on their own: they
// look at nothing but their arguments, so each case is decided here without a file or a process.
namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

bool holdsLineBreakOrControl (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f || (*p >= 0x80 && *p <= 0x9f) || *p == 0x2028 || *p == 0x2029)
            return true;

    return false;
}
} // namespace

TEST (HostMessages, EveryControlCharacterIsEscapedAndAListedNameReadsBackAsItself)
{
    struct Case { const char* text; const char* escaped; const char* listed; };
    const Case cases[] = {
        { "Worn Cassette", "Worn Cassette", "Worn Cassette" },
        { "a, b", "a, b", "a, b" },
        { "line\nbreak", "line\\nbreak", "\"line\\nbreak\"" },
        { "tab\there", "tab\\there", "\"tab\\there\"" },
        { "return\r", "return\\r", "\"return\\r\"" },
        { "\x1b[31mred", "\\x1b[31mred", "\"\\x1b[31mred\"" },
        { "bell\x07", "bell\\x07", "\"bell\\x07\"" },
        { "delete\x7f", "delete\\x7f", "\"delete\\x7f\"" },
        { "next line\xc2\x85", "next line\\u0085", "\"next line\\u0085\"" },
        { "separator\xe2\x80\xa8" "after", "separator\\u2028after", "\"separator\\u2028after\"" },
        { "paragraph\xe2\x80\xa9", "paragraph\\u2029", "\"paragraph\\u2029\"" },
        { "back\\slash", "back\\\\slash", "\"back\\\\slash\"" },
        { "back\\n not a break", "back\\\\n not a break", "\"back\\\\n not a break\"" },
        { " spaced ", " spaced ", "\" spaced \"" },
        { "trailing ", "trailing ", "\"trailing \"" },
        { "\"quoted\"", "\"quoted\"", "\"\\\"quoted\\\"\"" },
        { "inner\"quote", "inner\"quote", "inner\"quote" },
        { "", "", "\"\"" },
        { "--help", "--help", "--help" },
        { "\xc3\x89" "cho \xe2\x80\x94 \xe6\xb3\xa2", "\xc3\x89" "cho \xe2\x80\x94 \xe6\xb3\xa2", "\xc3\x89" "cho \xe2\x80\x94 \xe6\xb3\xa2" },
    };

    for (const auto& c : cases)
    {
        const auto text = utf8 (c.text);
        SCOPED_TRACE (c.escaped);
        EXPECT_EQ (escapedForOneLine (text), utf8 (c.escaped));
        EXPECT_FALSE (holdsLineBreakOrControl (escapedForOneLine (text)));
        EXPECT_EQ (listedName (text), utf8 (c.listed));
        EXPECT_FALSE (holdsLineBreakOrControl (listedName (text)));
        EXPECT_EQ (nameFromListing (listedName (text)), std::optional<juce::String> (text));
    }

    // Quoted texts that listedName cannot have written name nothing.
    for (const auto* listed : { "\"unterminated", "\"", "\"an unknown \\q escape\"", "\"a quote \" inside\"", "\"half \\x1\"", "\"nul \\x00\"" })
        EXPECT_FALSE (nameFromListing (utf8 (listed)).has_value()) << listed;
}

TEST (HostMessages, ANameTooLongToReadIsShownCutWithItsLength)
{
    EXPECT_EQ (shownName ("Tape Hiss"), "\"Tape Hiss\"");
    EXPECT_EQ (shownName (juce::String::repeatedString ("x", 64)), "\"" + juce::String::repeatedString ("x", 64) + "\"");
    EXPECT_EQ (shownName (juce::String::repeatedString ("x", 100000)),
               "\"" + juce::String::repeatedString ("x", 60) + utf8 ("\xe2\x80\xa6") + "\" (100000 characters)");
}

//==============================================================================
// The render command's arguments, read into a plan without any I/O.
TEST (RenderArguments, ReadIntoAPlanOrTheFirstProblemInOneLine)
{
    using Kind = RenderPlan::Setting::Kind;

    struct Case
    {
        juce::StringArray arguments;
        juce::String problem; // "" when a plan is expected
        std::function<void (const RenderPlan&)> check = nullptr;
    };

    const Case cases[] = {
        { { "in.wav", "out.wav" }, "",
          [] (const RenderPlan& p)
          {
              EXPECT_FALSE (p.help);
              EXPECT_EQ (p.inputPath, "in.wav");
              EXPECT_EQ (p.outputPath, "out.wav");
              EXPECT_EQ (p.blockSize, 512);
              EXPECT_EQ (p.bits, 0);
              EXPECT_FALSE (p.signal.has_value());
          } },
        { { "--help" }, "", [] (const RenderPlan& p) { EXPECT_TRUE (p.help); } },
        { { "-h" }, "", [] (const RenderPlan& p) { EXPECT_TRUE (p.help); } },
        // Wherever an option may stand, and whatever came before it.
        { { "in.wav", "--frobnicate", "--bits", "12", "--help" }, "", [] (const RenderPlan& p) { EXPECT_TRUE (p.help); } },
        // An option's value is never an option: these name presets.
        { { "--preset", "-h", "in.wav", "out.wav" }, "",
          [] (const RenderPlan& p)
          {
              EXPECT_FALSE (p.help);
              ASSERT_EQ (p.settings.size(), 1u);
              EXPECT_EQ (p.settings[0].kind, Kind::preset);
              EXPECT_EQ (p.settings[0].name, "-h");
          } },
        { { "in.wav", "out.wav", "--preset", "--help" }, "", [] (const RenderPlan& p) { EXPECT_EQ (p.settings.at (0).name, "--help"); } },
        { { "in.wav", "out.wav", "--set", "--help" }, "--set takes \"Name=value\", not \"--help\"" },
        { { "in.wav", "out.wav", "--preset", "Worn Cassette", "--set", " Mix = 50 % ", "--seed", " 7 " }, "",
          [] (const RenderPlan& p)
          {
              ASSERT_EQ (p.settings.size(), 3u);
              EXPECT_EQ (p.settings[0].name, "Worn Cassette");
              EXPECT_EQ (p.settings[1].kind, Kind::parameter);
              EXPECT_EQ (p.settings[1].name, "Mix");
              EXPECT_EQ (p.settings[1].value, "50 %");
              EXPECT_EQ (p.settings[2].name, "Seed");
              EXPECT_EQ (p.settings[2].value, "7");
          } },
        { { "--signal", "sine:27.5", "out.flac", "--bits", "16", "--block", "64", "--keep-latency" }, "",
          [] (const RenderPlan& p)
          {
              ASSERT_TRUE (p.signal.has_value());
              EXPECT_EQ (p.signal->kind, RenderPlan::Signal::Kind::sine);
              EXPECT_EQ (p.signal->frequency, 27.5);
              EXPECT_EQ (p.inputPath, "");
              EXPECT_EQ (p.outputPath, "out.flac");
              EXPECT_EQ (p.bits, 16);
              EXPECT_EQ (p.blockSize, 64);
              EXPECT_TRUE (p.keepLatency);
          } },
        // A file may start with one dash.
        { { "-in.wav", "out.wav" }, "", [] (const RenderPlan& p) { EXPECT_EQ (p.inputPath, "-in.wav"); } },
        { {}, "render takes an input file and an output file" },
        { { "in.wav" }, "render takes an input file and an output file" },
        { { "a.wav", "b.wav", "c.wav" }, "render takes an input file and an output file" },
        { { "--signal", "noise", "in.wav", "out.wav" }, "with --signal, render takes only an output file" },
        { { "in.wav", "out.wav", "--seed" }, "--seed needs a value" },
        // The first problem is the one reported.
        { { "in.wav", "out.wav", "--bits", "12", "--frobnicate" }, "--bits takes 16, 24 or 32, not \"12\"" },
        { { "in.wav", "out.wav", "--frobnicate", "--bits", "12" }, "unknown option --frobnicate" },
        { { "in.wav", "out.wav", "--block", "65537" }, "--block takes a whole number from 1 to 65536, not \"65537\"" },
        { { "in.wav", "out.wav", "--block", "99999999999999999999" }, "--block takes a whole number from 1 to 65536" },
        { { "--signal", "sine:24000", "out.wav" }, "--signal takes sine:HZ" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto read = readRenderArguments (c.arguments);

        if (c.problem.isEmpty())
        {
            ASSERT_TRUE (read.plan.has_value()) << read.error;
            EXPECT_EQ (read.error, "");

            if (c.check != nullptr)
                c.check (*read.plan);
        }
        else
        {
            EXPECT_FALSE (read.plan.has_value());
            EXPECT_TRUE (read.error.startsWith (c.problem)) << read.error;
            EXPECT_EQ (read.error.indexOfChar ('\n'), -1);
        }
    }
}
