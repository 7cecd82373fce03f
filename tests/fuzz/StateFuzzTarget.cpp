// The plug-in state a host hands back from a project file: the bytes of the component's stream,
// restored through the built bundle exactly as a VST3 host restores them (the framework's client
// strips its private record, the plug-in reads its own block). Whatever the bytes, the restore
// ends, every parameter stays in range, the plug-in keeps processing, and what it saves is
// well-formed UTF-8 XML that restores to itself.
#include <expat.h>

#include <memory>

#include "FuzzSupport.h"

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

// The plug-in as a host holds it, and the host's own record of it.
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
};

Session& session()
{
    fuzzsupport::initialiseOnce();
    static auto& instance = fuzzsupport::keep (std::make_unique<Session>());
    return instance;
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
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    session();
    return 0;
}

// Each input starts from the same state, so that what an input does depends on it alone.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& plugin = session().plugin;
    restore (session().baseline.getData(), session().baseline.getSize());
    restore (data, size);
    fuzzsupport::requireParametersInRange (plugin);
    fuzzsupport::requireFiniteOutput (plugin);

    const auto saved = savedComponentStream();
    const auto text = savedXmlText (saved);
    fuzzsupport::require (isWellFormedXml (text), "the saved state is well-formed UTF-8 XML");

    restore (saved.getData(), saved.getSize());
    fuzzsupport::require (savedComponentStream() == saved, "a saved state restores to itself");
    return 0;
}
