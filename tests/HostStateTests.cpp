#include <gtest/gtest.h>

#include <cmath>

#include "HostRender.h"
#include "PaddedReferences.h"
#include "StateShapes.h"
#include "StrictXml.h"
#include "TimeLimit.h"

using namespace hosttest;

namespace
{
juce::String text (juce::AudioPluginInstance& plugin, const char* name)
{
    return findParameter (plugin, name)->getCurrentValueAsText();
}
} // namespace

TEST (HostState, SavedAndRestoredThroughTheHostWithTheBypassRecord)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    set (*source, "Mix", "33.3");
    set (*source, "Seed", "4321");
    set (*source, "Clock Mode", "Free");
    set (*source, "Vinyl RPM", "78");
    source->getBypassParameter()->setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    const auto stream = componentStream (state);
    ASSERT_GT (stream.getSize(), 40u);
    EXPECT_EQ (juce::String ((const char*) stream.getData(), 4), "VC2!");
    EXPECT_EQ (juce::String ((const char*) stream.getData() + stream.getSize() - 15, 15), "JUCEPrivateData");

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (text (*restored, "Mix"), text (*source, "Mix"));
    EXPECT_EQ (text (*restored, "Seed"), "4321");
    EXPECT_EQ (text (*restored, "Clock Mode"), "Free");
    EXPECT_EQ (text (*restored, "Vinyl RPM"), "78");
    EXPECT_EQ (restored->getBypassParameter()->getValue(), 1.0f);
}

TEST (HostState, AStreamWithoutThePrivateRecordReachesThePlugInWhole)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    set (*source, "Seed", "777");
    juce::MemoryBlock state;
    source->getStateInformation (state);
    const auto stream = componentStream (state);

    // Cut the private record off: the 8-byte length before the identifier gives its size.
    juce::int64 recordLength = 0;
    std::memcpy (&recordLength, (const char*) stream.getData() + stream.getSize() - 23, 8);
    const auto blockSize = stream.getSize() - (size_t) recordLength - 31;
    juce::MemoryBlock bare (stream.getData(), blockSize);
    EXPECT_EQ (((const char*) bare.getData())[blockSize - 1], 0);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    const auto bareState = withComponentStream (state, bare);
    restored->setStateInformation (bareState.getData(), (int) bareState.getSize());
    EXPECT_EQ (text (*restored, "Seed"), "777");
    EXPECT_EQ (restored->getBypassParameter()->getValue(), 0.0f);
}

namespace
{
// A component stream as the client writes it: the plug-in's own block, a zero word, the private
// record, the record's 8-byte length and the identifier.
struct StreamLayout
{
    size_t blockSize, recordSize;
};

StreamLayout layoutOf (const juce::MemoryBlock& stream)
{
    juce::int64 recordLength = 0;
    std::memcpy (&recordLength, (const char*) stream.getData() + stream.getSize() - 23, 8);
    return { stream.getSize() - (size_t) recordLength - 31, (size_t) recordLength };
}

juce::MemoryBlock withLength (juce::MemoryBlock stream, juce::uint64 length)
{
    std::memcpy ((char*) stream.getData() + stream.getSize() - 23, &length, 8);
    return stream;
}

juce::MemoryBlock without (juce::MemoryBlock stream, size_t start, size_t count)
{
    stream.removeSection (start, count);
    return stream;
}

juce::MemoryBlock cutTo (const juce::MemoryBlock& stream, size_t size)
{
    return juce::MemoryBlock (stream.getData(), size);
}

std::vector<juce::String> parameterTexts (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::String> texts;
    for (auto* parameter : plugin.getParameters())
        texts.push_back (parameter->getCurrentValueAsText());
    return texts;
}
} // namespace

