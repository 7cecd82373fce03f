#include <gtest/gtest.h>

#include <clocale>

#include "LanguageCodes.h"
#include "PaddedReferences.h"
#include "PluginProcessor.h"
#include "PresetTestSupport.h"
#include "StrictXml.h"
#include "TimeLimit.h"

namespace
{
using juce::String;

constexpr juce::uint32 stateMagic = 0x21324356;

juce::MemoryBlock stateOf (KestruneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (KestruneAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock framedBlock (const String& xmlText, juce::uint32 lengthField, juce::uint32 magic = stateMagic)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) lengthField);
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock framedBlock (const String& xmlText)
{
    return framedBlock (xmlText, (juce::uint32) xmlText.getNumBytesAsUTF8());
}

String textOf (const juce::MemoryBlock& block)
{
    return String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

juce::uint32 lengthFieldOf (const juce::MemoryBlock& block)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
}

// Everything a restore may change, in a form that compares whole.
struct Observed
{
    String tree;
    bool tooltips;
    int language;
    String presetName;

    bool operator== (const Observed& other) const
    {
        return tree == other.tree && tooltips == other.tooltips && language == other.language
               && presetName == other.presetName;
    }
};

void PrintTo (const Observed& observed, std::ostream* out)
{
    *out << observed.tooltips << " " << observed.language << " " << observed.presetName << " " << observed.tree;
}

Observed observe (KestruneAudioProcessor& processor)
{
    return { processor.apvts.copyState().toXmlString(), processor.showTooltips.load(), processor.languageIndex.load(),
             processor.presetLibrary.getCurrentPresetName() };
}

// A processor whose values and settings all differ from a fresh one's.
void moveAwayFromDefaults (KestruneAudioProcessor& processor)
{
    auto value = 0.0f;

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (value = std::fmod (value + 0.29f, 1.0f));

    processor.showTooltips = true;
    processor.languageIndex = 1;
    processor.presetLibrary.setCurrentPresetName ("Before");
}

String repeated (const char* piece, int count)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < count; ++i)
        out << piece;

    return out.toString();
}

// A fresh processor's text with `depth` levels of an unknown element inside the root.
String nestedStateText (int depth);

String freshStateText()
{
    KestruneAudioProcessor fresh;
    return textOf (stateOf (fresh));
}

// The XML of a fresh processor's block with a part of it replaced.
String freshStateText (const String& from, const String& to)
{
    jassert (from.isNotEmpty());
    return freshStateText().replace (from, to);
}
} // namespace

namespace
{
String nestedStateText (int depth)
{
    return freshStateText ("</Parameters>", repeated ("<a>", depth) + repeated ("</a>", depth) + "</Parameters>");
}
} // namespace

//==============================================================================
TEST (PluginState, ARoundTripRestoresEveryValueAndTheThreeSettings)
{
    TemporaryHome home;
    KestruneAudioProcessor source;
    moveAwayFromDefaults (source);
    source.languageIndex = 2;
    source.presetLibrary.setCurrentPresetName ("Mine & <\"Yours\">");

    KestruneAudioProcessor target;
    restore (target, stateOf (source));

    for (const auto& entry : ParameterPointers::entries())
        EXPECT_EQ (target.apvts.getRawParameterValue (entry.id)->load(), source.apvts.getRawParameterValue (entry.id)->load())
            << entry.id;

    EXPECT_TRUE (target.showTooltips.load());
    EXPECT_EQ (target.languageIndex.load(), 2);
    EXPECT_EQ (target.presetLibrary.getCurrentPresetName(), "Mine & <\"Yours\">");
}

TEST (PluginState, AFreshBlockHasTheExactFrame)
{
    TemporaryHome home;
    KestruneAudioProcessor processor;
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const char*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (String (bytes, 4), "VC2!");
    EXPECT_EQ (lengthFieldOf (block), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    EXPECT_TRUE (text.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters tooltipsEnabled="0" )"
                                  R"(uiLanguage="en" currentPreset="Default"><PARAM id="CD_ENABLE" )")) << text;
    EXPECT_TRUE (text.endsWith (R"(<PARAM id="VINYL_WEAR" value="0.0"/></Parameters>)")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_EQ (juce::parseXML (text)->getNumChildElements(), 45);

    // The settings went into the copy only.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("currentPreset"));
    EXPECT_FALSE (processor.apvts.state.hasProperty ("tooltipsEnabled"));
}

