#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PresetTestSupport.h"
#include "OpenFiles.h"
#include "ProcessTree.h"
#include "ScreenCapture.h"
#include "TimeLimit.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

// The plug-in's shared code is built without modal loops, so the framework's dispatch-loop helper
// is not there; the tests dispatch the message queue with the framework's own per-message step.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

// The real editor with its real browser and the page compiled into the module, driven from the
// page's side through the framework's frontend library.
namespace
{
using juce::String;
using juce::var;

void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    do
    {
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    while (juce::Time::getMillisecondCounter() < end);
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pumpFor (5);
    }

    return true;
}

// The editor in a window on screen, as a host shows it.
class ShownEditor
{
public:
    explicit ShownEditor (KestruneAudioProcessor& processor,
                          presetfunctions::ChooserLauncher launcher = presetfunctions::launchNativeChooser)
        : editor (std::make_unique<KestruneAudioProcessorEditor> (processor, std::move (launcher)))
    {
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~ShownEditor()
    {
        window.clearContentComponent();
        editor.reset();
    }

    juce::WebBrowserComponent& browser()
    {
        auto* found = dynamic_cast<juce::WebBrowserComponent*> (editor->getChildComponent (0));
        jassert (found != nullptr);
        return *found;
    }

    // Runs a script and returns its value (JSON-compatible values only).
    var evaluate (const String& script, int timeoutMs = 10000)
    {
        auto outcome = std::make_shared<std::optional<var>>();
        browser().evaluateJavascript (script, [outcome] (juce::WebBrowserComponent::EvaluationResult result)
        {
            if (const auto* value = result.getResult())
                *outcome = *value;
            else
                *outcome = var ("script error: " + result.getError()->message);
        });

        if (! pumpUntil ([&] { return outcome->has_value(); }, timeoutMs))
            return var ("script timed out");

        return **outcome;
    }

    // Runs the body of an async function with the frontend library imported as Juce, and returns
    // what it returns (through JSON, so that every value arrives as plain data).
    var run (const String& body, int timeoutMs = 15000)
    {
        const auto slot = "window.__kestruneProbe" + String (++probeCount);
        evaluate (slot + " = undefined; (async () => { const Juce = await import('./js/juce/index.js');\n" + body
                  + "\n})().then(v => { " + slot + " = JSON.stringify({ value: v === undefined ? null : v }); },"
                  + " e => { " + slot + " = JSON.stringify({ error: String(e && e.stack || e) }); }); true;");

        var answer;
        pumpUntil ([&]
        {
            answer = evaluate (slot + " === undefined ? null : " + slot);
            return answer.isString();
        }, timeoutMs);

        if (! answer.isString())
            return var ("no answer from the page");

        const auto parsed = juce::JSON::parse (answer.toString());

        if (parsed.hasProperty ("error"))
            ADD_FAILURE() << "page: " << parsed["error"].toString();

        return parsed["value"];
    }

    // A guard against a page that never comes, not a speed check: a sanitized build on a loaded
    // machine has taken over 20 s to start a helper and load the page.
    bool waitForPage()
    {
        const auto root = juce::JSON::toString (juce::WebBrowserComponent::getResourceProviderRoot());
        return pumpUntil ([&] { return evaluate ("location.href === " + root + " && document.readyState === 'complete'") == var (true); },
                          60000);
    }

    // Picks a language as a user does: the gear opens the settings, the language list changes, the
    // gear closes them again. The page's own first question for the stored language is answered
    // before the choice is made, so its late answer cannot undo the choice.
    void chooseLanguage (const String& code)
    {
        const auto closed = run ("await Juce.getNativeFunction('getUiLanguage')();"
                                 "const gear = document.getElementById('gear-btn');"
                                 "const select = document.getElementById('lang-select');"
                                 "gear.click(); select.value = " + juce::JSON::toString (code) + ";"
                                 "select.dispatchEvent(new Event('change', { bubbles: true }));"
                                 "gear.click(); return document.getElementById('settings-popover').hidden;");
        EXPECT_EQ (closed, var (true)) << code;
    }

    // What the page shows of its language once it has drawn: the root's lang, the plate title and
    // the first panel's caption.
    var shownLanguage()
    {
        return run ("await document.fonts.ready;"
                    "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                    "const text = s => document.querySelector(s).textContent;"
                    "return { lang: document.documentElement.lang, select: document.getElementById('lang-select').value,"
                    " plate: text('.hdr .plate'), tape: text('#panel-tape .caption [data-i18n]') };");
    }

    bool waitForLanguage (const String& code, const String& plateTitle)
    {
        return pumpUntil ([&]
        {
            const auto shown = shownLanguage();
            return shown["lang"] == var (code) && shown["plate"] == var (plateTitle);
        }, 10000);
    }

    std::unique_ptr<KestruneAudioProcessorEditor> editor;
    juce::DocumentWindow window { "Kestrune", juce::Colours::black, 0 };
    int probeCount = 0;
};

// Records what a host would see of the parameters.
struct HostRecorder : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const juce::ScopedLock lock (section);
        changes.push_back ({ index, value });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        const juce::ScopedLock lock (section);
        gestures.push_back ("begin " + String (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        const juce::ScopedLock lock (section);
        gestures.push_back ("end " + String (index));
    }

    juce::CriticalSection section;
    std::vector<std::pair<int, float>> changes;
    std::vector<String> gestures;
};

const juce::StringArray sliderIds {
    "TAPE_PROB", "TAPE_STOP_PROB", "TAPE_RAMP", "TAPE_DROP", "TAPE_WOW", "TAPE_HISS", "CD_PROB", "CD_SEVERITY",
    "CD_SEGMENT", "VINYL_PROB", "VINYL_POP", "VINYL_WEAR", "VINYL_WARP", "PACKET_LOSS", "PACKET_BURST",
    "PACKET_COMFORT", "CODEC_MIX", "CODEC_NOISE", "CODEC_AGC", "CRUSH_BITS", "CRUSH_RATE", "CRUSH_JITTER",
    "CRUSH_ENV_AMT", "CRUSH_DITHER", "ROT_PROB", "ROT_DEPTH", "ROT_STICK", "ROT_GARBLE", "CLOCK_FREE_RATE", "SEED",
    "MIX",
};
const juce::StringArray toggleIds { "TAPE_ENABLE", "CD_ENABLE", "VINYL_ENABLE", "PACKET_ENABLE", "CODEC_ENABLE",
                                    "CRUSH_ENABLE", "ROT_ENABLE", "HARD_EDGES" };
const juce::StringArray comboIds { "VINYL_RPM", "PACKET_CONCEAL", "CODEC_MODE", "CODEC_MAINS", "CLOCK_MODE",
                                   "CLOCK_SYNC_DIV" };
const juce::StringArray functionNames {
    "setTooltipsEnabled", "getTooltipsEnabled", "getUiLanguage", "setUiLanguage", "savePreset",
    "savePresetWithDialog", "loadPreset", "loadPresetFromFile", "getPresetList", "getCurrentPreset",
    "selectNextPreset", "selectPreviousPreset", "deletePreset", "isFactoryPreset", "getPresetListGrouped",
};

struct PageLanguage
{
    const char* code;
    int index;
    const char* plateTitle;
    const char* tapeCaption;
};

// Texts as the page's tables give them, in the order the settings list offers the languages.
const PageLanguage pageLanguages[] {
    { "en", 0, "A Catalogue of Failing Media · Plate XLVII", "— Tape" },
    { "fr", 1, "Catalogue des supports défaillants · Pl. XLVII", "— Bande" },
    { "zh-Hans", 2, "失效媒介图录 · 图版 XLVII", "— 磁带" },
};

const PageLanguage& pageLanguage (const char* code)
{
    for (const auto& language : pageLanguages)
        if (String (language.code) == code)
            return language;

    jassertfalse;
    return pageLanguages[0];
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.isNull() || b.isNull() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y), (size_t) (a.getWidth() * first.pixelStride)) != 0)
            return false;

    return true;
}

