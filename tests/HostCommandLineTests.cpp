#include <gtest/gtest.h>

#include <sndfile.h>

#include "AudioFileOutput.h"
#include "MessageText.h"
#include "NameMatch.h"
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
        if (*p < 0x20 || *p == 0x7f || (*p >= 0x80 && *p <= 0xa0) || (*p >= 0x2000 && *p <= 0x200f) || (*p >= 0x2028 && *p <= 0x202f)
            || (*p >= 0x2060 && *p <= 0x206f) || *p == 0xfeff || *p >= 0xe0000)
            return true;

    return false;
}
} // namespace

// Names are shown in the form a shell reads back as the very name: "..." where nothing in it is
// special there, '...' where it needs no escape and holds no quote, else $'...' with escapes.
TEST (HostMessages, EveryControlCharacterIsEscapedAndAListedNameReadsBackAsItself)
{
    struct Case { const char* text; const char* escaped; const char* listed; };
    const Case cases[] = {
        { "Worn Cassette", "Worn Cassette", "\"Worn Cassette\"" },
        { "a, b", "a, b", "\"a, b\"" },
        { "line\nbreak", "line\\nbreak", "$'line\\nbreak'" },
        { "tab\there", "tab\\there", "$'tab\\there'" },
        { "return\r", "return\\r", "$'return\\r'" },
        { "\x1b[31mred", "\\x1b[31mred", "$'\\x1b[31mred'" },
        { "bell\x07", "bell\\x07", "$'bell\\x07'" },
        { "delete\x7f", "delete\\x7f", "$'delete\\x7f'" },
        { "next line\xc2\x85", "next line\\u0085", "$'next line\\u0085'" },
        { "separator\xe2\x80\xa8" "after", "separator\\u2028after", "$'separator\\u2028after'" },
        { "paragraph\xe2\x80\xa9", "paragraph\\u2029", "$'paragraph\\u2029'" },
        // What a shell reads inside double quotes ($ ` \ " and, typed at a prompt, !) puts a name
        // in single quotes; a quote as well in $'...'.
        { "back\\slash", "back\\\\slash", "'back\\slash'" },
        { "back\\n not a break", "back\\\\n not a break", "'back\\n not a break'" },
        { "$HOME", "$HOME", "'$HOME'" },
        { "a`date`", "a`date`", "'a`date`'" },
        { "wow!", "wow!", "'wow!'" },
        { "\"quoted\"", "\"quoted\"", "'\"quoted\"'" },
        { "inner\"quote", "inner\"quote", "'inner\"quote'" },
        { "it's", "it's", "\"it's\"" },
        { "it's $5", "it's $5", "$'it\\'s $5'" },
        { "it's\\", "it's\\\\", "$'it\\'s\\\\'" },
        { "'\n", "'\\n", "$'\\'\\n'" },
        { " spaced ", " spaced ", "\" spaced \"" },
        { "trailing ", "trailing ", "\"trailing \"" },
        { "", "", "\"\"" },
        { "--help", "--help", "\"--help\"" },
        { "~/x", "~/x", "\"~/x\"" },
        { "*.wav", "*.wav", "\"*.wav\"" },
        { "\xc3\x89" "cho \xe2\x80\x94 \xe6\xb3\xa2", "\xc3\x89" "cho \xe2\x80\x94 \xe6\xb3\xa2", "\"\xc3\x89" "cho \xe2\x80\x94 \xe6\xb3\xa2\"" },
        // Characters that would not show as themselves: bidirectional controls, zero-width and
        // other invisible characters, spaces that are no plain space, tags, private use.
        { "right\xe2\x80\xaeto left", "right\\u202eto left", "$'right\\u202eto left'" },
        { "isolate\xe2\x81\xa6x\xe2\x81\xa9", "isolate\\u2066x\\u2069", "$'isolate\\u2066x\\u2069'" },
        { "mark\xe2\x80\x8f", "mark\\u200f", "$'mark\\u200f'" },
        { "zero\xe2\x80\x8bwidth", "zero\\u200bwidth", "$'zero\\u200bwidth'" },
        { "joiner\xe2\x81\xa0", "joiner\\u2060", "$'joiner\\u2060'" },
        { "\xef\xbb\xbf" "bom", "\\ufeffbom", "$'\\ufeffbom'" },
        { "no\xc2\xa0" "break", "no\\u00a0break", "$'no\\u00a0break'" },
        { "thin\xe2\x80\x89space", "thin\\u2009space", "$'thin\\u2009space'" },
        { "wide\xe3\x80\x80space", "wide\\u3000space", "$'wide\\u3000space'" },
        { "soft\xc2\xad" "hyphen", "soft\\u00adhyphen", "$'soft\\u00adhyphen'" },
        { "selector\xef\xb8\x8f", "selector\\ufe0f", "$'selector\\ufe0f'" },
        { "tag\xf3\xa0\x81\x81", "tag\\U000e0041", "$'tag\\U000e0041'" },
        { "private\xee\x80\x80", "private\\ue000", "$'private\\ue000'" },
        { "filler\xe3\x85\xa4", "filler\\u3164", "$'filler\\u3164'" },
        // An escape is followed by a hex digit: \u and \U take all their digits, \x two.
        { "zero\xe2\x80\x8b" "beef", "zero\\u200bbeef", "$'zero\\u200bbeef'" },
        { "esc\x1b" "ff", "esc\\x1bff", "$'esc\\x1bff'" },
        // Letters from other alphabets show as themselves, also those that look like Latin ones.
        { "M\xd1\x96x", "M\xd1\x96x", "\"M\xd1\x96x\"" },
    };

    for (const auto& c : cases)
    {
        const auto text = utf8 (c.text);
        SCOPED_TRACE (c.listed);
        EXPECT_EQ (escapedForOneLine (text), utf8 (c.escaped));
        EXPECT_FALSE (holdsLineBreakOrControl (escapedForOneLine (text)));
        EXPECT_EQ (listedName (text), utf8 (c.listed));
        EXPECT_EQ (shownName (text), utf8 (c.listed));
        EXPECT_FALSE (holdsLineBreakOrControl (listedName (text)));
        EXPECT_EQ (nameFromListing (listedName (text)), std::optional<juce::String> (text));
        EXPECT_EQ (bytesFromShownForm (c.listed), std::optional<std::string> (c.text));
    }

    // The forms read back as bash reads them, and as the program wrote them before ("..." with
    // backslash escapes); a text in none of them is the name itself.
    struct Reading { const char* typed; const char* name; };
    const Reading readings[] = {
        { "Mix", "Mix" }, { "\"Tape Hiss\"", "Tape Hiss" }, { "'a\\b'", "a\\b" }, { "$'a\\x41\\101\\u00e9\\e\\q'", "aAA\xc3\xa9\x1b\\q" },
        { "$'\\\"\\?'", "\"?" }, { "\"line\\nbreak\"", "line\nbreak" }, { "\"\\\"quoted\\\"\"", "\"quoted\"" }, { "\"back\\\\slash\"", "back\\slash" },
        { "\"Tape\\u0020Hiss\"", "Tape Hiss" },
    };

    for (const auto& r : readings)
        EXPECT_EQ (nameFromListing (utf8 (r.typed)), std::optional<juce::String> (utf8 (r.name))) << r.typed;

    // Quoted texts that stand for no name.
    for (const auto* listed : { "\"unterminated", "\"", "'", "$'", "'a'b'", "$'a'b'", "\"an unknown \\q escape\"", "\"a quote \" inside\"",
                                "\"half \\x1\"", "\"nul \\x00\"", "$'nul \\x00'", "$'nul \\0'", "\"a letter as \\x41\"", "\"a byte \\xe0\"",
                                "$'a byte \\xe0'", "\"a surrogate \\ud800\"", "$'a surrogate \\ud800'", "\"beyond \\U00110000\"",
                                "\"short \\U0001f60\"" })
        EXPECT_FALSE (nameFromListing (utf8 (listed)).has_value()) << listed;
}

