/*
 * Shows the plug-in's interface as a web page in a browser component and connects that page to the
 * processor. Each parameter has a relay, known to the page by the parameter's ID, and an
 * attachment that keeps relay and parameter equal in both directions. Settings and presets go
 * through native functions that the page calls by name. A timer sends the page the activity mask
 * and word of restored states. Relays, browser, attachments and page load must follow in that
 * order, because the browser is built from the relays and the page expects them attached when it
 * starts.
 */
#include "PluginEditor.h"

#include "PageBridge.h"
#include "PluginProcessor.h"

KestruneAudioProcessorEditor::KestruneAudioProcessorEditor (KestruneAudioProcessor& owner,
                                                            presetfunctions::ChooserLauncher chooserLauncher)
    : juce::AudioProcessorEditor (owner),
      processorRef (owner),
      launchChooser (std::move (chooserLauncher)),
      // A restore before the page loads needs no report: the page reads everything when it loads.
      reportedStateRestores (owner.stateRestoreCount.load (std::memory_order_acquire))
{
    createRelays();
    // The browser takes its options once, at construction, so the relays must already exist and
    // every native function must be registered by now.
    webView = std::make_unique<juce::WebBrowserComponent> (browserOptions());
    addAndMakeVisible (*webView);
    // An attachment passes its parameter's value on through the relay, which can reach the page
    // only through the browser it was registered with.
    createAttachments();
    // Loading starts only when everything the page may ask for is in place. The root address
    // reaches getResource as the path "/", which the page table maps to the index page.
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    startTimer (activityTickMilliseconds);
    // setSize calls resized, which uses webView, so this cannot move above the creation of the
    // browser.
    setSize (editorWidth, editorHeight);
}

// Stopping the tick first means no tick can reach a browser or relay being torn down; the members
// then go in reverse declaration order.
KestruneAudioProcessorEditor::~KestruneAudioProcessorEditor()
{
    stopTimer();
}

// Fills the editor's own area, which is what the user sees while the browser has not drawn over
// it.
void KestruneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

// The browser takes the whole editor, and everything inside that area is laid out by the page.
void KestruneAudioProcessorEditor::resized()
{
    webView->setBounds (0, 0, getWidth(), getHeight());
}

// One tick, on the message thread, where the browser has to be used. The processor's atomics are
// polled here, so the threads that write them never need to touch the browser.
void KestruneAudioProcessorEditor::timerCallback()
{
    // This return also protects the restore report. A hidden browser drops the event, but
    // reportStateRestore would already have recorded the count as reported, and the page would
    // never hear of that restore.
    if (! webView->isShowing())
        return;

    // The mask is sampled once per tick and sent even when it has not changed, so the page sees
    // the value at the tick and not what happened in between. A mask of 5 travels as {"mask":5}.
    const auto mask = processorRef.activityMask.load();
    webView->emitEventIfBrowserIsVisible ("ledUpdate", pagebridge::ledUpdateText (mask));
    reportStateRestore();
}

// The host may restore a state on any thread while the editor is open. The parameters reach the
// page through their attachments; the settings and the current preset are the page's to read
// again, so it is told once per tick that sees a new restore. While the view is hidden the report
// waits for the first tick that shows it.
void KestruneAudioProcessorEditor::reportStateRestore()
{
    // With acquire, a count published by a release store also makes visible what the restoring
    // thread wrote before it, so the page does not read older settings after the event.
    const auto restores = processorRef.stateRestoreCount.load (std::memory_order_acquire);

    // Only a difference matters, not its size: if 3 was reported and two restores bring the count
    // to 5 before the next tick, the page gets one event, carrying 5, and reads the latest state
    // once.
    if (restores == reportedStateRestores)
        return;

    reportedStateRestores = restores;
    // The cast names one of the integer types a juce::var can hold, so the payload does not depend
    // on the counter's own type.
    webView->emitEventIfBrowserIsVisible ("stateRestored", static_cast<juce::int64> (restores));
}

