// A message from the editor's page, as the framework's Linux web view hands it over: the JSON text
// of an event, {"eventId": ..., "payload": ...}. Calls of the page's native functions
// ("__juce__invoke") reach the editor's own functions with their arguments exactly as decoded;
// every other event reaches the relay it names, and through its attachment the parameter. Whatever
// the message, the plug-in's parameters stay in range, it keeps processing, and every answer can
// be sent back to the page.
#include <map>

#include "FuzzSupport.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

namespace
{
// The framework's own forms of an event and of a native call, read the way it reads them.
struct NativeEvent
{
    juce::String eventId;
    juce::var payload;

    static constexpr std::optional<int> marshallingVersion = std::nullopt;

    template <typename Archive, typename Item>
    static void serialise (Archive& archive, Item& item)
    {
        archive (juce::named ("eventId", item.eventId), juce::named ("payload", item.payload));
    }
};

struct NativeCall
{
    juce::String name;
    juce::var params;
    juce::int64 resultId = 0;

    static constexpr std::optional<int> marshallingVersion = std::nullopt;

    template <typename Archive, typename Item>
    static void serialise (Archive& archive, Item& item)
    {
        archive (juce::named ("name", item.name), juce::named ("params", item.params), juce::named ("resultId", item.resultId));
    }
};

const juce::Identifier nativeCallEventId { "__juce__invoke" };

// What the editor builds around its browser, without the browser: a relay and an attachment per
// parameter, and the native functions, collected from the options a browser would be given.
struct PageEnd
{
    explicit PageEnd (KestruneAudioProcessor& processor)
    {
        juce::WebBrowserComponent::Options options;

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                options = bind (*ranged, std::move (options));

        const auto cancelEveryDialog = [] (const presetfunctions::ChooserRequest&, std::function<void (const presetfunctions::ChosenFiles&)> onClose)
        {
            onClose ({});
        };

        options = KestruneAudioProcessorEditor::withNativeFunctions (std::move (options), processor, dialogOwner, cancelEveryDialog);
        nativeFunctions = options.getNativeFunctions();

        for (const auto& [eventId, listener] : options.getEventListeners())
            listeners.emplace (eventId.toString(), listener);
    }

    juce::WebBrowserComponent::Options bind (juce::RangedAudioParameter& parameter, juce::WebBrowserComponent::Options options)
    {
        if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
        {
            auto& relay = *toggles.emplace_back (std::make_unique<juce::WebToggleButtonRelay> (parameter.paramID));
            toggleAttachments.push_back (std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter, relay, nullptr));
            return options.withOptionsFrom (relay);
        }

        if (dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr)
        {
            auto& relay = *comboBoxes.emplace_back (std::make_unique<juce::WebComboBoxRelay> (parameter.paramID));
            comboBoxAttachments.push_back (std::make_unique<juce::WebComboBoxParameterAttachment> (parameter, relay, nullptr));
            return options.withOptionsFrom (relay);
        }

        auto& relay = *sliders.emplace_back (std::make_unique<juce::WebSliderRelay> (parameter.paramID));
        sliderAttachments.push_back (std::make_unique<juce::WebSliderParameterAttachment> (parameter, relay, nullptr));
        return options.withOptionsFrom (relay);
    }

    void handle (const juce::var& message)
    {
        const auto event = juce::FromVar::convert<NativeEvent> (message);

        if (! event.has_value())
            return;

        if (event->eventId == nativeCallEventId.toString())
        {
            call (event->payload);
            return;
        }

        const auto [first, last] = listeners.equal_range (event->eventId);

        for (auto it = first; it != last; ++it)
            it->second (event->payload);
    }

    // A call whose arguments are not a list is not the page's and is left unanswered, like a
    // call of a function that does not exist.
    void call (const juce::var& payload)
    {
        const auto nativeCall = juce::FromVar::convert<NativeCall> (payload);

        if (! nativeCall.has_value() || ! nativeCall->params.isArray())
            return;

        const auto function = nativeFunctions.find (nativeCall->name);

        if (function == nativeFunctions.end())
            return;

        int answers = 0;
        function->second (*nativeCall->params.getArray(), [&answers] (juce::var result)
        {
            ++answers;
            juce::ignoreUnused (juce::JSON::toString (result));
        });
        fuzzsupport::require (answers == 1, "a native function answers exactly once");
    }

    juce::Component dialogOwner;
    std::vector<std::unique_ptr<juce::WebToggleButtonRelay>> toggles;
    std::vector<std::unique_ptr<juce::WebComboBoxRelay>> comboBoxes;
    std::vector<std::unique_ptr<juce::WebSliderRelay>> sliders;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> toggleAttachments;
    std::vector<std::unique_ptr<juce::WebComboBoxParameterAttachment>> comboBoxAttachments;
    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> sliderAttachments;
    std::map<juce::Identifier, juce::WebBrowserComponent::NativeFunction> nativeFunctions;
    std::multimap<juce::String, juce::WebBrowserComponent::NativeEventListener> listeners;
};

// The plug-in and the page's end of the bridge.
struct Session
{
    Session() { processor.prepareToPlay (48000.0, 256); }

    KestruneAudioProcessor processor;
    PageEnd pageEnd { processor };
};

Session& session()
{
    fuzzsupport::initialiseOnce();
    static auto& instance = fuzzsupport::keep (std::make_unique<Session>());
    return instance;
}

// Each message meets the same plug-in: default values and settings, and no user presets.
void startAfresh (KestruneAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    processor.showTooltips = false;
    processor.languageIndex = 0;
    processor.presetLibrary.setCurrentPresetName ("Default");
    const auto userFolder = processor.presetLibrary.getPresetsDirectory().getChildFile ("User");
    userFolder.deleteRecursively();
    userFolder.createDirectory();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    session();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& [processor, pageEnd] = session();
    startAfresh (processor);
    pageEnd.handle (juce::JSON::fromString (fuzzsupport::textOf (data, size)));
    fuzzsupport::requireParametersInRange (processor);
    fuzzsupport::requireFiniteOutput (processor);
    return 0;
}
