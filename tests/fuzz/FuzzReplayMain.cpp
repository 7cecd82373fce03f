// Replays the inputs kept for a fuzz target (its seeds and everything the fuzzer ever found)
// through the target, once each, in the normal test suite: a crash, a sanitizer report or an
// input that runs past its time limit fails the test. The fuzzer itself never runs in CI.
// Every target is linked in, its functions renamed after it (tests/fuzz/CMakeLists.txt).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "FuzzSupport.h"
#include "TimeLimit.h"

// Each target's two functions, under the names tests/fuzz/CMakeLists.txt gives them.
#define KESTRUNE_FUZZ_TARGET(prefix)                                   \
    extern "C" int prefix##Initialize (int* argc, char*** argv);       \
    extern "C" int prefix##TestOneInput (const uint8_t* data, size_t size);

KESTRUNE_FUZZ_TARGET (state)
KESTRUNE_FUZZ_TARGET (preset)
KESTRUNE_FUZZ_TARGET (bridge)
KESTRUNE_FUZZ_TARGET (parametertext)
KESTRUNE_FUZZ_TARGET (audiofile)
KESTRUNE_FUZZ_TARGET (renderarguments)

namespace
{
struct FuzzTarget
{
    const char* name;
    int (*initialise) (int*, char***);
    int (*testOneInput) (const uint8_t*, size_t);
};

const FuzzTarget targets[] = {
    { "state", stateInitialize, stateTestOneInput },
    { "preset", presetInitialize, presetTestOneInput },
    { "bridge", bridgeInitialize, bridgeTestOneInput },
    { "parameter-text", parametertextInitialize, parametertextTestOneInput },
    { "audio-file", audiofileInitialize, audiofileTestOneInput },
    { "render-arguments", renderargumentsInitialize, renderargumentsTestOneInput },
};

// Far beyond what any input takes; it only turns a hang into a failure with the input's name.
constexpr int secondsPerInput = 60;

std::vector<juce::File> inputsIn (const juce::File& place)
{
    std::vector<juce::File> inputs;

    if (place.isDirectory())
    {
        for (const auto& entry : juce::RangedDirectoryIterator (place, false, "*", juce::File::findFiles))
            if (! entry.getFile().getFileName().startsWithChar ('.'))
                inputs.push_back (entry.getFile());
    }
    else if (place.existsAsFile())
    {
        inputs.push_back (place);
    }

    std::sort (inputs.begin(), inputs.end(), [] (const auto& a, const auto& b) { return a.getFullPathName() < b.getFullPathName(); });
    return inputs;
}
} // namespace

int main (int argc, char** argv)
{
    const auto* target = argc < 3 ? nullptr
                                  : std::find_if (std::begin (targets), std::end (targets),
                                                  [&] (const auto& t) { return std::strcmp (t.name, argv[1]) == 0; });

    if (target == nullptr || target == std::end (targets))
    {
        std::fprintf (stderr, "usage: %s TARGET FILE|FOLDER... (TARGET: state, preset, bridge, parameter-text, audio-file, render-arguments)\n", argv[0]);
        return 2;
    }

    target->initialise (&argc, &argv);

    int replayed = 0;

    for (int i = 2; i < argc; ++i)
    {
        for (const auto& input : inputsIn (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i])))
        {
            juce::MemoryBlock bytes;

            if (! input.loadFileAsData (bytes))
            {
                std::fprintf (stderr, "cannot read %s\n", input.getFullPathName().toRawUTF8());
                return 1;
            }

            std::printf ("%s\n", input.getFullPathName().toRawUTF8());
            std::fflush (stdout);
            const TimeLimit limit (input.getFullPathName().toStdString(), secondsPerInput);
            target->testOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
            ++replayed;
        }
    }

    fuzzsupport::shutDown();
    std::printf ("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
