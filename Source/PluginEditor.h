/*
 * Connects the processor's parameters to a web page in both directions: a move on the page travels
 * through a relay to its attachment and on into the parameter, and a change by the host comes back
 * along the same route. The relays have to exist before the browser, whose options refer to them,
 * and each attachment is bound to a relay that must already be there. State that is not a
 * parameter, such as the activity mask and the count of restored states, sits in atomics of the
 * processor and is polled by the timer.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <optional>

#include "PresetFunctions.h"

class KestruneAudioProcessor;

// The plug-in's window: an embedded browser showing the page that is compiled into the module,
// with one relay and attachment per parameter, the page's native functions and a 33 ms tick that
// sends the activity mask to the page.
class KestruneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer
{
public:
    static constexpr int editorWidth = 900;
    static constexpr int editorHeight = 740;
    // Packed as alpha, red, green, blue, one byte each, the order juce::Colour expects: FF is
    // fully opaque, then F5, E6 and D3 give 245, 230 and 211.
    static constexpr juce::uint32 backgroundColour = 0xFFF5E6D3;
    static constexpr int activityTickMilliseconds = 33;

    // The launcher shows the preset file dialogs; tests hand in their own.
    explicit KestruneAudioProcessorEditor (KestruneAudioProcessor& owner,
                                           presetfunctions::ChooserLauncher chooserLauncher = presetfunctions::launchNativeChooser);
    ~KestruneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    // JUCE calls this from inside setSize whenever the size changes, so a setSize in the
    // constructor reaches it at once, and webView is still null if the browser has not been built
    // by then.
    void resized() override;
    // Runs on the message thread, where the browser component has to be used. Values that other
    // threads change are therefore fetched here and not pushed to the page at the moment they
    // change.
    void timerCallback() override;

    // The page's files as the browser asks for them ("/" is the page itself). Unknown paths are
    // logged and answered with nothing. Needs nothing of an editor instance.
    static std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path);

    // The fifteen functions the page may call, added to a browser's options in the page's order.
    // The owner is the component the preset file dialogs belong to. Needs no browser, so that the
    // functions can be driven with the page's messages alone.
    static juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options,
                                                                   KestruneAudioProcessor& plugin,
                                                                   juce::Component& owner,
                                                                   presetfunctions::ChooserLauncher launchChooser);

private:
    // Not owned. The processor must outlive the editor, since the attachments refer to its
    // parameters and unregister from them on destruction.
    KestruneAudioProcessor& processorRef;
    presetfunctions::ChooserLauncher launchChooser;
    // The processor's stateRestoreCount as last passed on to the page. With a count in place of a
    // flag nothing has to be cleared across threads, and several restores between two ticks, say
    // from 2 to 5, need just one fresh read by the page.
    juce::uint32 reportedStateRestores = 0;

    // Declaration order matters: the attachments go first, then the browser, then the relays whose
    // options the browser holds.
    std::unique_ptr<juce::WebToggleButtonRelay> tapeEnableRelay;
    // Relays and attachments come in pairs with the same stem and the same kind, 45 of each: 8
    // toggles, 6 combo boxes and 31 sliders. A new parameter needs both members, and an
    // attachment's constructor accepts no relay of another kind.
    std::unique_ptr<juce::WebSliderRelay> tapeProbRelay;
    std::unique_ptr<juce::WebSliderRelay> stopProbRelay;
    std::unique_ptr<juce::WebSliderRelay> tapeRampRelay;
    std::unique_ptr<juce::WebSliderRelay> tapeDropRelay;
    std::unique_ptr<juce::WebSliderRelay> tapeWowRelay;
    std::unique_ptr<juce::WebSliderRelay> tapeHissRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> cdEnableRelay;
    std::unique_ptr<juce::WebSliderRelay> cdProbRelay;
    std::unique_ptr<juce::WebSliderRelay> cdSeverityRelay;
    std::unique_ptr<juce::WebSliderRelay> cdSegmentRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> vinylEnableRelay;
    std::unique_ptr<juce::WebSliderRelay> vinylProbRelay;
    std::unique_ptr<juce::WebComboBoxRelay> vinylRpmRelay;
    std::unique_ptr<juce::WebSliderRelay> vinylPopRelay;
    std::unique_ptr<juce::WebSliderRelay> vinylWearRelay;
    std::unique_ptr<juce::WebSliderRelay> vinylWarpRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> packetEnableRelay;
    std::unique_ptr<juce::WebSliderRelay> packetLossRelay;
    std::unique_ptr<juce::WebSliderRelay> packetBurstRelay;
    std::unique_ptr<juce::WebComboBoxRelay> packetConcealRelay;
    std::unique_ptr<juce::WebSliderRelay> packetComfortRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> codecEnableRelay;
    std::unique_ptr<juce::WebComboBoxRelay> codecModeRelay;
    std::unique_ptr<juce::WebSliderRelay> codecMixRelay;
    std::unique_ptr<juce::WebSliderRelay> codecNoiseRelay;
    std::unique_ptr<juce::WebComboBoxRelay> codecMainsRelay;
    std::unique_ptr<juce::WebSliderRelay> codecAgcRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> crushEnableRelay;
    std::unique_ptr<juce::WebSliderRelay> crushBitsRelay;
    std::unique_ptr<juce::WebSliderRelay> crushRateRelay;
    std::unique_ptr<juce::WebSliderRelay> crushJitterRelay;
    std::unique_ptr<juce::WebSliderRelay> crushEnvAmtRelay;
    std::unique_ptr<juce::WebSliderRelay> crushDitherRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> rotEnableRelay;
    std::unique_ptr<juce::WebSliderRelay> rotProbRelay;
    std::unique_ptr<juce::WebSliderRelay> rotDepthRelay;
    std::unique_ptr<juce::WebSliderRelay> rotStickRelay;
    std::unique_ptr<juce::WebSliderRelay> rotGarbleRelay;
    std::unique_ptr<juce::WebComboBoxRelay> clockModeRelay;
    std::unique_ptr<juce::WebComboBoxRelay> clockSyncDivRelay;
    std::unique_ptr<juce::WebSliderRelay> clockFreeRateRelay;
    // The seed travels as a slider value although the processor keeps it as an int. JUCE parameter
    // values are floats, which hold whole numbers exactly only up to 16,777,216.
    std::unique_ptr<juce::WebSliderRelay> seedRelay;
    std::unique_ptr<juce::WebToggleButtonRelay> hardEdgesRelay;
    std::unique_ptr<juce::WebSliderRelay> mixRelay;

    // The options are handed over at construction and cannot be extended later, so a relay or
    // native function missing from them stays unknown to this browser for its whole life.
    std::unique_ptr<juce::WebBrowserComponent> webView;

    std::unique_ptr<juce::WebToggleButtonParameterAttachment> tapeEnableAttachment;
    // An attachment registers as a listener with its relay and with its parameter, and its
    // destructor removes it from both. A relay freed first would leave that destructor calling
    // into dead memory.
    std::unique_ptr<juce::WebSliderParameterAttachment> tapeProbAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> stopProbAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> tapeRampAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> tapeDropAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> tapeWowAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> tapeHissAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> cdEnableAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> cdProbAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> cdSeverityAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> cdSegmentAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> vinylEnableAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> vinylProbAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment> vinylRpmAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> vinylPopAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> vinylWearAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> vinylWarpAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> packetEnableAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> packetLossAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> packetBurstAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment> packetConcealAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> packetComfortAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> codecEnableAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment> codecModeAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> codecMixAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> codecNoiseAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment> codecMainsAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> codecAgcAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> crushEnableAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> crushBitsAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> crushRateAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> crushJitterAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> crushEnvAmtAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> crushDitherAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> rotEnableAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> rotProbAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> rotDepthAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> rotStickAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> rotGarbleAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment> clockModeAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment> clockSyncDivAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> clockFreeRateAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> seedAttachment;
    std::unique_ptr<juce::WebToggleButtonParameterAttachment> hardEdgesAttachment;
    std::unique_ptr<juce::WebSliderParameterAttachment> mixAttachment;

    void reportStateRestore();
    void createRelays();
    // Needs the relays, so createRelays must have run. JUCE's option builders return a changed
    // copy and leave the original alone, so each result has to be carried into the next call.
    juce::WebBrowserComponent::Options browserOptions();
    void createAttachments();
    // A reference cannot say "not found", so the id has to be one that the processor's parameter
    // layout contains; the tree's own lookup returns null for an unknown id.
    juce::RangedAudioParameter& parameter (const char* parameterId) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestruneAudioProcessorEditor)
};
