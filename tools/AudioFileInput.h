#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrune::host
{
class SoundFileView;

// An audio file read block by block through libsndfile, for the render command. Whatever the file
// says about itself is checked before it is used: only regular files are opened (never a FIFO or
// a device, which could block or never end), only the containers listed in inputFormatsText()
// reach a parser, and only mono or stereo audio at a supported sample rate with at least one
// frame is accepted. Memory use does not depend on the file's length.
//
// The program reads each container's header itself first, every size bounded by the file's, and
// shows the decoder the file as it really is: a file cut short is read to its last whole frame
// (or Ogg page) and its header's claim kept for the warning; audio that runs on past a size its
// header cannot hold (a WAV past 4 GiB, whose sizes then say 0xFFFFFFFF) is read to the end of
// the file; and a header with more chunks before the audio than libsndfile keeps (64 KiB) is shown
// to it without the chunks it has no use for.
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

    // The frames the file promises: what its header claims, in its own units, or what the decoder
    // expects to find where it claims no more. A damaged file may hold fewer; read() returns only
    // what it really holds.
    juce::int64 getClaimedFrames() const noexcept { return std::max (claimedFrames, expectedFrames); }

    // What the decoder expects to read, for a progress figure.
    juce::int64 getExpectedFrames() const noexcept { return expectedFrames; }

    // Fills channels 0..N-1 of `destination` from `startSample` with up to `frames` frames; fewer
    // only at the end of the audio. Returns the number of frames read.
    int read (juce::AudioBuffer<float>& destination, int startSample, int frames);

    juce::int64 getFramesRead() const noexcept { return framesRead; }

    // Once read to the end: one line on what the file did not hold that it should have (cut short
    // or damaged), or held that was not read, with both lengths in frames and in seconds; "" when
    // it was read whole. `name` is the file as messages show it.
    juce::String getShortfall (const juce::String& name) const;

    // The containers read, for messages and the usage text.
    static juce::String inputFormatsText();

    // libsndfile's own name and version, for a message that names one of its limits.
    static juce::String decoderName();

private:
    AudioFileInput() = default;

    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    int descriptor = -1;
    juce::String formatName;
    int channels = 0;
    int sampleRate = 0;
    juce::int64 claimedFrames = 0, expectedFrames = 0, framesRead = 0;
    bool claimFromLastPage = false; // Ogg: the length comes from the last page, not a header

    // Where no length is claimed: why the audio ends before the file's does ("" if it need not).
    juce::String endNote;

    // Audio bytes after what was read that were left unread, in frames where whole frames are
    // known (-1 otherwise), and why (AudioFileInput.cpp's Unread).
    juce::uint64 unreadBytes = 0;
    juce::int64 unreadFrames = -1;
    int unreadWhy = 0;

    // Interleaved frames from the decoder; the first block is read while opening, to refuse a file
    // with nothing in it before any work is done.
    std::vector<float> interleaved;
    int bufferedFrames = 0, bufferedStart = 0;
    bool ended = false;

    bool refill();
    juce::String lengthText (juce::int64 frames) const;
    juce::String claimText() const;
    juce::String cutShortText() const;

    JUCE_DECLARE_NON_COPYABLE (AudioFileInput)
};
} // namespace kestrune::host