// Creates one relay per parameter. The string is the name under which the page's script asks for
// the control, and it must equal the ID used for the same relay in createAttachments. The kind
// follows the parameter's type in the layout: a toggle for a switch, a combo box for a choice, and
// a slider for a number. A new relay must also be added to browserOptions and createAttachments;
// without the first it has no link to the page, and without the second it has no link to the
// parameter.
void KestruneAudioProcessorEditor::createRelays()
{
    tapeEnableRelay = std::make_unique<juce::WebToggleButtonRelay> ("TAPE_ENABLE");
    tapeProbRelay = std::make_unique<juce::WebSliderRelay> ("TAPE_PROB");
    // The member's name lacks the family prefix its neighbours have; the string is what ties it to
    // the parameter.
    stopProbRelay = std::make_unique<juce::WebSliderRelay> ("TAPE_STOP_PROB");
    tapeRampRelay = std::make_unique<juce::WebSliderRelay> ("TAPE_RAMP");
    tapeDropRelay = std::make_unique<juce::WebSliderRelay> ("TAPE_DROP");
    tapeWowRelay = std::make_unique<juce::WebSliderRelay> ("TAPE_WOW");
    tapeHissRelay = std::make_unique<juce::WebSliderRelay> ("TAPE_HISS");
    cdEnableRelay = std::make_unique<juce::WebToggleButtonRelay> ("CD_ENABLE");
    cdProbRelay = std::make_unique<juce::WebSliderRelay> ("CD_PROB");
    cdSeverityRelay = std::make_unique<juce::WebSliderRelay> ("CD_SEVERITY");
    cdSegmentRelay = std::make_unique<juce::WebSliderRelay> ("CD_SEGMENT");
    vinylEnableRelay = std::make_unique<juce::WebToggleButtonRelay> ("VINYL_ENABLE");
    vinylProbRelay = std::make_unique<juce::WebSliderRelay> ("VINYL_PROB");
    // A choice parameter, although its texts look like numbers: the relay carries a position in
    // the list "33 1/3", "45", "78", not a speed.
    vinylRpmRelay = std::make_unique<juce::WebComboBoxRelay> ("VINYL_RPM");
    vinylPopRelay = std::make_unique<juce::WebSliderRelay> ("VINYL_POP");
    vinylWearRelay = std::make_unique<juce::WebSliderRelay> ("VINYL_WEAR");
    vinylWarpRelay = std::make_unique<juce::WebSliderRelay> ("VINYL_WARP");
    packetEnableRelay = std::make_unique<juce::WebToggleButtonRelay> ("PACKET_ENABLE");
    packetLossRelay = std::make_unique<juce::WebSliderRelay> ("PACKET_LOSS");
    packetBurstRelay = std::make_unique<juce::WebSliderRelay> ("PACKET_BURST");
    packetConcealRelay = std::make_unique<juce::WebComboBoxRelay> ("PACKET_CONCEAL");
    packetComfortRelay = std::make_unique<juce::WebSliderRelay> ("PACKET_COMFORT");
    codecEnableRelay = std::make_unique<juce::WebToggleButtonRelay> ("CODEC_ENABLE");
    codecModeRelay = std::make_unique<juce::WebComboBoxRelay> ("CODEC_MODE");
    codecMixRelay = std::make_unique<juce::WebSliderRelay> ("CODEC_MIX");
    codecNoiseRelay = std::make_unique<juce::WebSliderRelay> ("CODEC_NOISE");
    codecMainsRelay = std::make_unique<juce::WebComboBoxRelay> ("CODEC_MAINS");
    codecAgcRelay = std::make_unique<juce::WebSliderRelay> ("CODEC_AGC");
    crushEnableRelay = std::make_unique<juce::WebToggleButtonRelay> ("CRUSH_ENABLE");
    crushBitsRelay = std::make_unique<juce::WebSliderRelay> ("CRUSH_BITS");
    crushRateRelay = std::make_unique<juce::WebSliderRelay> ("CRUSH_RATE");
    crushJitterRelay = std::make_unique<juce::WebSliderRelay> ("CRUSH_JITTER");
    crushEnvAmtRelay = std::make_unique<juce::WebSliderRelay> ("CRUSH_ENV_AMT");
    crushDitherRelay = std::make_unique<juce::WebSliderRelay> ("CRUSH_DITHER");
    rotEnableRelay = std::make_unique<juce::WebToggleButtonRelay> ("ROT_ENABLE");
    rotProbRelay = std::make_unique<juce::WebSliderRelay> ("ROT_PROB");
    rotDepthRelay = std::make_unique<juce::WebSliderRelay> ("ROT_DEPTH");
    rotStickRelay = std::make_unique<juce::WebSliderRelay> ("ROT_STICK");
    rotGarbleRelay = std::make_unique<juce::WebSliderRelay> ("ROT_GARBLE");
    clockModeRelay = std::make_unique<juce::WebComboBoxRelay> ("CLOCK_MODE");
    clockSyncDivRelay = std::make_unique<juce::WebComboBoxRelay> ("CLOCK_SYNC_DIV");
    clockFreeRateRelay = std::make_unique<juce::WebSliderRelay> ("CLOCK_FREE_RATE");
    // SEED is a whole number from 0 to 9999, and integer parameters use the slider relay just as
    // floats do.
    seedRelay = std::make_unique<juce::WebSliderRelay> ("SEED");
    hardEdgesRelay = std::make_unique<juce::WebToggleButtonRelay> ("HARD_EDGES");
    mixRelay = std::make_unique<juce::WebSliderRelay> ("MIX");
}