// A path or file name is bytes: what is not UTF-8 (a stray byte, an overlong form, a surrogate) is
// shown byte by byte as \xNN in $'...', everything else as a name is shown; each form reads back
// as the bytes.
TEST (HostMessages, APathsBytesAreShownInTheFormOfANameAndWhatIsNotUtf8ByteByByte)
{
    struct Case { std::string bytes; const char* shown; bool utf8; };
    const Case cases[] = {
        { "/tmp/out.wav", "\"/tmp/out.wav\"", true },
        { "/tmp/\xff\xfe.wav", "$'/tmp/\\xff\\xfe.wav'", false },
        { "caf\xe9.wav", "$'caf\\xe9.wav'", false },                 // Latin-1, not UTF-8
        { "caf\xc3\xa9.wav", "\"caf\xc3\xa9.wav\"", true },
        { "over\xc0\xaflong", "$'over\\xc0\\xaflong'", false },    // an overlong "/"
        { "sur\xed\xa0\x80rogate", "$'sur\\xed\\xa0\\x80rogate'", false },
        { "cut\xe2\x80", "$'cut\\xe2\\x80'", false },
        { "\xff" "ab", "$'\\xffab'", false },
        { "a\nb\\c", "$'a\\nb\\\\c'", true },
        { "it's $x\xff", "$'it\\'s $x\\xff'", false },
        { "evil\xe2\x80\xae" "vaw.exe", "$'evil\\u202evaw.exe'", true },
        { "", "\"\"", true },
        { " lead", "\" lead\"", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        EXPECT_EQ (shownBytes (c.bytes), utf8 (c.shown));
        EXPECT_FALSE (holdsLineBreakOrControl (shownBytes (c.bytes)));
        EXPECT_EQ (isValidUtf8 (c.bytes), c.utf8);
        EXPECT_EQ (bytesFromShownForm (c.shown), std::optional<std::string> (c.bytes));
    }
}

// A typed name is found exactly, else in any case, else as the name a form the program shows
// stands for; a suggestion that would look like what was typed says how they differ, and so does
// a text that looks like one of the texts known for it (a choice, an extension, an option).
TEST (HostMessages, ATypedNameIsFoundInTheFormShownAndALookAlikeSuggestionSaysHowItDiffers)
{
    const juce::StringArray names { "Mix", "mix", "Tape Hiss", " lead space", "Quote\"d", "a$b" };

    struct Found { const char* typed; int index; };
    const Found found[] = {
        { "Mix", 0 }, { "mix", 1 }, { "MIX", 0 }, { "tape hiss", 2 }, { "\"Tape Hiss\"", 2 }, { "\" lead space\"", 3 },
        { " lead space", 3 }, { "\"Quote\\\"d\"", 4 }, { "'Quote\"d'", 4 }, { "Quote\"d", 4 }, { "\"Tape\\u0020Hiss\"", 2 },
        { "$'Tape\\x20Hiss'", 2 }, { "'a$b'", 5 }, { "a$b", 5 },
        { "\"Tape Hiss", -1 }, { "Tape\xc2\xa0Hiss", -1 }, { "\"\"", -1 }, { "Tape  Hiss", -1 }, { "'Tape Hiss", -1 },
    };

    for (const auto& f : found)
        EXPECT_EQ (indexOfTypedName (names, utf8 (f.typed)), f.index) << f.typed;

    struct Difference { const char* typed; const char* name; const char* how; };
    const Difference differences[] = {
        { "M\xd1\x96x", "Mix", "you typed U+0456 for \"i\" at character 2" },
        { "\xd0\x9cix", "Mix", "you typed U+041C for \"M\" at character 1" },
        { "Tape\xc2\xa0Hiss", "Tape Hiss", "you typed U+00A0 for \" \" at character 5" },
        { "Tape  Hiss", "Tape Hiss", "you typed an extra \" \" at character 5" },
        { "Mix\xe2\x80\x8b", "Mix", "you typed an extra U+200B at character 4" },
        { "\xe2\x80\x9cMix\xe2\x80\x9d", "Mix", "you typed an extra U+201C at character 1, an extra U+201D at character 5" },
        { "Mx", "Mix", "" },
        { "Mux", "Mix", "" },
        { "mix", "Mix", "" },
        { "Tap\xc2\xa0Hss", "Tape Hiss", "you typed no \"e\" before character 4, U+00A0 for \" \" at character 4, no \"i\" before character 6" },
        { "empty", "Dusty 45", "" },
        { "arr", "Bad Blocks", "" },
    };

    for (const auto& d : differences)
        EXPECT_EQ (howTheyDiffer (utf8 (d.typed), utf8 (d.name)), utf8 (d.how)) << d.typed;

    // A text known for what it names is suggested only where the two differ in look-alikes alone.
    struct LookAlike { const char* typed; juce::StringArray known; const char* suggestion; };
    const LookAlike lookAlikes[] = {
        { "GS\xd0\x9c", { "Mu-law", "GSM" }, "did you mean \"GSM\"? (you typed U+041C for \"M\" at character 3)" },
        { "\xd0\xben", { "on", "off" }, "did you mean \"on\"? (you typed U+043E for \"o\" at character 1)" },
        { "1/8\xd0\xa2", { "1/8T", "1/8" }, "did you mean \"1/8T\"? (you typed U+0422 for \"T\" at character 4)" },
        { ".w\xd0\xb0v", { ".wav", ".flac" }, "did you mean \".wav\"? (you typed U+0430 for \"a\" at character 3)" },
        { ".wav\xe2\x80\x8b", { ".wav", ".flac" }, "did you mean \".wav\"? (you typed an extra U+200B at character 5)" },
        { "GSN", { "GSM" }, "" },
        { "maybe", { "on", "off" }, "" },
        { "x\xd0\xbex", { "on", "off" }, "" },
    };

    for (const auto& l : lookAlikes)
        EXPECT_EQ (lookAlikeOf (utf8 (l.typed), l.known), utf8 (l.suggestion)) << l.typed;

    EXPECT_EQ (notPlainAscii (utf8 ("5\xef\xbc\x90 %")), "you typed U+FF10 at character 2, which is not ASCII");
    EXPECT_EQ (notPlainAscii ("50 %"), "");

    // In the whole message, after the suggestion; the typed name shown as typed.
    EXPECT_EQ (unknownName ("parameter", utf8 ("M\xd1\x96x"), { "Mix", "Seed" }, "params"),
               utf8 ("unknown parameter \"M\xd1\x96x\"; did you mean \"Mix\"? (you typed U+0456 for \"i\" at character 2) (params lists them all)"));
    EXPECT_EQ (unknownName ("preset", "$'Tape\\u200bHiss'", { "Tape Hiss" }, "render --help"),
               juce::String ("unknown preset $'Tape\\u200bHiss'; did you mean \"Tape Hiss\"? (you typed U+200B for \" \" at character 5) "
                             "(render --help lists them all)"));
}

TEST (HostMessages, ANameTooLongToReadIsShownCutWithItsLength)
{
    EXPECT_EQ (shownName ("Tape Hiss"), "\"Tape Hiss\"");
    EXPECT_EQ (shownName (juce::String::repeatedString ("x", 64)), "\"" + juce::String::repeatedString ("x", 64) + "\"");
    EXPECT_EQ (shownName (juce::String::repeatedString ("x", 100000)),
               "\"" + juce::String::repeatedString ("x", 60) + utf8 ("\xe2\x80\xa6") + "\" (100000 characters)");
    EXPECT_EQ (shownName (juce::String::repeatedString ("$", 100)),
               "'" + juce::String::repeatedString ("$", 60) + utf8 ("\xe2\x80\xa6") + "' (100 characters)");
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
        { { "in.wav", "out.wav", "--set", "Mix" }, "--set takes \"Name=value\", not \"Mix\"" },
        { { "in.wav", "out.wav", "--set", utf8 ("Mix\xef\xbc\x9d" "50") },
          utf8 ("--set takes \"Name=value\", not \"Mix\xef\xbc\x9d" "50\" (you typed U+FF1D at character 4 for \"=\")") },
        { { "in.wav", "out.wav", "--bits", "1\x1b" }, "--bits takes 16, 24 or 32, not $'1\\x1b'" },
        { { "in.wav", "out.wav", "--bits", utf8 ("\xef\xbc\x91\xef\xbc\x96") }, utf8 ("--bits takes 16, 24 or 32, not \"\xef\xbc\x91\xef\xbc\x96\"; did you mean \"16\"? (you typed U+FF11 for \"1\" at character 1, U+FF16 for \"6\" at character 2)") },
        { { "--signal", utf8 ("n\xd0\xbeise"), "out.wav" }, utf8 ("--signal takes sine:HZ (HZ a plain number above 0 and below 24000, as 440 or 27.5), noise, sweep, impulse or silence, not \"n\xd0\xbeise\"; did you mean \"noise\"? (you typed U+043E for \"o\" at character 2)") },
        { { "--signal", utf8 ("sine:4\xef\xbc\x94\xef\xbc\x90"), "out.wav" }, utf8 ("--signal takes sine:HZ (HZ a plain number above 0 and below 24000, as 440 or 27.5), noise, sweep, impulse or silence, not \"sine:4\xef\xbc\x94\xef\xbc\x90\" (after the colon, you typed U+FF14 at character 2, which is not ASCII)") },
        { { "in.wav", "out.wav", utf8 ("--s\xd0\xb5t"), "Mix=1" }, utf8 ("unknown option \"--s\xd0\xb5t\"; did you mean \"--set\"? (you typed U+0435 for \"e\" at character 4) (render --help lists the options)") },
        // "--" ends the options: every argument after it is a file, whatever it starts with.
        { { "--", "-h", "--help" }, "", [] (const RenderPlan& p) { EXPECT_FALSE (p.help); EXPECT_EQ (p.inputPath, "-h"); EXPECT_EQ (p.outputPath, "--help"); } },
        { { "--signal", "noise", "--", "--bits" }, "", [] (const RenderPlan& p) { EXPECT_EQ (p.outputPath, "--bits"); EXPECT_EQ (p.bits, 0); } },
        { { "in.wav", "--", "out.wav", "--bits", "16" }, "render takes an input file and an output file" },
        { { "--", "--", "out.wav" }, "", [] (const RenderPlan& p) { EXPECT_EQ (p.inputPath, "--"); } },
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

// IN and OUT are bytes, used as they are, UTF-8 or not; every other argument is text, and one that
// is not UTF-8 is refused in one line that says so.
TEST (RenderArguments, PathsAreBytesAndEveryOtherArgumentIsText)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* problem; // "" when a plan is expected
        std::string input = {}, output = {};
    };

    const Case cases[] = {
        { { "in\xff.wav", "out\xe9.wav" }, "", "in\xff.wav", "out\xe9.wav" },
        { { "~/in.wav", "lnk/../out.wav/" }, "", "~/in.wav", "lnk/../out.wav/" },
        { { "--signal", "noise", "\xc0\xaf.wav" }, "", "", "\xc0\xaf.wav" },
        { { "in.wav", "out.wav", "--preset", "Worn\xff" }, "the value of --preset $'Worn\\xff' is not UTF-8 text; retype it" },
        { { "in.wav", "out.wav", "--set", "Mix=5\xc0\x80" }, "the value of --set $'Mix=5\\xc0\\x80' is not UTF-8 text; retype it" },
        { { "in.wav", "out.wav", "--\xff" }, "unknown option $'--\\xff' (render --help lists the options)" },
    };

    for (const auto& c : cases)
    {
        const auto read = readRenderArguments (c.arguments);

        if (*c.problem == 0)
        {
            ASSERT_TRUE (read.plan.has_value()) << read.error;
            EXPECT_EQ (read.plan->inputPath, c.input);
            EXPECT_EQ (read.plan->outputPath, c.output);
        }
        else
        {
            EXPECT_EQ (read.error, utf8 (c.problem));
        }
    }
}