TEST (PluginState, RefusedBlocksChangeNothing)
{
    TemporaryHome home;
    const auto valid = [] { KestruneAudioProcessor source; return stateOf (source); }();
    const auto validText = textOf (valid);

    auto withByte = [] (juce::MemoryBlock block, size_t index, char value)
    {
        block[index] = value;
        return block;
    };

    struct Refusal
    {
        const char* label;
        juce::MemoryBlock block;
        const char* reason; // the log line's, after "[Kestrune] Saved state not restored: "
    };

    const auto unframed = "it does not start as the plug-in's state does (\"VC2!\" and the length of a text)";
    const auto tooLarge = ""; // its size is said
    const Refusal refusals[] = {
        { "empty", {}, "it is 0 bytes long, too short for a state" },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8), "it is 8 bytes long, too short for a state" },
        { "wrong magic", withByte (valid, 0, 'W'), unframed },
        { "length 0", framedBlock (validText, 0), unframed },
        { "length with the top bit set", framedBlock (validText, 0x80000000u), unframed },
        { "length -1", framedBlock (validText, 0xffffffffu), unframed },
        { "not XML", framedBlock ("VC2! is not a document"), "its XML is not read: no root element" },
        { "declaration only", framedBlock (R"(<?xml version="1.0" encoding="UTF-8"?>)"), "its XML is not read: no root element" },
        { "another root tag", framedBlock (validText.replace ("Parameters", "State")), "its root element is not <Parameters>" },
        { "a longer root tag", framedBlock (validText.replace ("Parameters", "ParametersX")), "its root element is not <Parameters>" },
        { "nested 256 deep below the root", framedBlock (nestedStateText (256)), "its XML is not read: elements nested too deeply" },
        { "nested 25,000 deep", framedBlock (nestedStateText (25000)), "its XML is not read: elements nested too deeply" },
        { "nested 150,000 deep", framedBlock (nestedStateText (150000)), tooLarge },
        { "beyond 1 MiB", framedBlock (validText.replace ("<Parameters ", "<Parameters pad=\"" + String::repeatedString (" ", 1 << 20) + "\" ")),
          tooLarge },
        { "a reference to no character", framedBlock (validText.replace ("value=\"0.0\"", "value=\"&#x110000;\"")),
          "its XML is not read: a character reference that is not one to a character" },
    };

    KestruneAudioProcessor processor;
    moveAwayFromDefaults (processor);
    const auto before = observe (processor);
    const auto filesBefore = snapshotFolder (home.folder());

    // Each refusal says why in one line of the log: the host restores its own bypass switch
    // whatever the plug-in does, so nothing else would tell why the settings did not come back.
    for (const auto& refusal : refusals)
    {
        const TimeLimit limit (refusal.label, 120);
        LogCapture log;
        restore (processor, refusal.block);
        EXPECT_EQ (observe (processor), before) << refusal.label;
        const auto reason = String (refusal.reason).isNotEmpty()
                              ? String (refusal.reason)
                              : "it is " + String ((int) refusal.block.getSize()) + " bytes long; a state is at most 1048576";
        EXPECT_EQ (log.lines, juce::StringArray { "[Kestrune] Saved state not restored: " + reason }) << refusal.label;
    }

    LogCapture log;
    processor.setStateInformation (valid.getData(), -1);
    EXPECT_EQ (observe (processor), before) << "negative size";
    EXPECT_EQ (log.lines, juce::StringArray { "[Kestrune] Saved state not restored: it is 0 bytes long, too short for a state" });
    EXPECT_EQ (snapshotFolder (home.folder()), filesBefore);

    // A state that is restored writes no line.
    log.lines.clear();
    restore (processor, valid);
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
}