// A damaged project must never crash the host. The client's private record sits at the end of
// the stream and announces its own length; whatever that length says, the plug-in's state is
// either restored whole (the record counts as absent) or left as it was.
TEST (HostState, DamagedPrivateRecordsNeverCrashAndRestoreWholeOrNothing)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    set (*source, "Mix", "42");
    set (*source, "Seed", "1357");
    set (*source, "Vinyl RPM", "45");
    juce::MemoryBlock state;
    source->getStateInformation (state);
    const auto stream = componentStream (state);
    const auto layout = layoutOf (stream);
    ASSERT_GT (layout.recordSize, 0u);
    const auto size = stream.getSize();

    enum class Expect { whole, unchanged, either };
    struct Case { const char* what; juce::MemoryBlock damaged; Expect expect; };
    const Case cases[] = {
        { "length far too large", withLength (stream, 0x7FFFFFFF00ull), Expect::whole },
        { "length one past the stream", withLength (stream, size - 31 + 1), Expect::whole },
        { "length of the whole stream", withLength (stream, size), Expect::whole },
        { "length negative", withLength (stream, (juce::uint64) -1), Expect::whole },
        { "length a little negative", withLength (stream, (juce::uint64) -40), Expect::whole },
        { "length exactly all that fits", withLength (stream, size - 31), Expect::unchanged },
        { "record truncated, length kept", without (stream, layout.blockSize + 8 + layout.recordSize - 5, 5), Expect::either },
        { "record removed, length kept", without (stream, layout.blockSize + 8, layout.recordSize), Expect::either },
        { "stream cut inside the record", cutTo (stream, layout.blockSize + 8 + layout.recordSize / 2), Expect::whole },
        { "stream cut inside the length", cutTo (stream, size - 19), Expect::whole },
        { "stream cut inside the identifier", cutTo (stream, size - 3), Expect::whole },
        { "stream cut inside the plug-in's block", cutTo (stream, layout.blockSize / 2), Expect::unchanged },
        { "only the identifier", juce::MemoryBlock ((const char*) stream.getData() + size - 15, 15), Expect::unchanged },
        { "only a zero length and the identifier", withLength (juce::MemoryBlock ((const char*) stream.getData() + size - 23, 23), 0),
          Expect::unchanged },
    };

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    const auto unchanged = parameterTexts (*fresh);
    const auto whole = parameterTexts (*source);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto restored = load();
        ASSERT_NE (restored, nullptr);
        const auto damagedState = withComponentStream (state, c.damaged);
        restored->setStateInformation (damagedState.getData(), (int) damagedState.getSize());

        auto texts = parameterTexts (*restored);
        texts.pop_back(); // the bypass switch lives in the private record itself
        auto wholeTexts = whole, unchangedTexts = unchanged;
        wholeTexts.pop_back();
        unchangedTexts.pop_back();

        if (c.expect == Expect::whole)
            EXPECT_EQ (texts, wholeTexts);
        else if (c.expect == Expect::unchanged)
            EXPECT_EQ (texts, unchangedTexts);
        else
            EXPECT_TRUE (texts == wholeTexts || texts == unchangedTexts);
    }
}

//==============================================================================
namespace
{
constexpr int stateCaseTimeLimitSeconds = 120;

juce::String repeatedText (const char* piece, int count)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out << piece;
    return out.toString();
}

// The plug-in's own block around the given XML text: magic, length, text, a 0 byte.
juce::MemoryBlock stateBlock (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String stateXml (const juce::String& rootAttributes, const juce::String& children)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?> <Parameters)" + rootAttributes + ">" + children + "</Parameters>";
}

// A component stream: the given block followed by the client's private record holding treeBytes.
juce::MemoryBlock withPrivateRecord (const juce::MemoryBlock& block, const juce::MemoryBlock& treeBytes)
{
    return stateshapes::componentStream (block, treeBytes);
}

juce::MemoryBlock blockOf (const juce::MemoryBlock& stream)
{
    return juce::MemoryBlock (stream.getData(), layoutOf (stream).blockSize);
}

juce::MemoryBlock privateTreeOf (const juce::MemoryBlock& stream)
{
    const auto layout = layoutOf (stream);
    return juce::MemoryBlock ((const char*) stream.getData() + layout.blockSize + 8, layout.recordSize);
}

// A value tree in the framework's stream form, nested `depth` levels, written byte by byte (the
// framework's own writer recurses and could not write it).
juce::MemoryBlock nestedPrivateTree (int depth)
{
    juce::MemoryOutputStream out;
    for (int level = 0; level < depth; ++level)
    {
        out.writeString ("JUCEPrivateData");
        out.writeCompressedInt (0);
        out.writeCompressedInt (level + 1 < depth ? 1 : 0);
    }
    return out.getMemoryBlock();
}

// The client's private tree with as many properties as given, each of a name never used before.
juce::MemoryBlock privateTreeWithProperties (int count)
{
    juce::MemoryOutputStream out;
    out.writeString ("JUCEPrivateData");
    out.writeCompressedInt (count);
    for (int i = 0; i < count; ++i)
    {
        out.writeString ("p" + juce::String (i));
        juce::var (i).writeToStream (out);
    }
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock privateTreeClaimingChildren (int claimed)
{
    juce::MemoryOutputStream out;
    out.writeString ("JUCEPrivateData");
    out.writeCompressedInt (0);
    out.writeCompressedInt (claimed);
    return out.getMemoryBlock();
}

// Every value of the instance away from its default, so that "left as it was" can be told apart
// from "reset".
void moveAwayFromDefaults (juce::AudioPluginInstance& plugin)
{
    auto value = 0.0f;
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter())
            parameter->setValueNotifyingHost (value = std::fmod (value + 0.29f, 1.0f));
}

