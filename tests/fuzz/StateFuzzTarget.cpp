// The plug-in state a host hands back from a project file: the bytes of the component's stream,
// restored through the built bundle exactly as a VST3 host restores them (the framework's client
// strips its private record, the plug-in reads its own block). Whatever the bytes, the restore
// ends in time in proportion to the bytes (against a plain state of its own size, measured
// when the target starts), every parameter stays in range, the plug-in keeps processing, and what
// it saves is well-formed UTF-8 XML that restores to itself.
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <memory>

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