// Each value of a saved state, every parameter's id and value and the three settings, written
// with character references of any number of leading zeros, hexadecimal and decimal: well-formed
// XML that any XML reader reads as the same values, and so does the restore. The framework's
// reader refused a reference of more than 8 hexadecimal or 12 decimal digits, and with it the
// whole state: the plug-in came back bypassed with every setting at its default.
TEST (PluginState, ReferencesWithAnyNumberOfLeadingZerosRestoreEveryValue)
{
    TemporaryHome home;
    KestruneAudioProcessor source;
    moveAwayFromDefaults (source);
    source.languageIndex = 2;
    // The longest name a restore takes: 255 characters, each written in up to 46 bytes.
    source.presetLibrary.setCurrentPresetName (String::repeatedString ("Tape ", 51));
    const auto plainText = textOf (stateOf (source)).toStdString();
    const auto paddedText = paddedreferences::withPaddedReferences (plainText);
    // Nine hexadecimal and thirteen decimal digits and more.
    ASSERT_NE (paddedText.find ("&#x00000000"), std::string::npos);
    ASSERT_NE (paddedText.find ("&#0000000000000"), std::string::npos);
    EXPECT_EQ (strictXmlProblem (paddedText.data(), (int) paddedText.size()), "");

    KestruneAudioProcessor plain, padded;
    moveAwayFromDefaults (plain);
    moveAwayFromDefaults (padded);
    restore (plain, framedBlock (String (plainText)));
    LogCapture log;
    restore (padded, framedBlock (String::fromUTF8 (paddedText.data(), (int) paddedText.size())));

    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (observe (padded), observe (plain));
    EXPECT_EQ (padded.presetLibrary.getCurrentPresetName(), String::repeatedString ("Tape ", 51));
    EXPECT_EQ (padded.languageIndex.load(), 2);

    for (const auto& entry : ParameterPointers::entries())
        EXPECT_EQ (padded.apvts.getRawParameterValue (entry.id)->load(), source.apvts.getRawParameterValue (entry.id)->load())
            << entry.id;
}

TEST (PluginState, TheRootTagIsComparedIgnoringCaseAndOnlyTheBytesPresentAreRead)
{
    TemporaryHome home;
    const auto lowerCase = freshStateText ("Parameters", "parameters");

    struct Accepted
    {
        const char* label;
        juce::MemoryBlock block;
    };

    const Accepted accepted[] = {
        { "lower-case root", framedBlock (lowerCase) },
        { "length beyond the data", framedBlock (freshStateText(), 1000000) },
    };

    for (const auto& variant : accepted)
    {
        KestruneAudioProcessor processor;
        moveAwayFromDefaults (processor);
        restore (processor, variant.block);

        EXPECT_EQ (processor.presetLibrary.getCurrentPresetName(), "Default") << variant.label;
        EXPECT_FALSE (processor.showTooltips.load()) << variant.label;
        EXPECT_EQ (processor.apvts.getRawParameterValue ("MIX")->load(), 100.0f) << variant.label;
    }
}

TEST (PluginState, ARestoreKeepsUnknownAttributesButNotThePresetName)
{
    TemporaryHome home;
    KestruneAudioProcessor processor;
    restore (processor, framedBlock (freshStateText ("<Parameters ", R"(<Parameters extra="kept" )")));

    const auto& live = processor.apvts.state;
    EXPECT_FALSE (live.hasProperty ("currentPreset"));
    EXPECT_TRUE (live.hasProperty ("tooltipsEnabled"));
    EXPECT_TRUE (live.hasProperty ("uiLanguage"));

    processor.showTooltips = true;
    EXPECT_TRUE (textOf (stateOf (processor)).contains (R"(<Parameters extra="kept" tooltipsEnabled="1" uiLanguage="en" currentPreset="Default">)"));
}