//==============================================================================
// What each output container holds, checked before a render starts and again at every write,
// in the program's own words rather than the codec library's.
TEST (OutputFormats, EachContainerRefusesWhatItCannotHoldInOneLineThatNamesTheLimit)
{
    constexpr juce::int64 aiffDataBytes = 0xFFFFFFFFll - 1024;
    constexpr juce::int64 flacFrames = ((juce::int64) 1 << 36) - 1;

    struct Case
    {
        const char* name;
        int bits;
        int sampleRate;
        int channels;
        juce::int64 frames;
        const char* reason; // "" when the format holds it
    };

    const Case cases[] = {
        { "out.flac", 24, 655350, 2, 48000, "" },
        { "out.flac", 24, 655351, 2, 48000, "FLAC holds sample rates of at most 655350 Hz; the render is at 655351 Hz" },
        { "out.flac", 16, 768000, 1, 48000, "FLAC holds sample rates of at most 655350 Hz; the render is at 768000 Hz" },
        { "out.flac", 24, 48000, 8, 48000, "" },
        { "out.flac", 24, 48000, 9, 48000, "FLAC holds at most 8 channels; the render has 9" },
        { "out.flac", 24, 48000, 2, flacFrames, "" },
        { "out.flac", 16, 48000, 2, flacFrames + 1, "a 16-bit FLAC file holds at most 68719476735 frames of stereo (397 h 40 min 55 s at 48000 Hz); the render is 68719476736 frames long" },
        { "out.aiff", 24, 48000, 2, aiffDataBytes / 6, "" },
        { "out.aiff", 24, 48000, 2, aiffDataBytes / 6 + 1, "a 24-bit AIFF file holds at most 715827711 frames of stereo (4 h 8 min 33 s at 48000 Hz); the render is 715827712 frames long" },
        { "out.aif", 16, 48000, 1, aiffDataBytes / 2 + 1, "a 16-bit AIFF file holds at most 2147483135 frames of mono (12 h 25 min 39 s at 48000 Hz)" },
        { "out.aiff", 32, 96000, 2, aiffDataBytes / 8 + 1, "a 32-bit float AIFF file holds at most 536870783 frames of stereo (1 h 33 min 12 s at 96000 Hz)" },
        { "out.aiff", 24, 768000, 1024, 48000, "" },
        { "out.aiff", 24, 48000, 1024, aiffDataBytes / 3072 + 1, "a 24-bit AIFF file holds at most 1398100 frames of 1024 channels (29 s at 48000 Hz)" },
        { "out.aiff", 24, 48000, 1025, 48000, "AIFF holds at most 1024 channels; the render has 1025" },
        { "out.wav", 32, 768000, 2, (juce::int64) 1 << 40, "" },
        { "out.wav", 16, 48000, 1025, 48000, "WAV holds at most 1024 channels; the render has 1025" },
        { "out.wav", 32, 536870911, 2, 48000, "" },
        { "out.wav", 32, 536870912, 2, 48000, "WAV holds sample rates of at most 536870911 Hz; the render is at 536870912 Hz" },
    };

    const auto folder = juce::File::createTempFile ("kestrune-formats");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + juce::String (c.bits) + "-bit " + juce::String (c.sampleRate) + " Hz "
                      + juce::String (c.channels) + " channels " + juce::String (c.frames) + " frames");
        juce::String error;
        const auto target = folder.getChildFile (c.name);
        const auto format = outputFormatFor (target, c.bits, error);
        ASSERT_TRUE (format.has_value()) << error;
        const auto reason = whyFormatCannotHold (*format, c.sampleRate, c.channels, c.frames);

        if (*c.reason == 0)
        {
            EXPECT_FALSE (reason.has_value()) << *reason;
            continue;
        }

        ASSERT_TRUE (reason.has_value());
        EXPECT_TRUE (reason->startsWith (c.reason)) << *reason;

        // A rate or a channel count the container cannot hold is refused by the output itself too,
        // in the same words, before the codec library is asked, and nothing is left behind.
        if (c.frames <= 48000 && c.channels <= 1025)
        {
            EXPECT_EQ (AudioFileOutput::create (target, *format, c.channels, c.sampleRate, error), nullptr);
            EXPECT_EQ (error, "cannot write \"" + target.getFullPathName() + "\": " + c.reason);
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }
    }

    folder.deleteRecursively();
}

