// Replays the inputs kept for a fuzz target (its seeds and everything the fuzzer ever found)
// through the target, once each, in the normal test suite: a crash, a sanitizer report or an
// input that runs past its time limit fails the test. The fuzzer itself never runs in CI.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "FuzzSupport.h"
#include "TimeLimit.h"


namespace
{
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
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s FILE|FOLDER...\n", argv[0]);
        return 2;
    }

    LLVMFuzzerInitialize (&argc, &argv);

    int replayed = 0;

    for (int i = 1; i < argc; ++i)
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
            LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
            ++replayed;
        }
    }

    fuzzsupport::shutDown();
    std::printf ("replayed %d inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