namespace
{
// What a strict reader says of a block's XML text.
std::string strictXmlProblem (const juce::MemoryBlock& block)
{
    return ::strictXmlProblem (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

class ScopedUtf8Locale
{
public:
    ScopedUtf8Locale()
    {
        const auto* current = std::setlocale (LC_CTYPE, nullptr);
        previous = current != nullptr ? current : "C";
        EXPECT_NE (std::setlocale (LC_CTYPE, "C.UTF-8"), nullptr);
    }

    ~ScopedUtf8Locale() { std::setlocale (LC_CTYPE, previous.c_str()); }

private:
    std::string previous;
};

// The state text as bytes, so that a test can put in bytes that are not UTF-8.
juce::MemoryBlock framedBytes (const std::string& xmlBytes)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) stateMagic);
    out.writeInt ((int) xmlBytes.size());
    out.write (xmlBytes.data(), xmlBytes.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace

// An attribute that the next save could not write as XML again is not kept: the saved state must
// stay readable for any tool, not only for the plug-in.
TEST (PluginState, OnlyAttributesThatXmlCanCarryAreKeptAndEverySavedStateIsWellFormed)
{
    TemporaryHome home;

    struct Case
    {
        const char* label;
        std::string name, value; // as bytes
        bool kept;
    };

    const Case cases[] = {
        { "plain name", "plain", "x", true },
        { "letters beyond ASCII", "\xC3\xBCml\xC3\xA4ut", "\xE2\x82\xAC \xE4\xB8\xAD", true },
        { "escaped markup", "markup", "&lt;&amp;&quot;&gt;", true },
        { "name starts with a digit", "1digit", "x", false },
        { "name starts with a dash", "-dash", "x", false },
        { "name starts with a dot", ".dot", "x", false },
        { "name is a lone 0xB5 byte", "\xB5", "x", false },
        { "name holds a lone 0xB5 byte", "a\xB5", "x", false },
        { "name with an undeclared prefix", "ns:a", "x", false },
        { "namespace declaration", "xmlns", "urn:x", false },
        { "value holds a lone 0xB5 byte", "hostile", "a\xB5z", false },
        { "value holds a truncated sequence", "hostile", "a\xE2\x82z", false },
        { "value holds an overlong slash", "hostile", "\xC0\xAF", false },
        { "value holds a surrogate", "hostile", "\xED\xA0\x80", false },
        { "value holds U+FFFF", "hostile", "\xEF\xBF\xBF", false },
        { "value holds a control character", "hostile", "a\x01z", false },
        { "value holds an escaped control character", "hostile", "a&#1;z", false },
        { "value holds an escaped tab", "hostile", "a&#9;z", false },
        { "value holds a C1 control character", "hostile", "a\xC2\x85z", false },
    };

    // Hosts run in the user's locale, usually a UTF-8 one, in which the framework's reader also
    // takes letters beyond ASCII in names.
    const ScopedUtf8Locale utf8Locale;
    const auto fresh = freshStateText().toStdString();
    const auto rootStart = fresh.find ("<Parameters ") + 12;
    const auto mixEntry = fresh.find (R"(id="MIX" value="100.0")");
    ASSERT_NE (mixEntry, std::string::npos);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // MIX at 33 shows that the block was restored at all.
        auto text = fresh;
        text.replace (mixEntry, 22, R"(id="MIX" value="33.0")");
        text.insert (rootStart, "before=\"1\" " + c.name + "=\"" + c.value + "\" after=\"2\" ");

        KestruneAudioProcessor processor;
        restore (processor, framedBytes (text));
        ASSERT_EQ (processor.apvts.getRawParameterValue ("MIX")->load(), 33.0f);

        const auto saved = stateOf (processor);
        EXPECT_EQ (strictXmlProblem (saved), "");
        const auto savedText = std::string (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
        EXPECT_NE (savedText.find ("before=\"1\""), std::string::npos);
        EXPECT_NE (savedText.find ("after=\"2\""), std::string::npos);
        EXPECT_EQ (savedText.find (" " + c.name + "=\"") != std::string::npos, c.kept) << savedText;
    }
}

// The current preset's name comes from file names and from the page; a name that XML cannot
// carry is saved as no name, which is also what a restore makes of it.
TEST (PluginState, APresetNameThatXmlCannotCarryIsSavedAsNoName)
{
    TemporaryHome home;
    const std::pair<std::string, const char*> names[] = {
        { "Worn Cassette", "Worn Cassette" },
        { "\xC3\x89" "cho", "\xC3\x89" "cho" },
        { "bell\x07", "" },
        { "lone \xB5 byte", "" },
        { "surrogate \xED\xA0\x80", "" },
    };

    for (const auto& [name, expected] : names)
    {
        SCOPED_TRACE (name);
        KestruneAudioProcessor processor;
        processor.presetLibrary.setCurrentPresetName (String::fromUTF8 (name.data(), (int) name.size()));
        const auto saved = stateOf (processor);
        EXPECT_EQ (strictXmlProblem (saved), "");

        KestruneAudioProcessor target;
        target.presetLibrary.setCurrentPresetName ("Before");
        restore (target, saved);
        EXPECT_EQ (target.presetLibrary.getCurrentPresetName(), String::fromUTF8 (expected));
    }
}

TEST (PluginState, LanguageCodesAreExactAndEverythingElseIsEnglish)
{
    struct CodeCase
    {
        const char* code;
        int index;
    };

    const CodeCase codes[] = { { "en", 0 }, { "fr", 1 }, { "zh-Hans", 2 }, { "FR", 0 }, { "de", 0 },
                               { "", 0 },   { "fr ", 0 }, { "zh-hans", 0 }, { "zh", 0 } };

    for (const auto& codeCase : codes)
        EXPECT_EQ (languageIndexFromCode (codeCase.code), codeCase.index) << codeCase.code;

    const std::pair<int, const char*> indices[] = { { 0, "en" }, { 1, "fr" }, { 2, "zh-Hans" }, { 3, "en" }, { -1, "en" } };

    for (const auto& [index, code] : indices)
        EXPECT_EQ (languageCodeFromIndex (index), code) << index;

    TemporaryHome home;
    KestruneAudioProcessor processor;

    for (const auto& codeCase : codes)
    {
        processor.languageIndex = 1 - juce::jmin (1, codeCase.index); // differs from the expected index
        restore (processor, framedBlock (freshStateText ("uiLanguage=\"en\"", "uiLanguage=\"" + String (codeCase.code) + "\"")));
        EXPECT_EQ (processor.languageIndex.load(), codeCase.index) << codeCase.code;
    }

    processor.languageIndex = 7;
    EXPECT_TRUE (textOf (stateOf (processor)).contains ("uiLanguage=\"en\""));
}

TEST (PluginState, AMissingSettingKeepsItsValue)
{
    TemporaryHome home;
    KestruneAudioProcessor processor;
    moveAwayFromDefaults (processor);

    const auto withoutSettings = freshStateText (R"( tooltipsEnabled="0" uiLanguage="en" currentPreset="Default")", {});
    ASSERT_TRUE (withoutSettings.contains ("<Parameters><PARAM"));
    restore (processor, framedBlock (withoutSettings));

    EXPECT_TRUE (processor.showTooltips.load());
    EXPECT_EQ (processor.languageIndex.load(), 1);
    EXPECT_EQ (processor.presetLibrary.getCurrentPresetName(), "Before");
    EXPECT_EQ (processor.apvts.getRawParameterValue ("MIX")->load(), 100.0f);
}

// The framework would set a parameter to NaN from a value of "nan"; that entry is dropped
// instead, so the parameter gets its default like one without an entry, and the others apply.
TEST (PluginState, AValueThatIsNoNumberGivesItsParameterTheDefault)
{
    TemporaryHome home;
    KestruneAudioProcessor processor;
    setPlainValue (processor.apvts, "MIX", 30.0f);
    setPlainValue (processor.apvts, "CD_PROB", 10.0f);

    auto text = freshStateText (R"(<PARAM id="MIX" value="100.0"/>)", R"(<PARAM id="MIX" value="nan"/>)");
    text = text.replace (R"(<PARAM id="CD_PROB" value="25.0"/>)", R"(<PARAM id="CD_PROB" value="40.0"/>)");
    ASSERT_TRUE (text.contains ("value=\"nan\"") && text.contains ("value=\"40.0\""));
    restore (processor, framedBlock (text));

    EXPECT_EQ (processor.apvts.getRawParameterValue ("MIX")->load(), 100.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("CD_PROB")->load(), 40.0f);
}

// A state restores into a clean tree: whatever else the block holds, the next save writes the
// same bytes as a clean state with the same values would.
TEST (PluginState, WhatARestoreKeepsIsOnlyTheKnownParametersOnceEach)
{
    TemporaryHome home;
    const auto clean = freshStateText();

    struct JunkCase
    {
        const char* label;
        String text;
    };

    const JunkCase junk[] = {
        { "unknown ids", freshStateText ("</Parameters>", R"(<PARAM id="NOT_A_PARAMETER" value="1.0"/><PARAM id="mix" value="3"/></Parameters>)") },
        { "an entry without id", freshStateText ("</Parameters>", R"(<PARAM value="3"/></Parameters>)") },
        { "another element type", freshStateText ("</Parameters>", R"(<JUNK id="MIX" value="3"/><a><PARAM id="MIX" value="3"/></a></Parameters>)") },
        { "text and comments", freshStateText ("</Parameters>", R"(text<!-- comment --></Parameters>)") },
        { "an entry repeated with the same value", freshStateText ("</Parameters>", R"(<PARAM id="MIX" value="100.0"/></Parameters>)") },
        { "extra attributes on an entry", freshStateText (R"(<PARAM id="MIX" value="100.0"/>)", R"(<PARAM id="MIX" value="100.0" path="/etc/passwd"/>)") },
        { "a value beyond the range", freshStateText (R"(<PARAM id="MIX" value="100.0"/>)", R"(<PARAM id="MIX" value="1e30"/>)") },
        { "a value that is no number", freshStateText (R"(<PARAM id="CD_PROB" value="25.0"/>)", R"(<PARAM id="CD_PROB" value="25 percent"/>)") },
        { "a missing entry", freshStateText (R"(<PARAM id="MIX" value="100.0"/>)", {}) },
        { "every entry missing", freshStateText().upToFirstOccurrenceOf ("<PARAM", false, false) + "</Parameters>" },
    };

    for (const auto& c : junk)
    {
        SCOPED_TRACE (c.label);
        ASSERT_NE (c.text, clean);
        KestruneAudioProcessor processor;
        moveAwayFromDefaults (processor);
        restore (processor, framedBlock (c.text));

        auto saved = textOf (stateOf (processor));

        // A missing entry comes back at the end of the list, which is the only difference left.
        if (String (c.label).contains ("missing"))
        {
            const auto xml = juce::parseXML (saved);
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getNumChildElements(), 45);
            EXPECT_EQ (processor.apvts.getRawParameterValue ("MIX")->load(), 100.0f);
            EXPECT_EQ (processor.apvts.getRawParameterValue ("CD_PROB")->load(), 25.0f);
        }
        else
        {
            EXPECT_EQ (saved, clean);
        }
    }
}

TEST (PluginState, OnlyAPlainPresetNameIsRestored)
{
    TemporaryHome home;

    const std::pair<const char*, const char*> names[] = {
        { "Worn Cassette", "Worn Cassette" }, { "Mine &amp; &lt;Yours&gt;", "Mine & <Yours>" }, { "~x", "~x" },
        { "../../etc/passwd", "" }, { "/tmp/x", "" }, { "C:\\x", "" }, { "a:b", "" }, { "..", "" }, { ".", "" },
        { "line&#10;break", "" }, { "tab&#9;", "" }, { "", "" },
    };

    for (const auto& [stored, expected] : names)
    {
        KestruneAudioProcessor processor;
        processor.presetLibrary.setCurrentPresetName ("Before");
        restore (processor, framedBlock (freshStateText (R"(currentPreset="Default")", String ("currentPreset=\"") + stored + "\"")));
        EXPECT_EQ (processor.presetLibrary.getCurrentPresetName(), expected) << stored;
    }

    KestruneAudioProcessor processor;
    restore (processor, framedBlock (freshStateText (R"(currentPreset="Default")", "currentPreset=\"" + String::repeatedString ("x", 256) + "\"")));
    EXPECT_EQ (processor.presetLibrary.getCurrentPresetName(), "");
}

// Entity definitions in a document type are the framework's to expand; whatever they say, the
// restore finishes and leaves only values in range.
TEST (PluginState, DocumentTypeEntitiesFinish)
{
    TemporaryHome home;
    const auto body = freshStateText().fromFirstOccurrenceOf ("?>", false, false);

    const String doctypes[] = {
        R"(<!DOCTYPE Parameters [<!ENTITY a "&a;">]>)",
        R"(<!DOCTYPE Parameters [<!ENTITY a "&b;"><!ENTITY b "&a;">]>)",
        R"(<!DOCTYPE Parameters [<!ENTITY a "xxxxxxxxxx"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"><!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">]>)",
        R"(<!DOCTYPE Parameters SYSTEM "/dev/zero">)",
    };

    for (const auto& doctype : doctypes)
    {
        const TimeLimit limit (doctype.toStdString(), 120);
        KestruneAudioProcessor processor;
        const auto withEntity = body.replace (R"(currentPreset="Default")", R"(currentPreset="&f;&a;")");
        restore (processor, framedBlock (R"(<?xml version="1.0" encoding="UTF-8"?> )" + doctype + withEntity));

        for (auto* parameter : processor.getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue()) && parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f);

        EXPECT_LE (processor.presetLibrary.getCurrentPresetName().length(), 255);
    }
}