std::unique_ptr<juce::XmlElement> savedXml (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto block = blockOf (componentStream (state));
    return juce::parseXML (juce::String::fromUTF8 ((const char*) block.getData() + 8, (int) block.getSize() - 9));
}

juce::StringArray savedIds (const juce::XmlElement& xml)
{
    juce::StringArray ids;
    for (auto* child : xml.getChildIterator())
        ids.add (child->getTagName() + ":" + child->getStringAttribute ("id"));
    return ids;
}
} // namespace

// Saved states a host hands back from a damaged or hostile project: the restore finishes (no
// stack overflow, no endless work), and a state that is refused leaves the plug-in as it was.
TEST (HostState, HostileStatesFinishAndRefusedOnesChangeNothing)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    set (*source, "Mix", "42");
    set (*source, "Seed", "2468");
    juce::MemoryBlock state;
    source->getStateInformation (state);
    const auto stream = componentStream (state);
    const auto realBlock = blockOf (stream);
    const auto realPrivateTree = privateTreeOf (stream);
    const auto mix = R"(<PARAM id="MIX" value="12.0"/>)";

    enum class Expect { unchanged, whole };
    struct Case { const char* what; juce::MemoryBlock stream; Expect expect; };
    const Case cases[] = {
        { "XML nested 50,000 deep", withPrivateRecord (stateBlock (stateXml ("", mix + repeatedText ("<a>", 50000) + repeatedText ("</a>", 50000))), realPrivateTree), Expect::unchanged },
        { "XML nested 20,000 deep", withPrivateRecord (stateBlock (stateXml ("", mix + repeatedText ("<a>", 20000) + repeatedText ("</a>", 20000))), realPrivateTree), Expect::unchanged },
        { "XML nested 300 deep", withPrivateRecord (stateBlock (stateXml ("", mix + repeatedText ("<a>", 300) + repeatedText ("</a>", 300))), realPrivateTree), Expect::unchanged },
        { "a block beyond 1 MiB", withPrivateRecord (stateBlock (stateXml (" pad=\"" + repeatedText (" ", 1 << 20) + "\"", mix)), realPrivateTree), Expect::unchanged },
        { "private data nested 100,000 deep", withPrivateRecord (realBlock, nestedPrivateTree (100000)), Expect::whole },
        { "private data claiming 2^31 - 1 children", withPrivateRecord (realBlock, privateTreeClaimingChildren (0x7fffffff)), Expect::whole },
        { "private data with 1,000,000 properties", withPrivateRecord (realBlock, privateTreeWithProperties (1000000)), Expect::whole },
    };

    std::vector<juce::String> wholeTexts;
    for (auto* parameter : source->getParameters())
        if (parameter != source->getBypassParameter())
            wholeTexts.push_back (parameter->getCurrentValueAsText());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TimeLimit limit (c.what, stateCaseTimeLimitSeconds);
        auto restored = load();
        ASSERT_NE (restored, nullptr);
        moveAwayFromDefaults (*restored);
        auto before = parameterTexts (*restored);
        before.pop_back();

        const auto hostileState = withComponentStream (state, c.stream);
        restored->setStateInformation (hostileState.getData(), (int) hostileState.getSize());

        auto after = parameterTexts (*restored);
        after.pop_back();
        EXPECT_EQ (after, c.expect == Expect::unchanged ? before : wholeTexts);
    }
}

