#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "FileReplacement.h"
#include "SignalCleanup.h"
#include "UserPath.h"

#include <memory>
#include <optional>
#include <vector>

namespace kestrune::host
{
// What OUT's name asks for: the container its extension names and the sample format, with what
// that container can hold.
struct OutputFormat
{
    int libsndfileFormat = 0;
    int bits = 32;
    bool floatingPoint = true;
    juce::String container;   // "WAV", "AIFF", "FLAC"
    juce::String description; // "32-bit float WAV"
    int highestSampleRate = 0;
    int mostChannels = 0;
    juce::int64 mostDataBytes = 0; // the container's sizes, for the audio itself
};

// The format for the extension of OUT's name (where links lead it) and --bits (0 when not given):
// .wav, .wave or none for WAV, .flac, .aif or .aiff, in any case; or nullopt with the reason in
// `error` when it cannot be written. Decided before any work is done.
std::optional<OutputFormat> outputFormatFor (const OutputTarget& target, int requestedBits, juce::String& error);
std::optional<OutputFormat> outputFormatFor (const juce::File& target, int requestedBits, juce::String& error);

// The most frames a file of this format holds with this many channels.
juce::int64 mostFrames (const OutputFormat& format, int channels);

// Why a file of this format cannot hold audio at this rate, with these channels and this many
// frames, in one line that names the limit; nothing when it can. The codec libraries would
// refuse some of these only once writing starts, in words of their own, and write others into
// a header that no longer says what the file holds.
std::optional<juce::String> whyFormatCannotHold (const OutputFormat& format, int sampleRate, int channels, juce::int64 frames);

// The extensions written, for messages and the usage text.
juce::String outputFormatsText();

// An audio file written block by block into the target's folder, which replaces the target only
// once every write, the final flush and the close have succeeded; until then, and on any failure,
// an existing target stays as it was. A new target's name is held from the start by an empty
// placeholder made as the shell's `>` makes a file (see makePlaceholder): the file system judges
// the name before any work, and the placeholder goes again on any failure. Where the file system
// allows it the file has no name until it is complete (O_TMPFILE), so that no end of the process, a
// kill included, leaves anything of the render behind; elsewhere it is a named temporary file
// beside the target. Either is private (mode 0600, no access list) until it takes over the older
// file's or the placeholder's permissions at the very end (see putInPlace). Every step after the
// folder is opened works relative to it, so that the file stays with the folder even when the
// folder is renamed or moved meanwhile. From reserve() on, a signal that ends the process first
// removes any named file of ours and the placeholder, and says so (see SignalCleanup), a write past
// the file-size limit fails like any other write, and so does a write past what the format holds.
// The complete file replaces only a regular file.
class AudioFileOutput
{
public:
    // Takes hold of the target before any work: the signals' cleanup in place and, for a new
    // target, its placeholder made, where the path leads as the kernel walks it. None with the
    // reason in `error` (a name the file system refuses, with its own reason).
    static std::unique_ptr<AudioFileOutput> reserve (const OutputTarget& target, juce::String& error);

    // Starts the file. `expectedFrames` (0 for unknown) is what a failure for want of room says
    // the file needs. False with the reason in `error`, the placeholder removed.
    bool start (const OutputFormat& format, int channels, int sampleRate, juce::int64 expectedFrames, juce::String& error);

    // reserve() and start() in one.
    static std::unique_ptr<AudioFileOutput> create (const OutputTarget& target, const OutputFormat& format, int channels,
                                                    int sampleRate, juce::String& error);
    // The same for a path checked here (checkedOutputTarget).
    static std::unique_ptr<AudioFileOutput> create (const juce::File& target, const OutputFormat& format, int channels,
                                                    int sampleRate, juce::String& error);
    ~AudioFileOutput();

    // Writes `frames` frames of the first channels of `source` from `startSample`.
    bool write (const juce::AudioBuffer<float>& source, int startSample, int frames);

    // Closes the file and moves it over the target; false with the reason in `error` otherwise.
    bool commit (juce::String& error);

    // The reason of the first failed write.
    juce::String getError() const;

    // What of the older file's access could not be carried over to the file in place, if anything.
    juce::String getWarning() const { return warning; }

    // Samples beyond the integer format's range, written at full scale instead.
    juce::int64 getClippedSamples() const noexcept { return clippedSamples; }

    struct Stream;

private:
    AudioFileOutput() = default;
    bool openNamed (juce::String& error);
    Placement linkIntoPlace();
    Placement renameIntoPlace();
    Placement placeNamedFile (SignalCleanup::Change& change);
    juce::String failureReason (int error) const;
    void discard();

    std::unique_ptr<SignalCleanup> signals;
    std::unique_ptr<Stream> stream;
    OutputTarget target;
    OutputFormat format;
    bool clipsToRange = false;
    int channels = 0, sampleRate = 0;
    std::vector<float> interleaved;
    juce::int64 clippedSamples = 0, framesWritten = 0, framesExpected = 0;
    juce::String beyondFormat; // why the last write failed, when it was past what the format holds
    juce::String warning;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (AudioFileOutput)
};
} // namespace kestrune::host