// Collects everything the browser needs before it exists: the backend, the source of page files,
// all relays and the native functions. It dereferences every relay, so createRelays must have run.
juce::WebBrowserComponent::Options KestruneAudioProcessorEditor::browserOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    // WebView2 keeps its profile in a folder shared by every instance; other platforms ignore it.
    const auto webViewDataFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Kestrune_WebView");

    // Native integration has to be on for the relays, the events and the native functions to work
    // at all. The stopped-page text is produced by a function, so it follows the language in force
    // when the text is needed and not the one at opening. The resource provider captures this
    // editor, which is sound because the editor owns the browser that calls it.
    auto options = Options{}
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (Options::WinWebView2{}.withUserDataFolder (webViewDataFolder))
        .withNativeIntegrationEnabled()
        .withPageStoppedText ([&plugin = processorRef] { return pagebridge::pageStoppedText (plugin.languageIndex.load()); })
        .withResourceProvider ([this] (const juce::String& path) { return getResource (path); })
        .withOptionsFrom (*tapeEnableRelay)
        .withOptionsFrom (*tapeProbRelay)
        .withOptionsFrom (*stopProbRelay)
        .withOptionsFrom (*tapeRampRelay)
        .withOptionsFrom (*tapeDropRelay)
        .withOptionsFrom (*tapeWowRelay)
        .withOptionsFrom (*tapeHissRelay)
        .withOptionsFrom (*cdEnableRelay)
        .withOptionsFrom (*cdProbRelay)
        .withOptionsFrom (*cdSeverityRelay)
        .withOptionsFrom (*cdSegmentRelay)
        .withOptionsFrom (*vinylEnableRelay)
        .withOptionsFrom (*vinylProbRelay)
        .withOptionsFrom (*vinylRpmRelay)
        .withOptionsFrom (*vinylPopRelay)
        .withOptionsFrom (*vinylWearRelay)
        .withOptionsFrom (*vinylWarpRelay)
        .withOptionsFrom (*packetEnableRelay)
        .withOptionsFrom (*packetLossRelay)
        .withOptionsFrom (*packetBurstRelay)
        .withOptionsFrom (*packetConcealRelay)
        .withOptionsFrom (*packetComfortRelay)
        .withOptionsFrom (*codecEnableRelay)
        .withOptionsFrom (*codecModeRelay)
        .withOptionsFrom (*codecMixRelay)
        .withOptionsFrom (*codecNoiseRelay)
        .withOptionsFrom (*codecMainsRelay)
        .withOptionsFrom (*codecAgcRelay)
        .withOptionsFrom (*crushEnableRelay)
        .withOptionsFrom (*crushBitsRelay)
        .withOptionsFrom (*crushRateRelay)
        .withOptionsFrom (*crushJitterRelay)
        .withOptionsFrom (*crushEnvAmtRelay)
        .withOptionsFrom (*crushDitherRelay)
        .withOptionsFrom (*rotEnableRelay)
        .withOptionsFrom (*rotProbRelay)
        .withOptionsFrom (*rotDepthRelay)
        .withOptionsFrom (*rotStickRelay)
        .withOptionsFrom (*rotGarbleRelay)
        .withOptionsFrom (*clockModeRelay)
        .withOptionsFrom (*clockSyncDivRelay)
        .withOptionsFrom (*clockFreeRateRelay)
        .withOptionsFrom (*seedRelay)
        .withOptionsFrom (*hardEdgesRelay)
        .withOptionsFrom (*mixRelay)
        ;

    // The native functions are added last, to options that already hold the relays. The editor
    // passes itself as the component that the two file dialog functions receive.
    return withNativeFunctions (std::move (options), processorRef, *this, launchChooser);
}

