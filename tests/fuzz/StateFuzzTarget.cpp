// The plug-in state a host hands back from a project file: the bytes of the component's stream,
// restored through the built bundle exactly as a VST3 host restores them (the framework's client
// strips its private record, the plug-in reads its own block). Whatever the bytes, the restore
// ends in time in proportion to the bytes (against a plain state of its own size, measured
// when the target starts), every parameter stays in range, the plug-in keeps processing, and what
// it saves is well-formed UTF-8 XML that restores to itself. An input may ask to be grown (see
// grownInputs): a short input then also stands for the same shape at two large sizes, and the
// larger may take no longer than linear growth with a margin allows.
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "FuzzSupport.h"
#include "StateShapes.h"

namespace
{
std::unique_ptr<juce::XmlElement> hostStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return juce::AudioPluginInstance::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock componentStreamOf (const juce::XmlElement& hostState)
{
    juce::MemoryBlock stream;

    if (auto* component = hostState.getChildByName ("IComponent"))
        stream.fromBase64Encoding (component->getAllSubText());

    return stream;
}

double secondsToRestore (const void* data, size_t size);

// The plug-in as a host holds it, the host's own record of it, and what a restore of a plain
// state costs for each of its bytes.
struct Session
{
    Session()
    {
        hostStateTemplate = hostStateOf (plugin);
        fuzzsupport::require (hostStateTemplate != nullptr && hostStateTemplate->getChildByName ("IComponent") != nullptr,
                              "the host's record of the plug-in holds the component's stream");
        baseline = componentStreamOf (*hostStateTemplate);
    }

    juce::AudioPluginInstance& plugin = fuzzsupport::builtPlugin();
    std::unique_ptr<juce::XmlElement> hostStateTemplate;
    juce::MemoryBlock baseline;
    double plainSecondsPerByte = 0;
};

Session& session()
{
    fuzzsupport::initialiseOnce();
    static auto& instance = fuzzsupport::keep (std::make_unique<Session>());
    return instance;
}

// A restore may take this many times as long as a plain state of the same size, and this long
// whatever its size: a restore whose time grows faster than its size (each part of the text
// read again for each other part, say) is caught long before it takes minutes. The plain state's
// cost is measured here, in the same build, on the same machine.
constexpr double timePerByteLimit = 10.0;
constexpr double timeAllowance = 0.25;

void measurePlainRestore()
{
    const auto* plain = stateshapes::find ("parameter-entries");
    fuzzsupport::require (plain != nullptr, "the plain state's shape exists");
    const auto stream = stateshapes::streamOf (*plain, 1 << 20);
    auto fastest = secondsToRestore (stream.getData(), stream.getSize());

    for (int run = 1; run < 3; ++run)
        fastest = std::min (fastest, secondsToRestore (stream.getData(), stream.getSize()));

    session().plainSecondsPerByte = fastest / (double) stream.getSize();
}

// The restore of the input, timed; a run over the limit is tried twice more (a loaded machine),
// and fails only when each of them is.
void restoreInTimeInProportionToItsSize (const void* data, size_t size)
{
    const auto limit = timeAllowance + timePerByteLimit * session().plainSecondsPerByte * (double) size;
    auto fastest = secondsToRestore (data, size);

    for (int run = 1; run < 3 && fastest > limit; ++run)
        fastest = std::min (fastest, secondsToRestore (data, size));

    if (fastest > limit)
        std::fprintf (stderr, "\nrestoring %zu bytes took %.3f s, more than %.3f s (%.0f times a plain state's %.3g s a byte)\n",
                      size, fastest, limit, timePerByteLimit, session().plainSecondsPerByte);

    fuzzsupport::require (fastest <= limit, "a restore takes time in proportion to the state's size");
}

// An input that ends with "GROW" and the offset and length of a piece of the input before it (two
// bytes each, little-endian) stands for itself without that ending, and for that input with the
// piece repeated where it stands until it is about 32 KiB, and 16 times that. Restoring a state
// takes time that a short input never shows when it grows faster than the state's size; the
// fuzzer finds the short shapes, and the growth shows here.
constexpr size_t smallGrowth = 32 << 10;
constexpr int growthFactor = 16;
constexpr double growthLimit = 64.0; // linear, with a margin of four
constexpr double growthTimeAllowance = 0.2; // below this a restore of the larger one is fast whatever the ratio

struct Growth
{
    size_t offset, length;
};

std::optional<Growth> growthAskedFor (const uint8_t* data, size_t& size)
{
    constexpr size_t trailer = 8;

    if (size < trailer || std::memcmp (data + size - trailer, "GROW", 4) != 0)
        return std::nullopt;

    const auto* numbers = data + size - 4;
    size -= trailer;
    const Growth growth { (size_t) (numbers[0] | (numbers[1] << 8)), (size_t) (numbers[2] | (numbers[3] << 8)) };

    if (growth.length == 0 || growth.offset + growth.length > size)
        return std::nullopt;

    return growth;
}

bool contains (size_t start, size_t end, Growth growth)
{
    return growth.offset >= start && growth.offset + growth.length <= end;
}

// The input with its piece repeated. A piece within the plug-in's block or within the client's
// private record grows the length that frames it too, so that the larger part is read as such.
juce::MemoryBlock grown (const uint8_t* data, size_t size, Growth growth, size_t target)
{
    juce::MemoryOutputStream out;
    out.write (data, growth.offset + growth.length);

    for (auto rest = size; rest < target; rest += growth.length)
        out.write (data + growth.offset, growth.length);

    out.write (data + growth.offset + growth.length, size - growth.offset - growth.length);
    auto result = out.getMemoryBlock();
    const auto added = result.getSize() - size;
    auto* bytes = static_cast<char*> (result.getData());

    if (size > 8 && std::memcmp (data, "VC2!", 4) == 0)
    {
        const auto length = juce::ByteOrder::littleEndianInt (data + 4);

        if (contains (8, 8 + (size_t) length, growth))
        {
            const auto grownLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (length + added));
            std::memcpy (bytes + 4, &grownLength, 4);
        }
    }