// A render longer than its input promised stops at what the container holds, with the same words,
// and leaves nothing.
TEST (OutputFormats, AWritePastWhatTheContainerHoldsFailsAndLeavesNothing)
{
    const auto folder = juce::File::createTempFile ("kestrune-formats");
    ASSERT_TRUE (folder.createDirectory());
    juce::String error;
    const auto target = folder.getChildFile ("out.aiff");
    auto format = outputFormatFor (target, 16, error);
    ASSERT_TRUE (format.has_value());
    // The same container made to hold 1000 frames of stereo, so that the limit is reached at once.
    format->mostDataBytes = 1000 * 4;

    auto output = AudioFileOutput::create (target, *format, 2, 48000, error);
    ASSERT_NE (output, nullptr) << error;
    juce::AudioBuffer<float> block (2, 600);
    block.clear();
    EXPECT_TRUE (output->write (block, 0, 600));
    EXPECT_FALSE (output->write (block, 0, 600));
    EXPECT_EQ (output->getError(), "cannot write \"" + target.getFullPathName()
                                       + "\": a 16-bit AIFF file holds at most 1000 frames of stereo (0 s at 48000 Hz); the render is 1200 frames long");
    EXPECT_FALSE (output->commit (error));
    output.reset();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    folder.deleteRecursively();
}