// The editor as it appears on the virtual screen once the browser has finished drawing: two reads
// in a row agree, and the picture is no longer the one given (the view before a change).
juce::Image settledScreenshot (juce::Component& editor, const juce::Image& before)
{
    auto previous = kestrune::host::captureScreenArea (editor.getScreenBounds());

    for (int attempt = 0; attempt < 50; ++attempt)
    {
        pumpFor (150);
        auto next = kestrune::host::captureScreenArea (editor.getScreenBounds());

        if (samePixels (previous, next) && ! samePixels (next, before))
            return next;

        previous = next;
    }

    return {};
}

juce::StringArray stringsOf (const var& array)
{
    juce::StringArray strings;

    if (auto* items = array.getArray())
        for (const auto& item : *items)
            strings.add (item.toString());

    return strings;
}

float plainValue (KestruneAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

class EditorView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = std::make_unique<TemporaryHome>();
        processor = std::make_unique<KestruneAudioProcessor>();
    }

    void TearDown() override
    {
        processor.reset();
        home.reset();
    }

    juce::File userFolder() const { return userFolderIn (home->folder()); }

    std::unique_ptr<TemporaryHome> home;
    std::unique_ptr<KestruneAudioProcessor> processor;
};
} // namespace

TEST_F (EditorView, PageLoadsFromTheModuleAndTheEditorKeepsItsSize)
{
    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());

    EXPECT_EQ (view.editor->getWidth(), 900);
    EXPECT_EQ (view.editor->getHeight(), 740);
    EXPECT_EQ (view.browser().getBounds(), view.editor->getLocalBounds());
    EXPECT_FALSE (view.editor->isResizable());
    EXPECT_EQ (view.editor->getTimerInterval(), 33);
    EXPECT_EQ (view.editor->getNumChildComponents(), 1);

    // Only the paper colour of its own; the browser covers it once it has drawn.
    juce::Image canvas (juce::Image::ARGB, 900, 740, true);
    juce::Graphics graphics (canvas);
    view.editor->paint (graphics);
    EXPECT_EQ (canvas.getPixelAt (0, 0).getARGB(), 0xFFF5E6D3u);
    EXPECT_EQ (canvas.getPixelAt (899, 739).getARGB(), 0xFFF5E6D3u);
    EXPECT_EQ (view.evaluate ("location.href"), var (juce::WebBrowserComponent::getResourceProviderRoot()));
    EXPECT_EQ (view.evaluate ("document.characterSet").toString(), "UTF-8");

    // Every file the page can ask for arrives with the bytes the provider holds.
    const char* const paths[] = { "/", "/index.html", "/js/i18n.js", "/js/juce/index.js", "/js/juce/check_native_interop.js",
                                  "/modules/preset-manager.js", "/img/paper.jpg", "/img/specimen.webp",
                                  "/css/eb-garamond.css", "/fonts/EBGaramond-Regular.woff2",
                                  "/fonts/EBGaramond-Italic.woff2", "/fonts/EBGaramond-Bold.woff2" };
    for (const auto* path : paths)
    {
        const auto size = (int) KestruneAudioProcessorEditor::getResource (path)->data.size();
        const auto fetched = view.run ("const r = await fetch('" + String (path).substring (1) + "'); "
                                       "return { ok: r.ok, size: (await r.arrayBuffer()).byteLength, type: r.headers.get('content-type') };");
        EXPECT_EQ (fetched["ok"], var (true)) << path;
        EXPECT_EQ ((int) fetched["size"], size) << path;
        EXPECT_EQ (fetched["type"].toString(), KestruneAudioProcessorEditor::getResource (path)->mimeType) << path;
    }

    LogCapture log;
    const auto missing = view.run ("try { const r = await fetch('no-such-file.txt'); return r.ok; } catch (e) { return 'failed'; }");
    EXPECT_NE (missing, var (true));
    EXPECT_TRUE (log.lines.contains ("Resource not found: /no-such-file.txt")) << log.lines.joinIntoString ("\n");
}