    constexpr size_t recordEnd = 23; // the record's length (8 bytes) and "JUCEPrivateData"

    if (size > recordEnd && std::memcmp (data + size - 15, "JUCEPrivateData", 15) == 0)
    {
        juce::uint64 length = 0;
        std::memcpy (&length, data + size - recordEnd, 8);

        if (length <= size - recordEnd && contains (size - recordEnd - (size_t) length, size - recordEnd, growth))
        {
            length += added;
            std::memcpy (bytes + result.getSize() - recordEnd, &length, 8);
        }
    }

    return result;
}

double secondsToRestoreComponentState (const juce::MemoryBlock& stream)
{
    const auto start = std::chrono::steady_clock::now();
    stateshapes::setComponentState (session().plugin, stream);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double fastestRestore (const juce::MemoryBlock& stream, int runs)
{
    auto fastest = secondsToRestoreComponentState (stream);

    for (int run = 1; run < runs; ++run)
        fastest = std::min (fastest, secondsToRestoreComponentState (stream));

    return fastest;
}

// The grown input at both sizes, as a host hands the component its stream; the larger is tried
// again (at most three times in all) while it is over the limit.
void grownInputsRestoreInTimeInProportionToTheirSize (const uint8_t* data, size_t size, Growth growth)
{
    const auto small = grown (data, size, growth, smallGrowth);
    const auto large = grown (data, size, growth, smallGrowth * growthFactor);
    const auto smallSeconds = fastestRestore (small, 3);
    const auto limit = std::max (growthLimit * smallSeconds, growthTimeAllowance);
    auto largeSeconds = secondsToRestoreComponentState (large);

    for (int run = 1; run < 3 && largeSeconds > limit; ++run)
        largeSeconds = std::min (largeSeconds, secondsToRestoreComponentState (large));

    if (largeSeconds > limit)
        std::fprintf (stderr, "\ngrown to %zu bytes the input took %.3f s to restore, grown to %zu bytes %.3f s: more than %.0f times as long\n",
                      small.getSize(), smallSeconds, large.getSize(), largeSeconds, growthLimit);

    fuzzsupport::require (largeSeconds <= limit, "a grown input takes time in proportion to its size");
}

// The host's own record of the plug-in with the component's stream replaced.
juce::MemoryBlock hostStateWithComponentStream (const void* data, size_t size)
{
    auto& hostStateTemplate = session().hostStateTemplate;
    auto* component = hostStateTemplate->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (juce::MemoryBlock (data, size).toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioPluginInstance::copyXmlToBinary (*hostStateTemplate, state);
    return state;
}

juce::MemoryBlock savedComponentStream()
{
    const auto xml = hostStateOf (session().plugin);
    fuzzsupport::require (xml != nullptr, "the host can save the plug-in");
    return componentStreamOf (*xml);
}

// The plug-in's own block at the start of a saved stream: "VC2!", a length, the XML text, a 0.
juce::MemoryBlock savedXmlText (const juce::MemoryBlock& stream)
{
    fuzzsupport::require (stream.getSize() > 9 && std::memcmp (stream.getData(), "VC2!", 4) == 0, "a saved stream starts with the plug-in's block");
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (stream.getData()) + 4);
    fuzzsupport::require (length + 9 <= stream.getSize(), "a saved block's length fits the stream");
    return juce::MemoryBlock (static_cast<const char*> (stream.getData()) + 8, length);
}

bool isWellFormedXml (const juce::MemoryBlock& text)
{
    auto* parser = XML_ParserCreateNS ("UTF-8", '|');
    const auto status = XML_Parse (parser, static_cast<const char*> (text.getData()), (int) text.getSize(), 1);
    XML_ParserFree (parser);
    return status == XML_STATUS_OK;
}

void restore (const void* data, size_t size)
{
    const auto state = hostStateWithComponentStream (data, size);
    session().plugin.setStateInformation (state.getData(), (int) state.getSize());
}

double secondsToRestore (const void* data, size_t size)
{
    const auto state = hostStateWithComponentStream (data, size);
    const auto start = std::chrono::steady_clock::now();
    session().plugin.setStateInformation (state.getData(), (int) state.getSize());
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    session();
    measurePlainRestore();
    return 0;
}

// Each input starts from the same state, so that what an input does depends on it alone.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& plugin = session().plugin;

    if (const auto growth = growthAskedFor (data, size))
        grownInputsRestoreInTimeInProportionToTheirSize (data, size, *growth);

    restore (session().baseline.getData(), session().baseline.getSize());
    restoreInTimeInProportionToItsSize (data, size);
    fuzzsupport::requireParametersInRange (plugin);
    fuzzsupport::requireFiniteOutput (plugin);

    const auto saved = savedComponentStream();
    const auto text = savedXmlText (saved);
    fuzzsupport::require (isWellFormedXml (text), "the saved state is well-formed UTF-8 XML");

    restore (saved.getData(), saved.getSize());
    fuzzsupport::require (savedComponentStream() == saved, "a saved state restores to itself");
    return 0;
}