// Whatever ids and values a state holds, what is restored is clean, and so is the next save:
// the known parameters only, each once, each in its range, the rest at their defaults, and a
// preset name that is a plain name.
TEST (HostState, JunkInARestoredStateIsNotKeptAndNotSavedAgain)
{
    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    const auto freshXml = savedXml (*fresh);
    ASSERT_NE (freshXml, nullptr);
    auto expectedIds = savedIds (*freshXml);
    expectedIds.sort (false);

    const auto children = juce::String (R"(<PARAM id="CODEC_AGC" value="1e30"/>)")
                          + R"(<PARAM id="CLOCK_SYNC_DIV" value="15"/>)"
                          + R"(<PARAM id="VINYL_RPM" value="7"/>)"
                          + R"(<PARAM id="MIX" value="12.5"/><PARAM id="MIX" value="42.0"/>)"
                          + R"(<PARAM id="SEED" value="abc"/>)"
                          + R"(<PARAM id="CD_PROB" value="nan"/>)"
                          + R"(<PARAM id="TAPE_RAMP" value="-5"/>)"
                          + R"(<PARAM id="CRUSH_RATE" value="1e999"/>)"
                          + R"(<PARAM id="NOT_A_PARAMETER" value="1"/><PARAM value="3"/>)"
                          + R"(<PARAM id="ROT_DEPTH" value="0.5" extra="junk"/>)"
                          + R"(<JUNK id="TAPE_PROB" value="99"/>)";

    struct PresetNameCase { const char* stored; const char* restored; };
    const PresetNameCase presetNames[] = {
        { "../../etc/passwd", "" }, { "/tmp/x", "" }, { "C:\\Presets\\x", "" }, { "~/x", "" },
        { "..", "" }, { "Line&#10;break", "" }, { "Worn Cassette", "Worn Cassette" }, { "My Mix 2", "My Mix 2" },
    };

    for (const auto& name : presetNames)
    {
        SCOPED_TRACE (name.stored);
        const TimeLimit limit (std::string ("junk state, preset name ") + name.stored, stateCaseTimeLimitSeconds);
        auto restored = load();
        ASSERT_NE (restored, nullptr);
        moveAwayFromDefaults (*restored);

        juce::MemoryBlock state;
        restored->getStateInformation (state);
        const auto xml = stateXml (juce::String (R"( tooltipsEnabled="1" uiLanguage="fr" currentPreset=")") + name.stored + R"(")", children);
        const auto junkState = withComponentStream (state, withPrivateRecord (stateBlock (xml), privateTreeOf (componentStream (state))));
        restored->setStateInformation (junkState.getData(), (int) junkState.getSize());

        const auto value = [&] (const char* parameterName) { return findParameter (*restored, parameterName)->getValue(); };
        const auto defaultOf = [&] (const char* parameterName) { return findParameter (*fresh, parameterName)->getValue(); };
        EXPECT_EQ (value ("Codec AGC"), 1.0f);
        EXPECT_EQ (value ("Clock Division"), 1.0f);
        EXPECT_EQ (value ("Vinyl RPM"), 1.0f);
        EXPECT_NEAR (value ("Mix"), 0.42f, 1.0e-6f);
        EXPECT_EQ (value ("Seed"), defaultOf ("Seed"));
        EXPECT_EQ (value ("CD Probability"), defaultOf ("CD Probability"));
        EXPECT_EQ (value ("Crush Rate"), defaultOf ("Crush Rate"));
        EXPECT_EQ (value ("Tape Ramp"), 0.0f);
        EXPECT_EQ (value ("Tape Probability"), defaultOf ("Tape Probability"));
        EXPECT_EQ (value ("Rot Probability"), defaultOf ("Rot Probability"));
        EXPECT_NEAR (value ("Rot Depth"), 0.005f, 1.0e-6f);

        const auto saved = savedXml (*restored);
        ASSERT_NE (saved, nullptr);
        auto ids = savedIds (*saved);
        ids.sort (false);
        EXPECT_EQ (ids, expectedIds);
        EXPECT_EQ (saved->getStringAttribute ("currentPreset"), name.restored);
        EXPECT_EQ (saved->getStringAttribute ("tooltipsEnabled"), "1");
        EXPECT_EQ (saved->getStringAttribute ("uiLanguage"), "fr");

        for (auto* child : saved->getChildIterator())
        {
            EXPECT_EQ (child->getNumAttributes(), 2) << child->toString();
            const auto number = child->getDoubleAttribute ("value", std::nan (""));
            EXPECT_TRUE (std::isfinite (number)) << child->toString();
        }
    }
}

namespace
{
// Markup of every kind the reader knows, well-formed or not, and plain text.
const char* const markupPieces[] = {
    "<?pi x?>", "<?pi?>", "<?xml version=\"1.0\"?>", "<!-- c -->", "<!--", "-->", "<![CDATA[x]]>", "<![CDATA[",
    "]]>", "<!DOCTYPE a>", "<!DOCTYPE a [<!ENTITY e \"&e;\">]>", "&amp;", "&#x41;", "&#65;", "&e;", "&", "&#x", ";",
    "<", ">", "?>", "/>", "</", "<b>", "</b>", "<b/>", "</Parameters>", "<PARAM id=\"MIX\" value=\"7\"/>",
    "<PARAM id=\"MIX\" value=\"&#x", "=\"", "t", "text", " ", "\r\n",
};

juce::String markupFragment (juce::Random& random)
{
    juce::String fragment;
    for (auto count = 1 + random.nextInt (4); --count >= 0;)
        fragment << markupPieces[random.nextInt ((int) std::size (markupPieces))];
    return fragment;
}

bool processesFinitely (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> block (2, 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (channel, i, 0.5f * std::sin (0.05f * (float) i));
    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (block.getSample (channel, i)))
                return false;

    return true;
}
} // namespace

// A project file's state with markup of any kind between the parameters, the processing
// instruction followed by text that once made the restore spin for ever among it: every restore
// ends, the plug-in keeps processing, and what it saves is well-formed UTF-8 XML.
TEST (HostState, MarkupAnywhereInAStateEndsAndSavesBackWellFormedXml)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto stream = componentStream (state);
    const auto realPrivateTree = privateTreeOf (stream);
    const auto block = blockOf (stream);
    const auto realXml = juce::String::fromUTF8 ((const char*) block.getData() + 8, (int) block.getSize() - 9);
    const auto firstParameter = realXml.indexOf ("<PARAM");
    ASSERT_GT (firstParameter, 0);

    // A parameter boundary: the start of the n-th PARAM element (or the end tag).
    const auto boundary = [&] (int n)
    {
        auto at = firstParameter;
        for (int i = 0; i < n && at >= 0; ++i)
            at = realXml.indexOf (at + 1, "<");
        return at >= 0 ? at : realXml.lastIndexOf ("</Parameters>");
    };

    juce::StringArray fragments { "<?pi x?>t", "<?pi?>ttext", "<?pi x?>?>", "<?pi x?>&#x41;", "<?pi x?><!-- c -->t",
                                  "<?pi x?>" + repeatedText ("& ", 100000), repeatedText ("<?p?>t", 10000) };
    juce::Random random (0x6b657374);
    for (int i = 0; i < 300; ++i)
        fragments.add (markupFragment (random));

    for (int i = 0; i < fragments.size(); ++i)
    {
        const auto at = boundary (i % 48);
        const auto xml = realXml.substring (0, at) + fragments[i] + realXml.substring (at);
        const auto what = "fragment " + juce::String (i) + " at " + juce::String (at) + ": " + fragments[i].substring (0, 60);
        SCOPED_TRACE (what);

        {
            const TimeLimit limit (what.toStdString(), stateCaseTimeLimitSeconds);
            const auto hostileState = withComponentStream (state, withPrivateRecord (stateBlock (xml), realPrivateTree));
            plugin->setStateInformation (hostileState.getData(), (int) hostileState.getSize());
        }

        EXPECT_TRUE (processesFinitely (*plugin));
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto savedBlock = blockOf (componentStream (saved));
        EXPECT_EQ (strictXmlProblem ((const char*) savedBlock.getData() + 8, (int) savedBlock.getSize() - 9), "");
    }
}