TEST_F (EditorView, EveryRelayExistsWithItsKindAndTheParametersValue)
{
    setPlainValue (processor->apvts, "MIX", 37.0f);
    setPlainValue (processor->apvts, "SEED", 1234.0f);
    setPlainValue (processor->apvts, "TAPE_ENABLE", 1.0f);
    setPlainValue (processor->apvts, "HARD_EDGES", 1.0f);
    setNormalisedValue (processor->apvts, "CLOCK_SYNC_DIV", 4.0f / 6.0f);
    setNormalisedValue (processor->apvts, "PACKET_CONCEAL", 1.0f / 3.0f);

    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());

    const auto names = view.run ("const d = window.__JUCE__.initialisationData;"
                                 "return { sliders: d.__juce__sliders, toggles: d.__juce__toggles,"
                                 " combos: d.__juce__comboBoxes, functions: d.__juce__functions };");
    EXPECT_EQ (stringsOf (names["sliders"]), sliderIds);
    EXPECT_EQ (stringsOf (names["toggles"]), toggleIds);
    EXPECT_EQ (stringsOf (names["combos"]), comboIds);
    // The framework keeps the native functions by name, so the page sees them sorted.
    auto sortedFunctionNames = functionNames;
    sortedFunctionNames.sort (false);
    EXPECT_EQ (stringsOf (names["functions"]), sortedFunctionNames);

    // Each state asks its relay for a report when it is created; wait until all have answered.
    const auto values = view.run (R"(
        const d = window.__JUCE__.initialisationData;
        const deadline = Date.now() + 10000;
        const ready = () => d.__juce__sliders.every(n => Juce.getSliderState(n).properties.name !== "")
                         && d.__juce__comboBoxes.every(n => Juce.getComboBoxState(n).properties.choices.length > 0);
        while (!ready() && Date.now() < deadline) await new Promise(r => setTimeout(r, 20));
        const out = { sliders: {}, toggles: {}, combos: {}, choices: {} };
        for (const n of d.__juce__sliders) out.sliders[n] = Juce.getSliderState(n).getScaledValue();
        for (const n of d.__juce__toggles) out.toggles[n] = Juce.getToggleState(n).getValue();
        for (const n of d.__juce__comboBoxes) {
            out.combos[n] = Juce.getComboBoxState(n).getChoiceIndex();
            out.choices[n] = Juce.getComboBoxState(n).properties.choices;
        }
        return out;)");

    for (const auto& id : sliderIds)
        EXPECT_NEAR ((double) values["sliders"][juce::Identifier (id)], plainValue (*processor, id.toRawUTF8()),
                     1.0e-4 * std::max (1.0f, std::abs (plainValue (*processor, id.toRawUTF8()))))
            << id;

    for (const auto& id : toggleIds)
        EXPECT_EQ ((bool) values["toggles"][juce::Identifier (id)], plainValue (*processor, id.toRawUTF8()) >= 0.5f) << id;

    for (const auto& id : comboIds)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor->apvts.getParameter (id));
        ASSERT_NE (choice, nullptr) << id;
        EXPECT_EQ ((int) values["combos"][juce::Identifier (id)], choice->getIndex()) << id;
        EXPECT_EQ (stringsOf (values["choices"][juce::Identifier (id)]), choice->choices) << id;
    }

    EXPECT_EQ ((int) values["combos"]["CLOCK_SYNC_DIV"], 4);
    EXPECT_EQ ((int) values["combos"]["PACKET_CONCEAL"], 1);
    EXPECT_NEAR ((double) values["sliders"]["MIX"], 37.0, 1.0e-4);
    EXPECT_EQ (values["toggles"]["HARD_EDGES"], var (true));
}

TEST_F (EditorView, PageWritesReachTheHostAsGesturesAndHostChangesReachThePage)
{
    setPlainValue (processor->apvts, "TAPE_ENABLE", 1.0f);
    HostRecorder host;
    processor->addListener (&host);

    {
        ShownEditor view (*processor);
        ASSERT_TRUE (view.waitForPage());

        view.run (R"(
            const mix = Juce.getSliderState("MIX");
            mix.sliderDragStarted(); mix.setNormalisedValue(0.25); mix.sliderDragEnded();
            Juce.getToggleState("TAPE_ENABLE").setValue(false);
            Juce.getComboBoxState("VINYL_RPM").setChoiceIndex(2);)");

        ASSERT_TRUE (pumpUntil ([&] { return normalisedValue (processor->apvts, "VINYL_RPM") > 0.99f; }, 5000));
        EXPECT_NEAR (normalisedValue (processor->apvts, "MIX"), 0.25f, 1.0e-6f);
        EXPECT_EQ (plainValue (*processor, "TAPE_ENABLE"), 0.0f);

        const auto index = [&] (const char* id) { return String (processor->apvts.getParameter (id)->getParameterIndex()); };
        {
            const juce::ScopedLock lock (host.section);
            const std::vector<String> expectedGestures { "begin " + index ("MIX"), "end " + index ("MIX"),
                                                         "begin " + index ("TAPE_ENABLE"), "end " + index ("TAPE_ENABLE"),
                                                         "begin " + index ("VINYL_RPM"), "end " + index ("VINYL_RPM") };
            EXPECT_EQ (host.gestures, expectedGestures);
        }

        // A host edit on the message thread and automation from another thread both come back.
        processor->apvts.getParameter ("MIX")->setValueNotifyingHost (0.8f);
        std::thread automation ([&] { processor->apvts.getParameter ("CD_PROB")->setValueNotifyingHost (0.125f); });
        automation.join();
        processor->apvts.getParameter ("CLOCK_SYNC_DIV")->setValueNotifyingHost (1.0f / 6.0f);

        const auto seen = view.run (R"(
            const deadline = Date.now() + 5000;
            const mix = Juce.getSliderState("MIX"), cd = Juce.getSliderState("CD_PROB");
            const div = Juce.getComboBoxState("CLOCK_SYNC_DIV");
            while (Date.now() < deadline && !(Math.abs(mix.getNormalisedValue() - 0.8) < 1e-6
                   && Math.abs(cd.getNormalisedValue() - 0.125) < 1e-6 && div.getChoiceIndex() === 1))
                await new Promise(r => setTimeout(r, 20));
            return { mix: mix.getNormalisedValue(), cd: cd.getNormalisedValue(), div: div.getChoiceIndex() };)");
        EXPECT_NEAR ((double) seen["mix"], 0.8, 1.0e-6);
        EXPECT_NEAR ((double) seen["cd"], 0.125, 1.0e-6);
        EXPECT_EQ ((int) seen["div"], 1);
    }

    processor->removeListener (&host);
}