// Registers the functions the page can call by name and forwards each to pagebridge or
// presetfunctions. All it needs comes in as arguments, so it can be used with any processor and
// owner component. The functions keep references to both, so these must outlive the browser built
// from the returned options. The chooser launcher is captured by copy instead, because this
// parameter is gone before the page makes its first call.
juce::WebBrowserComponent::Options KestruneAudioProcessorEditor::withNativeFunctions (juce::WebBrowserComponent::Options options,
                                                                                   KestruneAudioProcessor& plugin,
                                                                                   juce::Component& owner,
                                                                                   presetfunctions::ChooserLauncher launchChooser)
{
    using Arguments = juce::Array<juce::var>;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    // The page's call stays pending until its completion runs. Most functions work at once and
    // complete with the returned value before they end. The two that open a file dialog hand the
    // completion on, so it can run after the user has chosen a file and the message thread is not
    // held up meanwhile. The names are a contract with the page's script: a renamed function here
    // leaves the page calling one that does not exist. Functions with an unnamed argument list
    // ignore whatever the page passes.
    return std::move (options)
        .withNativeFunction ("setTooltipsEnabled", [&plugin] (const Arguments& arguments, Completion completion)
            { completion (pagebridge::setTooltipsEnabled (plugin.showTooltips, arguments)); })
        .withNativeFunction ("getTooltipsEnabled", [&plugin] (const Arguments&, Completion completion)
            { completion (pagebridge::getTooltipsEnabled (plugin.showTooltips)); })
        .withNativeFunction ("getUiLanguage", [&plugin] (const Arguments&, Completion completion)
            { completion (pagebridge::getUiLanguage (plugin.languageIndex)); })
        .withNativeFunction ("setUiLanguage", [&plugin] (const Arguments& arguments, Completion completion)
            { completion (pagebridge::setUiLanguage (plugin.languageIndex, arguments)); })
        .withNativeFunction ("savePreset", [&plugin] (const Arguments& arguments, Completion completion)
            { completion (presetfunctions::savePreset (plugin.presetLibrary, arguments)); })
        .withNativeFunction ("savePresetWithDialog", [&plugin, &owner, launchChooser] (const Arguments&, Completion completion)
            { presetfunctions::savePresetWithDialog (owner, plugin.presetLibrary, launchChooser, std::move (completion)); })
        .withNativeFunction ("loadPreset", [&plugin] (const Arguments& arguments, Completion completion)
            { completion (presetfunctions::loadPreset (plugin.presetLibrary, arguments)); })
        .withNativeFunction ("loadPresetFromFile", [&plugin, &owner, launchChooser] (const Arguments&, Completion completion)
            { presetfunctions::loadPresetFromFile (owner, plugin.presetLibrary, launchChooser, std::move (completion)); })
        .withNativeFunction ("getPresetList", [&plugin] (const Arguments&, Completion completion)
            { completion (presetfunctions::getPresetList (plugin.presetLibrary)); })
        .withNativeFunction ("getCurrentPreset", [&plugin] (const Arguments&, Completion completion)
            { completion (presetfunctions::getCurrentPreset (plugin.presetLibrary)); })
        .withNativeFunction ("selectNextPreset", [&plugin] (const Arguments&, Completion completion)
            { completion (presetfunctions::selectNextPreset (plugin.presetLibrary)); })
        .withNativeFunction ("selectPreviousPreset", [&plugin] (const Arguments&, Completion completion)
            { completion (presetfunctions::selectPreviousPreset (plugin.presetLibrary)); })
        .withNativeFunction ("deletePreset", [&plugin] (const Arguments& arguments, Completion completion)
            { completion (presetfunctions::deletePreset (plugin.presetLibrary, arguments)); })
        .withNativeFunction ("isFactoryPreset", [&plugin] (const Arguments& arguments, Completion completion)
            { completion (presetfunctions::isFactoryPreset (plugin.presetLibrary, arguments)); })
        .withNativeFunction ("getPresetListGrouped", [&plugin] (const Arguments&, Completion completion)
            { completion (presetfunctions::getPresetListGrouped (plugin.presetLibrary, plugin.presetCategories)); });
}

