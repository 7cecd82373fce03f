#include <gtest/gtest.h>

#include "HostRender.h"

using namespace hosttest;

namespace
{
// The framework's host keeps a VST3 plug-in's state as XML holding the component's own stream in
// base64; that stream is what the plug-in wrote, with the client's private record appended.
juce::MemoryBlock componentStream (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock stream;
    if (auto xml = juce::AudioPluginInstance::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            stream.fromBase64Encoding (component->getAllSubText());
    return stream;
}

juce::MemoryBlock withComponentStream (const juce::MemoryBlock& hostState, const juce::MemoryBlock& stream)
{
    auto xml = juce::AudioPluginInstance::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (stream.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioPluginInstance::copyXmlToBinary (*xml, result);
    return result;
}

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