TEST_F (EditorView, NativeFunctionsAnswerThePage)
{
    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());

    const auto answers = view.run (R"(
        const call = (name, ...args) => Juce.getNativeFunction(name)(...args);
        const out = {};
        out.tooltipsBefore = await call("getTooltipsEnabled");
        out.languageBefore = await call("getUiLanguage");
        out.setTooltips = await call("setTooltipsEnabled", true);
        out.setLanguage = await call("setUiLanguage", "zh-Hans");
        out.setUnknownLanguage = await call("setUiLanguage", "FR");
        out.setFrench = await call("setUiLanguage", "fr");
        out.list = await call("getPresetList");
        out.grouped = await call("getPresetListGrouped");
        out.current = await call("getCurrentPreset");
        out.next = await call("selectNextPreset");
        out.previous = await call("selectPreviousPreset");
        out.saveNothing = await call("savePreset");
        out.save = await call("savePreset", "Page Save");
        out.isFactoryUser = await call("isFactoryPreset", "Page Save");
        out.isFactory = await call("isFactoryPreset", out.grouped[0].presets[0]);
        out.load = await call("loadPreset", out.grouped[0].presets[0]);
        out.currentAfterLoad = await call("getCurrentPreset");
        out.remove = await call("deletePreset", "Page Save");
        return out;)");

    EXPECT_EQ (answers["tooltipsBefore"], var (false));
    EXPECT_EQ (answers["languageBefore"], var ("en"));
    EXPECT_EQ (answers["setTooltips"], var (true));
    EXPECT_EQ (answers["setLanguage"], var ("zh-Hans"));
    EXPECT_EQ (answers["setUnknownLanguage"], var ("en"));
    EXPECT_EQ (answers["setFrench"], var ("fr"));
    EXPECT_TRUE (processor->showTooltips.load());
    EXPECT_EQ (processor->languageIndex.load(), 1);
    EXPECT_EQ (stringsOf (answers["list"]), processor->presetLibrary.getPresetList());
    EXPECT_EQ (answers["grouped"].size(), 7);
    EXPECT_EQ (answers["current"], var ("Default"));
    EXPECT_TRUE (processor->presetLibrary.getPresetList().contains (answers["next"].toString()));
    EXPECT_TRUE (answers["previous"].isString());
    EXPECT_EQ (answers["saveNothing"], var (false));
    EXPECT_EQ (answers["save"], var (true));
    EXPECT_EQ (answers["isFactoryUser"], var (false));
    EXPECT_EQ (answers["isFactory"], var (true));
    EXPECT_EQ (answers["load"], var (true));
    EXPECT_EQ (answers["currentAfterLoad"], answers["grouped"][0]["presets"][0]);
    EXPECT_EQ (answers["remove"], var (true));
    EXPECT_FALSE (userFolder().getChildFile ("Page Save.json").exists());

    // A new page load reads the settings that the processor kept.
    ShownEditor reopened (*processor);
    ASSERT_TRUE (reopened.waitForPage());
    const auto settings = reopened.run ("return [await Juce.getNativeFunction('getTooltipsEnabled')(),"
                                        " await Juce.getNativeFunction('getUiLanguage')()];");
    EXPECT_EQ (settings[0], var (true));
    EXPECT_EQ (settings[1], var ("fr"));
}

// Messages the frontend library never sends, as a hostile page could: a native call whose
// arguments are no list once crashed the host, and a message of a few megabytes with many members
// held it for minutes (so messages far longer than the page's are dropped unread). Each is
// ignored, and the bridge keeps working.
TEST_F (EditorView, MalformedPageMessagesAreIgnored)
{
    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());

    // A guard against a host held for minutes, not a speed check: all of this takes a few seconds.
    const TimeLimit limit ("malformed page messages", 120);
    const auto answer = view.run (R"(
        const send = (id, payload) => window.__JUCE__.backend.emitEvent(id, payload);
        for (const params of [5, "fr", null, {}, true])
            send("__juce__invoke", { name: "setUiLanguage", params: params, resultId: 900001 });
        send("__juce__invoke", { name: 5, params: [], resultId: 900002 });
        send("__juce__invoke", { name: "noSuchFunction", params: [], resultId: 900003 });
        send("__juce__invoke", { name: "getUiLanguage", params: [], resultId: "x" });
        send("__juce__invoke", "getUiLanguage");
        send("__juce__sliderMIX", { eventType: "valueChanged", value: "loud" });
        send("__juce__sliderMIX", { eventType: "valueChanged", value: 1e300 });
        send("__juce__toggleTAPE_ENABLE", { eventType: "valueChanged", value: { on: true } });
        send("__juce__comboBoxVINYL_RPM", { eventType: "valueChanged", value: -7 });
        send("__juce__comboBoxVINYL_RPM", 3);
        // A message is read up to 65,536 characters; a longer one is dropped unread.
        send("__juce__invoke", { name: "setUiLanguage", params: ["zh-Hans"], resultId: 900004, padding: "x".repeat(60000) });
        send("__juce__invoke", { name: "setUiLanguage", params: ["fr"], resultId: 900005, padding: "x".repeat(70000) });
        await new Promise(r => setTimeout(r, 300));
        return await Juce.getNativeFunction("getUiLanguage")();)");

    EXPECT_EQ (answer, var ("zh-Hans"));
    EXPECT_EQ (processor->languageIndex.load(), 2);

    for (auto* parameter : processor->getParameters())
    {
        const auto value = parameter->getValue();
        EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << parameter->getName (64);
    }
}

TEST_F (EditorView, NonAsciiPresetNamesSurviveTheBridgeBothWays)
{
    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());

    for (const auto* utf8 : { "Écho", "磁带", "Ünïcødé ✓ 🎛 mix" })
    {
        const auto name = String::fromUTF8 (utf8);
        SCOPED_TRACE (utf8);
        const auto quoted = juce::JSON::toString (name);

        const auto answers = view.run ("const call = (n, ...a) => Juce.getNativeFunction(n)(...a);"
                                       "const name = " + quoted + ";"
                                       "const saved = await call('savePreset', name);"
                                       "const current = await call('getCurrentPreset');"
                                       "const list = await call('getPresetList');"
                                       "const grouped = await call('getPresetListGrouped');"
                                       "return { saved, current, currentMatches: current === name,"
                                       " listed: list.includes(name), user: grouped[grouped.length - 1].presets,"
                                       " loaded: await call('loadPreset', name) };");

        EXPECT_EQ (answers["saved"], var (true));
        EXPECT_TRUE (userFolder().getChildFile (name + ".json").existsAsFile());
        EXPECT_EQ (answers["current"], var (name));
        EXPECT_EQ (answers["currentMatches"], var (true));
        EXPECT_EQ (answers["listed"], var (true));
        EXPECT_TRUE (stringsOf (answers["user"]).contains (name));
        EXPECT_EQ (answers["loaded"], var (true));
        EXPECT_EQ (processor->presetLibrary.getCurrentPresetName(), name);
    }
}

