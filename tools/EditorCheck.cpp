#include "EditorCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "EditorStop.h"
#include "HostSession.h"
#include "MessageText.h"
#include "OpenFiles.h"
#include "ParameterText.h"
#include "ScreenCapture.h"

namespace kestrune::host
{
namespace
{
// The browser's helper takes a few seconds to start under a virtual display, and one that died is
// replaced: a picture is taken only once the view on screen shows the page and has stopped
// changing, never of a blank or half-drawn view.
constexpr int settleAtLeastMilliseconds = 1000;
constexpr int settleCheckMilliseconds = 300;
constexpr int settleAtMostMilliseconds = 30000;
constexpr int agreeingPicturesForSettled = 3;

void print (const juce::String& line)
{
    printLine (line);
}

int fail (const juce::String& error)
{
    printError ("editor", error);
    return 1;
}

// A --set "Name=text", read as the render command reads it: the name a host shows, in any case;
// the text a number in the parameter's unit, a choice's text or on/off. Says what the parameter
// became, or returns why it could not be set.
juce::String applySetting (juce::AudioPluginInstance& plugin, const juce::String& setting)
{
    juce::AudioProcessorParameter* parameter = nullptr;

    if (const auto error = setNamedParameter (plugin, setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                              setting.fromFirstOccurrenceOf ("=", false, false).trim(), "params", &parameter);
        error.isNotEmpty())
        return error;

    print ("set: " + parameter->getName (256) + " = " + parameter->getCurrentValueAsText());
    return {};
}

// Runs the message loop for a while, in short steps so that a signal asking the command to stop
// is seen at once. False when one has.
bool keepRunning (const EditorStop& stop, int milliseconds)
{
    constexpr int step = 20;
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    for (;;)
    {
        if (stop.requested() != 0)
            return false;

        const auto left = end - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0)
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::jmin (step, (int) left + 1));
    }
}

// Whether two pictures differ in under 1 % of their pixels: a lit lamp's glow may go on changing.
bool nearlyTheSame (const juce::Image& a, const juce::Image& b)
{
    if (a.isNull() || b.isNull() || a.getBounds() != b.getBounds())
        return false;

    auto differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return differing < a.getWidth() * a.getHeight() / 100;
}

// A picture of the view once it shows the page and has stopped changing (a few pictures in a row
// agree); a null image when that did not happen in the time allowed. False when a signal asked
// the command to stop meanwhile.
bool settledView (const EditorStop& stop, juce::Rectangle<int> area, juce::Image& settled)
{
    if (! keepRunning (stop, settleAtLeastMilliseconds))
        return false;

    auto previous = captureScreenArea (area);
    auto agreeing = showsAPage (previous) ? 1 : 0;

    for (int waited = settleAtLeastMilliseconds; waited < settleAtMostMilliseconds; waited += settleCheckMilliseconds)
    {
        if (! keepRunning (stop, settleCheckMilliseconds))
            return false;

        auto next = captureScreenArea (area);
        const auto showsPage = showsAPage (next);
        agreeing = showsPage && nearlyTheSame (previous, next) ? agreeing + 1 : (showsPage ? 1 : 0);
        previous = next;

        if (agreeing >= agreeingPicturesForSettled)
        {
            settled = next;
            return true;
        }
    }

    return true;
}

// Noise through the plug-in, block after block, as a playing host would.
class AudioRunner
{
public:
    explicit AudioRunner (juce::AudioPluginInstance& pluginIn) : plugin (pluginIn)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioRunner()
    {
        running = false;
        thread.join();
    }

    int blocks() const { return blockCount; }

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        juce::Random noise (3);

        while (running)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (channel, i, noise.nextFloat() - 0.5f);

            plugin.processBlock (block, midi);
            ++blockCount;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::atomic<int> blockCount { 0 };
    std::thread thread;
};

} // namespace

int runEditorCheck (const juce::File& bundle, const EditorCheckOptions& options)
{
    EditorStop stop (options.screenshot.has_value() ? options.screenshot->named() : juce::String(),
                     options.screenshot.has_value() && options.screenshot->existing.has_value());
    juce::String error;
    auto plugin = loadPlugin (bundle, 48000.0, 512, error);

    if (plugin == nullptr)
        return fail (error);

    for (const auto& setting : options.settings)
    {
        if (const auto problem = applySetting (*plugin, setting); problem.isNotEmpty())
        {
            printError ("editor", problem);
            return 2;
        }
    }

    std::unique_ptr<AudioRunner> audio;

    if (options.runAudio)
        audio = std::make_unique<AudioRunner> (*plugin);

    int descriptorsAfterFirstView = 0;
    juce::Rectangle<int> editorSize;

    for (int cycle = 0; cycle < options.cycles; ++cycle)
    {
        if (stop.requested() != 0)
            stop.finish (false);

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());

        if (editor == nullptr)
            return fail ("the plug-in has no editor");

        juce::DocumentWindow window ("Kestrune", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
        auto stopped = ! keepRunning (stop, options.showMilliseconds);
        editorSize = editor->getLocalBounds();

        juce::Image picture;

        if (! stopped && cycle == options.cycles - 1 && options.screenshot.has_value())
            stopped = ! settledView (stop, editor->getScreenBounds(), picture);

        if (! stopped && cycle == options.cycles - 1 && options.screenshot.has_value())
        {
            if (picture.isNull())
                return fail ("the page did not come up on the screen within " + juce::String (settleAtMostMilliseconds / 1000)
                             + " s; no screenshot was written");

            if (! writePng (picture, *options.screenshot, error))
                return fail (error);

            stop.screenshotWritten();
            print ("screenshot: " + options.screenshot->named());
        }

        window.clearContentComponent();
        editor.reset();

        if (stopped)
            stop.finish (true);

        keepRunning (stop, 50);

        if (cycle == 0)
            descriptorsAfterFirstView = openFileDescriptors();

        if (options.cycles > 1)
            print ("view " + juce::String (cycle + 1) + " of " + juce::String (options.cycles) + " closed");
    }

    if (stop.requested() != 0)
        stop.finish (false);

    print ("editor: " + juce::String (editorSize.getWidth()) + "x" + juce::String (editorSize.getHeight()));
    print ("cycles: " + juce::String (options.cycles));

    if (audio != nullptr)
        print ("audio blocks: " + juce::String (audio->blocks()));

    audio.reset();

    const auto descriptorsAtEnd = openFileDescriptors();

    if (options.cycles > 1)
    {
        print ("descriptors after the first view: " + juce::String (descriptorsAfterFirstView) + ", at the end: "
               + juce::String (descriptorsAtEnd));

        if (descriptorsAtEnd > descriptorsAfterFirstView)
            return fail ("closed views left descriptors open");

        print ("descriptors: kept");
    }

    return 0;
}
} // namespace kestrune::host
