#include "FuzzSupport.h"

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "HostSession.h"
#include "TemporaryHome.h"

namespace fuzzsupport
{
namespace
{
// The framework's diagnostics and the preset library's lines would flood the fuzzer's output.
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

// Made once and never destroyed by the exit handlers: the framework must shut down after what the
// targets made with it, and only shutDown() knows that order.
struct Process
{
    Process()
    {
        juce::Logger::setCurrentLogger (&logger);
    }

    ~Process()
    {
        while (! kept.empty())
            kept.pop_back();

        juce::Logger::setCurrentLogger (nullptr);
    }

    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI framework;
    SilentLogger logger;
    std::vector<std::shared_ptr<void>> kept;
};

Process* process = nullptr;

void removeTemporaryHomeAtExit()
{
    // Under the fuzzer the process ends without shutDown(): at least its HOME goes.
    if (process != nullptr)
        process->home.folder().deleteRecursively();
}
} // namespace

void initialiseOnce()
{
    if (process != nullptr)
        return;

    std::signal (SIGPIPE, SIG_IGN);
    process = new Process();
    std::atexit (removeTemporaryHomeAtExit);
}

std::shared_ptr<void> keepErased (std::shared_ptr<void> object)
{
    initialiseOnce();
    process->kept.push_back (object);
    return object;
}

void shutDown()
{
    delete std::exchange (process, nullptr);
}

juce::AudioPluginInstance& builtPlugin()
{
    static auto& plugin = []() -> juce::AudioPluginInstance&
    {
        initialiseOnce();
        juce::String error;
        auto loaded = kestrune::host::loadPlugin (kestrune::host::builtBundle(), 48000.0, 256, error);
        require (loaded != nullptr, "the built bundle loads");
        return keep (std::move (loaded));
    }();
    return plugin;
}

void require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "\nFUZZ CHECK FAILED: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

juce::String textOf (const uint8_t* data, size_t size)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) juce::jmin (size, (size_t) 1 << 24));
}

void writeFile (const juce::File& file, const uint8_t* data, size_t size)
{
    auto* stream = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    require (stream != nullptr, "the input file can be opened for writing");
    // An empty input may come without a buffer at all, which fwrite must not be given.
    const auto written = size == 0 ? size : std::fwrite (data, 1, size, stream);
    require (std::fclose (stream) == 0 && written == size, "the input file can be written");
}

void requireParametersInRange (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "every parameter's value is finite and from 0 to 1");
    }
}

void requireFiniteOutput (juce::AudioProcessor& processor)
{
    juce::AudioBuffer<float> block (2, 256);

    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (channel, i, 0.5f * std::sin (0.03f * (float) (i + 7 * channel)));

    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            require (std::isfinite (block.getSample (channel, i)), "every output sample is finite");
}
} // namespace fuzzsupport
