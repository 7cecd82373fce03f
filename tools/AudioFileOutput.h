#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "SignalCleanup.h"

#include <memory>
#include <optional>
#include <vector>

namespace kestrune::host
{
// What OUT's name asks for: the container its extension names and the sample format.
struct OutputFormat
{
    int libsndfileFormat = 0;
    int bits = 32;
    bool floatingPoint = true;
    juce::String description; // "32-bit float WAV"
};

// The format for OUT's extension and --bits (0 when not given), or nullopt with the reason in
// `error` when it cannot be written. Decided before any work is done.
std::optional<OutputFormat> outputFormatFor (const juce::File& target, int requestedBits, juce::String& error);

// The extensions written, for messages and the usage text.
juce::String outputFormatsText();

// An audio file written block by block into the target's folder, which replaces the target only
// once every write, the final flush and the close have succeeded; until then, and on any failure,
// an existing target stays as it was. Where the file system allows it the file has no name until
// it is complete (O_TMPFILE), so that no end of the process, a kill included, leaves anything
// behind; elsewhere it is a named temporary file beside the target. From create() on, a signal
// that ends the process first removes any named file of ours and says so (see SignalCleanup), and
// a write past the file-size limit fails like any other write.
class AudioFileOutput
{
public:
    static std::unique_ptr<AudioFileOutput> create (const juce::File& target, const OutputFormat& format, int channels,
                                                    int sampleRate, juce::String& error);
    ~AudioFileOutput();

    // The pattern of a temporary file's path beside the target ("XXXXXX" stands for its letters),
    // as long as any such path.
    static juce::String temporaryPathFor (const juce::File& target);

    // Writes `frames` frames of the first channels of `source` from `startSample`.
    bool write (const juce::AudioBuffer<float>& source, int startSample, int frames);

    // Closes the file and moves it over the target; false with the reason in `error` otherwise.
    bool commit (juce::String& error);

    // The reason of the first failed write.
    juce::String getError() const;

    // Samples beyond the integer format's range, written at full scale instead.
    juce::int64 getClippedSamples() const noexcept { return clippedSamples; }

    struct Stream;

private:
    AudioFileOutput() = default;
    bool openNamed (const juce::String& pattern, juce::String& error);
    // These return 0, or the reason OUT could not be put in place.
    int linkIntoPlace();
    int renameIntoPlace();
    void discard();

    std::unique_ptr<SignalCleanup> signals;
    std::unique_ptr<Stream> stream;
    juce::File target;
    bool clipsToRange = false;
    int channels = 0;
    std::vector<float> interleaved;
    juce::int64 clippedSamples = 0;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (AudioFileOutput)
};
} // namespace kestrune::host