TEST_F (EditorView, LedUpdateArrivesAsTextWhileTheViewIsShowing)
{
    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());

    const auto waitForMask = [&] (int mask)
    {
        processor->activityMask = mask;
        return view.run ("const want = " + String (mask) + "; const deadline = Date.now() + 3000;"
                         "let last; const listener = window.__JUCE__.backend.addEventListener('ledUpdate', v => { last = v; });"
                         "while (Date.now() < deadline && !(typeof last === 'string' && JSON.parse(last).mask === want))"
                         "  await new Promise(r => setTimeout(r, 10));"
                         "window.__JUCE__.backend.removeEventListener(listener);"
                         "return last === undefined ? null : { type: typeof last, text: last };");
    };

    for (const int mask : { 0, 17, 21 })
    {
        const auto seen = waitForMask (mask);
        EXPECT_EQ (seen["type"], var ("string")) << mask;
        EXPECT_EQ (seen["text"], var ("{\"mask\":" + String (mask) + "}"));
    }

    // Hidden: no events. Shown again: they resume.
    view.window.setVisible (false);
    pumpFor (200);
    const auto hidden = view.run ("let count = 0; const l = window.__JUCE__.backend.addEventListener('ledUpdate', () => ++count);"
                                  "await new Promise(r => setTimeout(r, 400));"
                                  "window.__JUCE__.backend.removeEventListener(l); return count;");
    view.window.setVisible (true);
    EXPECT_EQ (hidden, var (0));
    EXPECT_EQ (waitForMask (5)["text"], var ("{\"mask\":5}"));
}

namespace
{
// What the screen shows of the Codec lamp and as far around it as its glow reaches.
juce::Image codecLampOnScreen (ShownEditor& view)
{
    const auto box = view.run ("const r = document.getElementById('led-codec').getBoundingClientRect();"
                               "return [r.left, r.top, r.width, r.height];");
    const auto lamp = juce::Rectangle<int> ((int) box[0], (int) box[1], (int) box[2], (int) box[3]);
    return kestrune::host::captureScreenArea (lamp.expanded (10).translated (view.editor->getScreenX(),
                                                                             view.editor->getScreenY()));
}

bool codecLampIsLit (ShownEditor& view)
{
    return view.evaluate ("document.getElementById('led-codec').classList.contains('lit')") == var (true);
}
} // namespace

// In the browser the plug-in runs, drawing on the CPU: the lit lamp glows beyond its disk, and the
// glow changes as it pulses (half a period, 1.5 s, later it is another; on a machine so loaded that
// the page's steps come late, within a few seconds more).
TEST_F (EditorView, ALitLampGlowsAndPulsesOnScreen)
{
    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());
    pumpFor (500);
    const auto dark = codecLampOnScreen (view);

    processor->apvts.getParameter ("CODEC_ENABLE")->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return codecLampIsLit (view); }, 5000));
    const auto glow = view.evaluate ("getComputedStyle(document.getElementById('led-codec'), '::before').boxShadow");
    EXPECT_TRUE (glow.toString().contains ("px")) << glow.toString();

    pumpFor (300);
    const auto lit = codecLampOnScreen (view);
    pumpFor (1500);
    auto later = codecLampOnScreen (view);

    for (int attempt = 0; attempt < 20 && samePixels (lit, later); ++attempt)
    {
        pumpFor (250);
        later = codecLampOnScreen (view);
    }

    ASSERT_FALSE (dark.isNull() || lit.isNull() || later.isNull());
    EXPECT_FALSE (samePixels (lit, later));

    // The glow reaches beyond the lamp's own 9 px: the edges of the picture change when it lights.
    int glowingEdgePixels = 0;

    for (int y = 0; y < lit.getHeight(); ++y)
        for (int x = 0; x < lit.getWidth(); ++x)
            if ((x < 8 || y < 8 || x >= lit.getWidth() - 8 || y >= lit.getHeight() - 8)
                && lit.getPixelAt (x, y) != dark.getPixelAt (x, y))
                ++glowingEdgePixels;

    EXPECT_GT (glowingEdgePixels, 20);
}

// An open view at rest costs little: while nothing changes, the editor sends the page its lamp
// reports and nothing else, and the page sends the editor nothing at all.
TEST_F (EditorView, AtRestTheBridgeCarriesOnlyTheLampReports)
{
    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());

    ASSERT_EQ (view.evaluate ("window.__kestruneTraffic = { toPage: {}, fromPage: 0 };"
                              "const backend = window.__JUCE__.backend;"
                              "const emit = backend.emitByBackend.bind(backend);"
                              "backend.emitByBackend = (id, value) => {"
                              "  window.__kestruneTraffic.toPage[id] = (window.__kestruneTraffic.toPage[id] || 0) + 1;"
                              "  return emit(id, value); };"
                              "const post = window.__JUCE__.postMessage.bind(window.__JUCE__);"
                              "window.__JUCE__.postMessage = (message) => { ++window.__kestruneTraffic.fromPage; return post(message); };"
                              "true;"),
               var (true));

    // The page's questions at start are answered, however long a loaded machine takes: its
    // traffic other than the lamp reports stops.
    const auto trafficOtherThanLamps = [&]
    {
        return view.evaluate ("const t = window.__kestruneTraffic;"
                              "Object.keys(t.toPage).filter(k => k !== 'ledUpdate').reduce((n, k) => n + t.toPage[k], t.fromPage);");
    };

    auto settled = false;

    for (int second = 0; second < 30 && ! settled; ++second)
    {
        const auto before = trafficOtherThanLamps();
        pumpFor (1000);
        settled = trafficOtherThanLamps() == before;
    }

    ASSERT_TRUE (settled) << "the page's traffic at start never stopped";

    view.evaluate ("window.__kestruneTraffic = { toPage: {}, fromPage: 0 }; true;");
    pumpFor (1000);

    const auto traffic = juce::JSON::parse (view.evaluate ("JSON.stringify(window.__kestruneTraffic)").toString());
    const auto* toPage = traffic["toPage"].getDynamicObject();
    ASSERT_NE (toPage, nullptr);
    EXPECT_EQ (toPage->getProperties().size(), 1) << juce::JSON::toString (traffic);
    EXPECT_GT ((int) traffic["toPage"]["ledUpdate"], 0) << juce::JSON::toString (traffic);
    EXPECT_EQ (traffic["fromPage"], var (0)) << juce::JSON::toString (traffic);
}

