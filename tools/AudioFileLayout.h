#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kestrune::host
{
enum class Container { unknown, riff, rifx, rf64, aiff, wave64, caf, flac, ogg };

// Where a chunked file's audio lies (WAV, RF64, Wave64, AIFF, CAF), as its own header says. Every
// offset is within the file.
struct ChunkLayout
{
    struct Chunk
    {
        juce::uint64 offset = 0, length = 0; // the whole chunk: its header, body and padding
    };

    juce::uint64 fileHeaderBytes = 0; // the container's own header, before the first chunk
    juce::uint64 chunkHeaderBytes = 0, alignment = 1;

    // The chunks before the audio that the decoder reads (the format, a frame count, the codec's
    // setup: the first of each kind), in order; the others only take up room.
    std::vector<Chunk> needed;
    juce::uint64 audioChunkAt = 0;    // the audio chunk's header
    juce::uint64 audioStart = 0;      // its first byte of audio

    // The bytes of audio the header declares from audioStart; none where it leaves the length
    // open (a size of all ones, which recorders write while the length is not yet known).
    std::optional<juce::uint64> declaredBytes;
    bool declaredInThirtyTwoBits = false; // a size field that cannot count past 4 GiB
    std::optional<juce::uint64> rf64SizesAt; // RF64: where the 'ds64' chunk's sizes are

    // A whole unit of the audio: a frame, or a codec's block of frames (1 where it varies).
    juce::uint64 blockBytes = 1;
    std::optional<juce::uint32> aiffFrames; // AIFF: the frame count of its 'COMM' chunk
    std::optional<juce::int64> cafValidFrames; // CAF: the frame count of a packet table before the audio
};

// Where an Ogg file's pages end, looked at from both ends of the file.
struct OggLayout
{
    juce::uint64 completeBytes = 0; // the end of the last whole page
    bool endsInsidePage = false;    // bytes of a page that is not all there follow it
    bool endOfStream = false;       // that last whole page closes its stream
    bool headersComplete = true;    // every header packet of the codec is on whole pages
    bool hasAudioPage = true;       // a whole page of audio follows them
};

// What a file's header says about itself, read by the program before any decoder sees the file:
// the container and its name for messages, where its audio is, and whether the file ends before
// its audio does. Every size read is bounded by the file's size, and every walk by a count.
struct AudioLayout
{
    Container container = Container::unknown;
    juce::String name; // "WAV", "RF64", "Wave64", "AIFF", "AIFF-C", "CAF", "FLAC", "Ogg Vorbis", ...
    juce::uint64 fileSize = 0;

    // The file ends (or a chunk claims to run past its end) before its audio starts: the words
    // that say where, for the refusal.
    std::optional<juce::String> endsInHeader;

    // The channels its format chunk declares, where one was read (WAV and AIFF hold up to 65535).
    std::optional<juce::uint32> channels;

    std::optional<ChunkLayout> chunks; // for a chunked container whose audio chunk was found
    std::optional<OggLayout> ogg;
};

// "1 byte", "12 bytes": a count for messages about a file's layout.
juce::String bytesText (juce::uint64 bytes);

// The layout of the file open on `descriptor`, `fileSize` bytes long.
AudioLayout readAudioLayout (int descriptor, juce::uint64 fileSize);

// Whether what follows the first `audioBytes` of a chunked file's audio (and the audio chunk's
// padding) is chunks of its container, or too few bytes to be anything, as against more audio.
bool endsWithChunks (int descriptor, const AudioLayout& layout, juce::uint64 audioBytes);
} // namespace kestrune::host
