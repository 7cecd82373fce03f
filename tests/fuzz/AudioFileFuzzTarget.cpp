// An audio file handed to the render command: any bytes, read through the command's own reader
// (which sniffs the container and checks what the header claims) and libsndfile. Whatever the
// bytes, opening ends with a reader or a one-line reason, and reading ends with finite samples.
#include <cmath>

#include "AudioFileInput.h"
#include "FuzzSupport.h"

namespace
{
// Enough to reach every decoder's later blocks; a compressed file can claim far more.
constexpr int maxFramesRead = 1 << 18;
constexpr int framesPerRead = 4096;

// In the run's temporary HOME, which goes with it.
juce::File inputFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("input");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = inputFile();
    fuzzsupport::writeFile (file, data, size);

    juce::String error;
    const auto input = kestrune::host::AudioFileInput::open (file, error);

    if (input == nullptr)
    {
        fuzzsupport::require (error.isNotEmpty() && ! error.containsAnyOf ("\r\n"), "a refused file has a one-line reason");
        return 0;
    }

    fuzzsupport::require (input->getNumChannels() == 1 || input->getNumChannels() == 2, "only mono and stereo files are opened");
    juce::AudioBuffer<float> block (input->getNumChannels(), framesPerRead);

    for (int total = 0; total < maxFramesRead;)
    {
        const auto frames = input->read (block, 0, framesPerRead);
        fuzzsupport::require (frames >= 0 && frames <= framesPerRead, "a read returns at most the frames asked for");

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            for (int i = 0; i < frames; ++i)
                fuzzsupport::require (std::isfinite (block.getSample (channel, i)), "every sample read is finite");

        if (frames < framesPerRead)
        {
            // Read to the end: what it did not hold, or left unread, is said in one line.
            fuzzsupport::require (! input->getShortfall ("IN").containsAnyOf ("\r\n"), "a shortfall is one line");
            break;
        }

        total += frames;
    }

    return 0;
}