TEST_F (EditorView, FileDialogsAnswerThroughTheBridge)
{
    std::function<void (const presetfunctions::ChosenFiles&)> closeDialog;
    presetfunctions::ChooserRequest request;
    ShownEditor view (*processor, [&] (const presetfunctions::ChooserRequest& r, auto onClose)
    {
        request = r;
        closeDialog = std::move (onClose);
    });
    ASSERT_TRUE (view.waitForPage());

    const auto name = String::fromUTF8 ("Dialogue d'été");
    view.evaluate ("window.__dialogAnswer = undefined; import('./js/juce/index.js').then(J => "
                   "J.getNativeFunction('savePresetWithDialog')().then(v => { window.__dialogAnswer = JSON.stringify(v); })); true;");
    ASSERT_TRUE (pumpUntil ([&] { return closeDialog != nullptr; }, 5000));
    EXPECT_EQ (request.title, "Save Preset");
    closeDialog ({ userFolder().getChildFile (name + ".txt") });

    var answer;
    ASSERT_TRUE (pumpUntil ([&] { answer = view.evaluate ("window.__dialogAnswer ?? null"); return answer.isString(); }, 5000));
    const auto parsed = juce::JSON::parse (answer.toString());
    EXPECT_EQ (parsed["success"], var (true));
    EXPECT_EQ (parsed["name"], var (name));
    EXPECT_TRUE (userFolder().getChildFile (name + ".json").existsAsFile());
}

TEST_F (EditorView, OpeningAndClosingTheViewWhileAudioRunsLeavesNothingBehind)
{
    processor->setPlayConfigDetails (2, 2, 48000.0, 256);
    processor->prepareToPlay (48000.0, 256);
    setPlainValue (processor->apvts, "TAPE_ENABLE", 1.0f);
    setPlainValue (processor->apvts, "TAPE_PROB", 100.0f);
    setPlainValue (processor->apvts, "TAPE_DROP", 100.0f);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        juce::Random noise (7);

        while (running)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (channel, i, noise.nextFloat() - 0.5f);

            processor->processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // Let the first view bring in what stays for the process (libraries, the helper's file).
    {
        ShownEditor warmUp (*processor);
        ASSERT_TRUE (warmUp.waitForPage());
    }

    const auto descriptorsBefore = kestrune::host::openFileDescriptors();

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        ShownEditor view (*processor);
        ASSERT_TRUE (view.waitForPage()) << "cycle " << cycle;
        const auto mask = view.run ("let last; const l = window.__JUCE__.backend.addEventListener('ledUpdate', v => { last = v; });"
                                    "const deadline = Date.now() + 2000;"
                                    "while (last === undefined && Date.now() < deadline) await new Promise(r => setTimeout(r, 10));"
                                    "window.__JUCE__.backend.removeEventListener(l); return last ?? null;");
        EXPECT_TRUE (mask.isString()) << "cycle " << cycle;
    }

    running = false;
    audio.join();

    EXPECT_LE (kestrune::host::openFileDescriptors(), descriptorsBefore);
}

TEST_F (EditorView, EachLanguageChosenInThePageReachesTheScreen)
{
    const auto folder = juce::File (KESTRUNE_EDITOR_SCREENSHOT_DIR);
    ASSERT_TRUE (folder.createDirectory());

    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());
    ASSERT_TRUE (view.waitForLanguage ("en", String::fromUTF8 (pageLanguage ("en").plateTitle)));
    auto before = settledScreenshot (*view.editor, {});
    ASSERT_FALSE (before.isNull()) << "the editor is not on the screen";

    // Each choice is a change from the one before, English last, coming back from Chinese.
    for (const auto* code : { "fr", "zh-Hans", "en" })
    {
        SCOPED_TRACE (code);
        const auto& language = pageLanguage (code);
        view.chooseLanguage (code);
        ASSERT_TRUE (view.waitForLanguage (code, String::fromUTF8 (language.plateTitle)));

        const auto shown = view.shownLanguage();
        EXPECT_EQ (shown["select"], var (code));
        EXPECT_EQ (shown["tape"], var (String::fromUTF8 (language.tapeCaption)));
        EXPECT_EQ (processor->languageIndex.load(), language.index);

        const auto picture = settledScreenshot (*view.editor, before);
        ASSERT_FALSE (picture.isNull()) << "the screen did not settle on a new picture";
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (900, 740));

        juce::String error;
        EXPECT_TRUE (kestrune::host::writePng (picture, folder.getChildFile ("editor-" + String (code) + ".png"), error)) << error;
        before = picture;
    }
}

TEST_F (EditorView, FrenchChosenInThePageComesBackWithTheSavedState)
{
    juce::MemoryBlock savedState;
    {
        ShownEditor view (*processor);
        ASSERT_TRUE (view.waitForPage());
        view.chooseLanguage ("fr");
        ASSERT_TRUE (pumpUntil ([&] { return processor->languageIndex.load() == pageLanguage ("fr").index; }, 5000));
        processor->getStateInformation (savedState);
    }

    // A host reopening the session: a new instance, the saved state, then the view.
    processor.reset();
    processor = std::make_unique<KestruneAudioProcessor>();
    ASSERT_EQ (processor->languageIndex.load(), pageLanguage ("en").index);
    processor->setStateInformation (savedState.getData(), (int) savedState.getSize());

    ShownEditor reopened (*processor);
    ASSERT_TRUE (reopened.waitForPage());
    const auto& french = pageLanguage ("fr");
    ASSERT_TRUE (reopened.waitForLanguage ("fr", String::fromUTF8 (french.plateTitle)));

    const auto shown = reopened.shownLanguage();
    EXPECT_EQ (shown["select"], var ("fr"));
    EXPECT_EQ (shown["tape"], var (String::fromUTF8 (french.tapeCaption)));
}