// Turns the null pointer that an unknown ID gives into a precondition, because the attachments
// take their parameter by reference. The ID must be one that createParameterLayout registered.
juce::RangedAudioParameter& KestruneAudioProcessorEditor::parameter (const char* parameterId) const
{
    auto* found = processorRef.apvts.getParameter (parameterId);
    // A misspelt ID stops a debug build here, while the editor is being opened, and not later
    // inside an attachment.
    jassert (found != nullptr);
    return *found;
}

// Ties each parameter to its relay in both directions: a move on the page changes the parameter,
// and a change from the host, a preset or a restored state reaches the page. That is why loading a
// preset needs no event of its own for the controls. Each attachment refers to its relay and must
// be destroyed before it. The last argument is the undo manager; with nullptr, changes made on the
// page are not recorded for undo.
void KestruneAudioProcessorEditor::createAttachments()
{
    tapeEnableAttachment = std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter ("TAPE_ENABLE"), *tapeEnableRelay, nullptr);
    tapeProbAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("TAPE_PROB"), *tapeProbRelay, nullptr);
    // Parameter and relay are matched only by what is written on each line, so the ID here must be
    // the one stopProbRelay was created with.
    stopProbAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("TAPE_STOP_PROB"), *stopProbRelay, nullptr);
    tapeRampAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("TAPE_RAMP"), *tapeRampRelay, nullptr);
    tapeDropAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("TAPE_DROP"), *tapeDropRelay, nullptr);
    tapeWowAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("TAPE_WOW"), *tapeWowRelay, nullptr);
    tapeHissAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("TAPE_HISS"), *tapeHissRelay, nullptr);
    cdEnableAttachment = std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter ("CD_ENABLE"), *cdEnableRelay, nullptr);
    cdProbAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CD_PROB"), *cdProbRelay, nullptr);
    cdSeverityAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CD_SEVERITY"), *cdSeverityRelay, nullptr);
    cdSegmentAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CD_SEGMENT"), *cdSegmentRelay, nullptr);
    vinylEnableAttachment = std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter ("VINYL_ENABLE"), *vinylEnableRelay, nullptr);
    vinylProbAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("VINYL_PROB"), *vinylProbRelay, nullptr);
    // A choice travels as a normalised position in its list: with three speeds, "33 1/3" is 0,
    // "45" is 0.5 and "78" is 1. Adding a choice to the layout therefore shifts these numbers.
    vinylRpmAttachment = std::make_unique<juce::WebComboBoxParameterAttachment> (parameter ("VINYL_RPM"), *vinylRpmRelay, nullptr);
    vinylPopAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("VINYL_POP"), *vinylPopRelay, nullptr);
    vinylWearAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("VINYL_WEAR"), *vinylWearRelay, nullptr);
    vinylWarpAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("VINYL_WARP"), *vinylWarpRelay, nullptr);
    packetEnableAttachment = std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter ("PACKET_ENABLE"), *packetEnableRelay, nullptr);
    packetLossAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("PACKET_LOSS"), *packetLossRelay, nullptr);
    packetBurstAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("PACKET_BURST"), *packetBurstRelay, nullptr);
    packetConcealAttachment = std::make_unique<juce::WebComboBoxParameterAttachment> (parameter ("PACKET_CONCEAL"), *packetConcealRelay, nullptr);
    packetComfortAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("PACKET_COMFORT"), *packetComfortRelay, nullptr);
    codecEnableAttachment = std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter ("CODEC_ENABLE"), *codecEnableRelay, nullptr);
    codecModeAttachment = std::make_unique<juce::WebComboBoxParameterAttachment> (parameter ("CODEC_MODE"), *codecModeRelay, nullptr);
    codecMixAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CODEC_MIX"), *codecMixRelay, nullptr);
    codecNoiseAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CODEC_NOISE"), *codecNoiseRelay, nullptr);
    codecMainsAttachment = std::make_unique<juce::WebComboBoxParameterAttachment> (parameter ("CODEC_MAINS"), *codecMainsRelay, nullptr);
    codecAgcAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CODEC_AGC"), *codecAgcRelay, nullptr);
    crushEnableAttachment = std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter ("CRUSH_ENABLE"), *crushEnableRelay, nullptr);
    crushBitsAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CRUSH_BITS"), *crushBitsRelay, nullptr);
    // The page also gets the parameter's range, skew included, so both sides agree on positions:
    // 0.5 on this control is about 3162 Hz, where an even scale from 500 to 20000 would give
    // 10250.
    crushRateAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CRUSH_RATE"), *crushRateRelay, nullptr);
    crushJitterAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CRUSH_JITTER"), *crushJitterRelay, nullptr);
    // The range runs from -100 to 100, so the default of 0 % lies at the normalised middle, 0.5,
    // and not at the lower end.
    crushEnvAmtAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CRUSH_ENV_AMT"), *crushEnvAmtRelay, nullptr);
    crushDitherAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CRUSH_DITHER"), *crushDitherRelay, nullptr);
    rotEnableAttachment = std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter ("ROT_ENABLE"), *rotEnableRelay, nullptr);
    rotProbAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("ROT_PROB"), *rotProbRelay, nullptr);
    rotDepthAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("ROT_DEPTH"), *rotDepthRelay, nullptr);
    rotStickAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("ROT_STICK"), *rotStickRelay, nullptr);
    rotGarbleAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("ROT_GARBLE"), *rotGarbleRelay, nullptr);
    clockModeAttachment = std::make_unique<juce::WebComboBoxParameterAttachment> (parameter ("CLOCK_MODE"), *clockModeRelay, nullptr);
    // Seven divisions share the range from 0 to 1 in steps of one sixth, so the default, index 2
    // or "1/8", is about 0.333.
    clockSyncDivAttachment = std::make_unique<juce::WebComboBoxParameterAttachment> (parameter ("CLOCK_SYNC_DIV"), *clockSyncDivRelay, nullptr);
    clockFreeRateAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("CLOCK_FREE_RATE"), *clockFreeRateRelay, nullptr);
    // The parameter's step of 1 applies to what the page sends, so the seed stays a whole number.
    seedAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("SEED"), *seedRelay, nullptr);
    hardEdgesAttachment = std::make_unique<juce::WebToggleButtonParameterAttachment> (parameter ("HARD_EDGES"), *hardEdgesRelay, nullptr);
    mixAttachment = std::make_unique<juce::WebSliderParameterAttachment> (parameter ("MIX"), *mixRelay, nullptr);
}
