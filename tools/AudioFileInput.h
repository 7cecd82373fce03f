#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrune::host
{
// An audio file read block by block through libsndfile, for the render command. Whatever the file
// says about itself is checked before it is used: only regular files are opened (never a FIFO or
// a device, which could block or never end), only the containers listed in inputFormatsText()
// reach a parser, and only mono or stereo audio at a supported sample rate with at least one
// frame is accepted. Memory use does not depend on the file's length.
class AudioFileInput
{
public:
    static constexpr int lowestSampleRate = 8000;
    static constexpr int highestSampleRate = 768000;

    // Opens the file at this path as the kernel resolves it (the bytes the user gave), or returns
    // nullptr with a one-line reason in `error`.
    static std::unique_ptr<AudioFileInput> open (const std::string& path, juce::String& error);
    static std::unique_ptr<AudioFileInput> open (const juce::File& file, juce::String& error);
    ~AudioFileInput();

    int getNumChannels() const noexcept { return channels; }
    int getSampleRate() const noexcept { return sampleRate; }

    // The frames the file promises: the larger of what the header declares and what the decoder
    // expects to find. A damaged file may hold fewer; read() returns only what it really holds.
    juce::int64 getClaimedFrames() const noexcept { return claimedFrames; }

    // What the decoder expects to read, for a progress figure.
    juce::int64 getExpectedFrames() const noexcept { return expectedFrames; }

    // Fills channels 0..N-1 of `destination` from `startSample` with up to `frames` frames; fewer
    // only at the end of the audio. Returns the number of frames read.
    int read (juce::AudioBuffer<float>& destination, int startSample, int frames);

    juce::int64 getFramesRead() const noexcept { return framesRead; }

    // The containers read, for messages and the usage text.
    static juce::String inputFormatsText();

private:
    AudioFileInput() = default;

    struct SoundFileHandle;
    std::unique_ptr<SoundFileHandle> handle;
    int descriptor = -1;
    int channels = 0;
    int sampleRate = 0;
    juce::int64 claimedFrames = 0, expectedFrames = 0, framesRead = 0;

    // Interleaved frames from the decoder; the first block is read while opening, to refuse a file
    // with nothing in it before any work is done.
    std::vector<float> interleaved;
    int bufferedFrames = 0, bufferedStart = 0;
    bool ended = false;

    bool refill();

    JUCE_DECLARE_NON_COPYABLE (AudioFileInput)
};
} // namespace kestrune::host