TEST_F (EditorView, AStateRestoredWhileTheViewIsOpenReachesThePage)
{
    // The state to come back to: French, hover help on, a factory preset current, MIX at 37.
    const auto restoredPreset = processor->presetLibrary.getPresetList()[0];
    ASSERT_TRUE (processor->presetLibrary.loadPresetByName (restoredPreset));
    processor->languageIndex = pageLanguage ("fr").index;
    processor->showTooltips = true;
    setPlainValue (processor->apvts, "MIX", 37.0f);
    juce::MemoryBlock restoredState;
    processor->getStateInformation (restoredState);

    // The state the view opens on: English, hover help off, "Default".
    processor->languageIndex = pageLanguage ("en").index;
    processor->showTooltips = false;
    processor->presetLibrary.setCurrentPresetName ("Default");
    setPlainValue (processor->apvts, "MIX", 100.0f);
    juce::MemoryBlock openingState;
    processor->getStateInformation (openingState);

    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());

    // What the page shows of everything a restore changes.
    const auto shownState = [&]
    {
        return view.run ("const menu = [...document.querySelectorAll('.preset-menu-item.active')].map(i => i.dataset.name);"
                         "const help = document.getElementById('help-toggle');"
                         "return { lang: document.documentElement.lang, select: document.getElementById('lang-select').value,"
                         " plate: document.querySelector('.hdr .plate').textContent,"
                         " help: help.getAttribute('aria-pressed'), helpFace: help.textContent,"
                         " preset: document.getElementById('preset-name').textContent, marked: menu,"
                         " mix: String(Math.round(Juce.getSliderState('MIX').getScaledValue() * 10) / 10) };");
    };
    const auto waitForShown = [&] (const var& expected)
    {
        var shown;
        const auto matched = pumpUntil ([&]
        {
            shown = shownState();
            return juce::JSON::toString (shown, true) == juce::JSON::toString (expected, true);
        }, 15000);
        EXPECT_TRUE (matched) << "shown: " << juce::JSON::toString (shown, true)
                              << "\nexpected: " << juce::JSON::toString (expected, true);
        return matched;
    };
    const auto expectedShown = [] (const PageLanguage& language, const char* help, const char* helpFace,
                                   const String& preset, bool presetListed, int mix)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("lang", language.code);
        object->setProperty ("select", language.code);
        object->setProperty ("plate", String::fromUTF8 (language.plateTitle));
        object->setProperty ("help", help);
        object->setProperty ("helpFace", String::fromUTF8 (helpFace));
        object->setProperty ("preset", preset);
        juce::Array<var> marked;
        if (presetListed)
            marked.add (preset);
        object->setProperty ("marked", marked);
        object->setProperty ("mix", String (mix));
        return var (object);
    };

    ASSERT_TRUE (waitForShown (expectedShown (pageLanguage ("en"), "false", "Off", "Default", false, 100)));

    // A host may restore from a thread of its own: the editor notices on its tick.
    std::thread host ([&] { processor->setStateInformation (restoredState.getData(), (int) restoredState.getSize()); });
    host.join();
    EXPECT_TRUE (waitForShown (expectedShown (pageLanguage ("fr"), "true", "Marche", restoredPreset, true, 37)));

    // And back, on the message thread this time.
    processor->setStateInformation (openingState.getData(), (int) openingState.getSize());
    EXPECT_TRUE (waitForShown (expectedShown (pageLanguage ("en"), "false", "Off", "Default", false, 100)));

    // A refused block restores nothing, so the page is told nothing and keeps what it shows.
    const auto restoresBefore = processor->stateRestoreCount.load();
    const char junk[] = "not a state at all";
    processor->setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (processor->stateRestoreCount.load(), restoresBefore);
}

namespace
{
// The browser's helper: the child of this process that shows the page (the newest, should there
// be two for a moment).
processtree::Process browserHelper()
{
    processtree::Process newest;

    for (const auto& child : processtree::descendantsOf (getpid()))
        if (processtree::commandLineOf (child.pid).find ("--juce-gtkwebkitfork-child") != std::string::npos
            && processtree::isRunning (child) && child.startTime >= newest.startTime)
            newest = child;

    return newest;
}

// Ends the helper as a crash or the out-of-memory killer would, and waits until it is gone.
void killHelper (const processtree::Process& helper)
{
    kill (helper.pid, SIGKILL);
    pumpUntil ([&] { return ! processtree::isRunning (helper); }, 10000);
}

// Waits for a helper other than the one given to show the page.
processtree::Process nextHelper (const processtree::Process& previous, ShownEditor& view)
{
    processtree::Process next;

    pumpUntil ([&]
    {
        next = browserHelper();
        return next.pid != 0 && next.pid != previous.pid;
    }, 30000);

    if (next.pid != 0 && ! view.waitForPage())
        return {};

    return next;
}

// A closed view's helper is told to quit and, should it not (it hangs), killed a second later;
// neither holds the view's closing.
bool helperEnds (const processtree::Process& helper)
{
    return pumpUntil ([&] { return ! processtree::isRunning (helper); }, 2000);
}

// The share of one core this process used over a while of a view at rest.
double cpuShareWhileShowing (int milliseconds)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto before = processtree::cpuSecondsOf (getpid());
    pumpFor (milliseconds);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return (processtree::cpuSecondsOf (getpid()) - before) / seconds;
}
} // namespace