// A project's state whose every value (each parameter's id and value, the three settings) is
// written with character references of any number of leading zeros, as well-formed XML may write
// it, restores through the bundle as a host restores it to every value it holds, the host's bypass
// switch off as it was saved. The framework's reader refused a reference of more than 8
// hexadecimal or 12 decimal digits and with it the whole state: the plug-in came back bypassed
// (the host's own record still restored) with every parameter at its default, and nothing said so.
TEST (HostState, ReferencesWithAnyNumberOfLeadingZerosRestoreEveryValue)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    set (*source, "Mix", "37");
    set (*source, "Seed", "4321");
    set (*source, "Clock Mode", "Free");
    set (*source, "Tape Hiss", "64");
    juce::MemoryBlock state;
    source->getStateInformation (state);
    const auto stream = componentStream (state);
    const auto block = blockOf (stream);
    const std::string plainXml ((const char*) block.getData() + 8, block.getSize() - 9);
    const auto paddedXml = paddedreferences::withPaddedReferences (plainXml);
    ASSERT_NE (paddedXml.find ("&#x00000000"), std::string::npos); // nine hexadecimal digits and more
    EXPECT_EQ (strictXmlProblem (paddedXml.data(), (int) paddedXml.size()), "");

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->getBypassParameter()->setValueNotifyingHost (1.0f);
    const auto paddedState = withComponentStream (state, withPrivateRecord (stateBlock (juce::String::fromUTF8 (paddedXml.data(), (int) paddedXml.size())),
                                                                             privateTreeOf (stream)));
    restored->setStateInformation (paddedState.getData(), (int) paddedState.getSize());

    EXPECT_EQ (parameterTexts (*restored), parameterTexts (*source));
    EXPECT_EQ (text (*restored, "Mix"), text (*source, "Mix"));
    EXPECT_EQ (text (*restored, "Seed"), "4321");
    EXPECT_EQ (restored->getBypassParameter()->getValue(), 0.0f);
}