namespace
{
String repeatedCharacter (juce::juce_wchar c, int count)
{
    return String::repeatedString (String::charToString (c), count);
}
} // namespace

// The most a restore keeps of a block's root: 32 unknown attributes whose names and values hold
// 1,024 characters of four bytes each, the values written back as references of ten bytes each
// ("&#1114111;"), and a preset name of 255 such characters. Its next save fits the 1 MiB a restore
// takes and restores to itself. A longer name or value, and a 33rd attribute, are not kept. (The
// strict reader of the other tests takes no names beyond the Basic Multilingual Plane.)
TEST (PluginState, TheMostARestoreKeepsSavesWithinTheLimitAndRestoresToItself)
{
    constexpr size_t restoreLimit = 1 << 20;
    TemporaryHome home;
    const ScopedUtf8Locale utf8Locale; // the framework's reader took letters beyond ASCII in names only in such a locale
    const auto longestValue = repeatedCharacter (0x10FFFF, 1024);

    String attributes;
    attributes << " " << repeatedCharacter (0x20000, 1025) << "=\"x\"";
    attributes << " tooLong=\"" << repeatedCharacter (0x10FFFF, 1025) << "\"";

    for (int i = 0; i < 33; ++i)
        attributes << " " << repeatedCharacter (0x20001 + (juce::juce_wchar) i, 1024) << "=\"" << longestValue << "\"";

    const auto text = freshStateText (R"(currentPreset="Default")", "currentPreset=\"" + repeatedCharacter (0x10FFFF, 255) + "\"" + attributes);
    ASSERT_LT (text.getNumBytesAsUTF8(), restoreLimit);

    KestruneAudioProcessor processor;
    restore (processor, framedBlock (text));
    ASSERT_EQ (processor.presetLibrary.getCurrentPresetName(), repeatedCharacter (0x10FFFF, 255));

    const auto saved = stateOf (processor);
    EXPECT_LE (saved.getSize(), restoreLimit);
    const auto savedXml = juce::parseXML (textOf (saved));
    ASSERT_NE (savedXml, nullptr);
    EXPECT_EQ (savedXml->getNumAttributes(), 3 + 32);
    EXPECT_FALSE (savedXml->hasAttribute (repeatedCharacter (0x20000, 1025)));
    EXPECT_FALSE (savedXml->hasAttribute ("tooLong"));
    EXPECT_FALSE (savedXml->hasAttribute (repeatedCharacter (0x20001 + 32, 1024)));

    KestruneAudioProcessor again;
    restore (again, saved);
    EXPECT_EQ (observe (again), observe (processor));
    EXPECT_EQ (stateOf (again), saved);
}