// A helper that dies (a crash of the browser, the out-of-memory killer) costs the host nothing: no
// thread of it goes round on the broken stream, the page comes back in a new helper and answers,
// and closing the view does not wait on anything.
TEST_F (EditorView, AHelperThatDiesIsReplacedAndCostsTheHostNothing)
{
    const TimeLimit limit ("EditorView.AHelperThatDiesIsReplacedAndCostsTheHostNothing", 240);
    auto view = std::make_unique<ShownEditor> (*processor);
    ASSERT_TRUE (view->waitForPage());
    const auto first = browserHelper();
    ASSERT_NE (first.pid, 0);

    killHelper (first);
    const auto second = nextHelper (first, *view);
    ASSERT_NE (second.pid, 0) << "the page did not come back";
    EXPECT_EQ (view->run ("return await Juce.getNativeFunction('getUiLanguage')();"), var ("en"));
    EXPECT_LT (cpuShareWhileShowing (1500), 0.5);

    // WebKit's web process crashing leaves its helper nothing to show: a new helper takes over.
    processtree::Process webProcess;

    for (const auto& process : processtree::descendantsOf (second.pid))
        if (process.name.rfind ("WebKitWebProc", 0) == 0)
            webProcess = process;

    ASSERT_NE (webProcess.pid, 0);
    kill (webProcess.pid, SIGKILL);
    const auto third = nextHelper (second, *view);
    ASSERT_NE (third.pid, 0) << "the page did not come back after its web process died";
    EXPECT_EQ (view->run ("return await Juce.getNativeFunction('getUiLanguage')();"), var ("en"));

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 5000.0);
    EXPECT_TRUE (helperEnds (third));
}

// A helper that hangs (here: stopped) is never waited on: the view closes at once, and the helper
// is ended a moment later.
TEST_F (EditorView, AHelperThatHangsNeverHoldsTheViewsClosing)
{
    const TimeLimit limit ("EditorView.AHelperThatHangsNeverHoldsTheViewsClosing", 240);
    auto view = std::make_unique<ShownEditor> (*processor);
    ASSERT_TRUE (view->waitForPage());
    const auto helper = browserHelper();
    ASSERT_NE (helper.pid, 0);

    kill (helper.pid, SIGSTOP);
    pumpFor (500);
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 1000.0);
    EXPECT_TRUE (helperEnds (helper));
}

// A helper that keeps dying is not started again and again: after three new ones the view says
// that the page stopped, in the page's language, and scripts fail at once instead of waiting;
// showing the view again after it was hidden brings the page back, the view closes at once, and
// the next view shows the page again.
TEST_F (EditorView, AHelperThatKeepsDyingIsGivenUpAndTheNextViewWorks)
{
    const TimeLimit limit ("EditorView.AHelperThatKeepsDyingIsGivenUpAndTheNextViewWorks", 300);
    auto view = std::make_unique<ShownEditor> (*processor);
    ASSERT_TRUE (view->waitForPage());
    auto helper = browserHelper();

    for (int restart = 0; restart < 3; ++restart)
    {
        killHelper (helper);
        helper = nextHelper (helper, *view);
        ASSERT_NE (helper.pid, 0) << "restart " << restart;
    }

    killHelper (helper);
    pumpFor (2000);
    EXPECT_EQ (browserHelper().pid, 0) << "a fourth helper was started";
    EXPECT_TRUE (view->evaluate ("1 + 1", 2000).toString().startsWith ("script error:"));
    EXPECT_LT (cpuShareWhileShowing (1000), 0.5);

    // The message: dark text on the white the browser's place is filled with.
    const auto shown = kestrune::host::captureScreenArea (view->browser().getScreenBounds());
    ASSERT_FALSE (shown.isNull());
    auto dark = 0;

    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            dark += shown.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;

    EXPECT_GT (dark, 50);
    EXPECT_LT (dark, shown.getWidth() * shown.getHeight() / 20);

    // The message is in the page's language, whichever it is when the view paints.
    std::vector<juce::Image> messages;

    for (const auto& language : pageLanguages)
    {
        processor->languageIndex = language.index;
        view->browser().repaint();
        pumpFor (300);
        messages.push_back (kestrune::host::captureScreenArea (view->browser().getScreenBounds()));
        ASSERT_FALSE (messages.back().isNull());
        juce::PNGImageFormat png;
        const auto file = juce::File (KESTRUNE_EDITOR_SCREENSHOT_DIR).getChildFile (juce::String ("page-stopped-") + language.code + ".png");
        file.deleteFile();

        if (juce::FileOutputStream out (file); out.openedOk())
            png.writeImageToStream (messages.back(), out);
    }

    processor->languageIndex = 0;
    EXPECT_FALSE (samePixels (messages[0], messages[1])) << "the French message is the English one";
    EXPECT_FALSE (samePixels (messages[0], messages[2])) << "the Chinese message is the English one";
    EXPECT_FALSE (samePixels (messages[1], messages[2]));

    // A host that hides the plug-in's window and shows the same view again brings the page back.
    view->window.setVisible (false);
    pumpFor (600);
    view->window.setVisible (true);
    helper = nextHelper ({}, *view);
    ASSERT_NE (helper.pid, 0) << "the page did not come back when the view was shown again";
    EXPECT_EQ (view->run ("return await Juce.getNativeFunction('getUiLanguage')();"), var ("en"));

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 1000.0);

    ShownEditor again (*processor);
    ASSERT_TRUE (again.waitForPage());
    EXPECT_EQ (again.run ("return await Juce.getNativeFunction('getUiLanguage')();"), var ("en"));
}

namespace
{
// Bytes a process has read, from files, pipes and sockets alike.
juce::int64 bytesReadBy (pid_t process)
{
    const auto io = juce::File ("/proc/" + String (process) + "/io").loadFileAsString();
    return io.fromFirstOccurrenceOf ("rchar:", false, false).trim().getLargeIntValue();
}
} // namespace

// The page's files reach the browser's helper as compact text, not as one number per byte: a file
// the page fetches costs the helper about as many bytes read as the file holds, so that loading
// the page (again, after its helper died, say) costs the host and the helper next to nothing.
TEST_F (EditorView, ThePagesFilesReachTheHelperInAboutTheirOwnSize)
{
    const auto fileBytes = (juce::int64) KestruneAudioProcessorEditor::getResource ("/img/paper.jpg")->data.size();

    ShownEditor view (*processor);
    ASSERT_TRUE (view.waitForPage());
    const auto helper = browserHelper();
    const auto before = bytesReadBy (helper.pid);
    // A query the browser has not seen makes it ask the plug-in for the file again.
    EXPECT_EQ (view.run ("const answer = await fetch('./img/paper.jpg?fresh=' + Date.now());"
                         "return (await answer.arrayBuffer()).byteLength;"),
               var ((int) fileBytes));
    const auto read = bytesReadBy (helper.pid) - before;

    std::cout << "the helper read " << read << " bytes to fetch a file of " << fileBytes << std::endl;
    EXPECT_LT (read, fileBytes * 3 / 2);
}
