#include "AudioFileInput.h"
#include "AudioFileLayout.h"
#include "FileReplacement.h"
#include "MessageText.h"
#include "SoundFileView.h"
#include "SystemReason.h"
#include "UserPath.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace kestrune::host
{
namespace
{
constexpr int framesPerRead = 4096;

// libsndfile 1.2.0 keeps at most 64 KiB of a file's header while it parses it, and refuses a
// file whose audio chunk lies beyond that ("No 'data' chunk marker"). A longer header is shown to
// it with only the chunks it reads: the format and the codec's setup.
constexpr juce::uint64 longestHeaderShown = 32 * 1024;

// No view is longer than this: the counts libsndfile keeps in signed 64 bits stay far from their
// end whatever a header declares.
constexpr juce::uint64 longestView = (juce::uint64) 1 << 61;
constexpr juce::uint64 fourGiB = (juce::uint64) 1 << 32;

// Audio this long libsndfile takes in any encoding; past it, a refusal may be its limit.
constexpr juce::uint64 longestAlwaysTaken = (juce::uint64) 1 << 26;

// Every kind of file that is not a regular file gets its own message: reading a FIFO or a device
// could block for ever or never end.
std::optional<juce::String> whyNotRegular (const struct stat& info)
{
    const auto kind = whatIsNotRegular (info);

    if (! kind.has_value())
        return std::nullopt;

    if (S_ISDIR (info.st_mode))
        return juce::String ("it is a folder, not an audio file");

    return "it is " + *kind + "; render reads only regular files";
}

bool majorFormatMatches (Container container, int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: return container == Container::riff || container == Container::rifx;
        case SF_FORMAT_RF64: return container == Container::rf64;
        case SF_FORMAT_AIFF: return container == Container::aiff;
        case SF_FORMAT_W64: return container == Container::wave64;
        case SF_FORMAT_CAF: return container == Container::caf;
        case SF_FORMAT_FLAC: return container == Container::flac;
        case SF_FORMAT_OGG: return container == Container::ogg;
        case SF_FORMAT_RAW: return true; // a view of the audio the program chose itself
        default: return false;
    }
}

// The bytes of one sample of an encoding libsndfile also reads headerless (0 for the others):
// audio in one of these can be read from any offset for any length.
juce::uint64 plainSampleBytes (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

// A count that does not fit: a decoder that cannot tell the length says so with the largest one.
juce::int64 knownFrames (sf_count_t frames)
{
    return frames >= SF_COUNT_MAX / 2 ? 0 : std::max ((sf_count_t) 0, frames);
}

void putNumber (std::vector<unsigned char>& bytes, juce::uint64 value, int size, bool bigEndian)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back ((unsigned char) (value >> (8 * (bigEndian ? size - 1 - i : i))));
}

void setNumber (std::vector<unsigned char>& bytes, size_t at, juce::uint64 value, int size, bool bigEndian)
{
    for (int i = 0; i < size && at + (size_t) i < bytes.size(); ++i)
        bytes[at + (size_t) i] = (unsigned char) (value >> (8 * (bigEndian ? size - 1 - i : i)));
}

// A container's own header (at most 40 bytes), which the walk found whole.
std::vector<unsigned char> fileHeaderOf (int descriptor, juce::uint64 length)
{
    std::vector<unsigned char> bytes ((size_t) length);

    if (pread (descriptor, bytes.data(), bytes.size(), 0) != (ssize_t) bytes.size())
        std::fill (bytes.begin(), bytes.end(), (unsigned char) 0);

    return bytes;
}

//==============================================================================
// A decoder reading the file through a view; the view outlives it.
struct Opened
{
    std::unique_ptr<SoundFileView> view;
    std::unique_ptr<SNDFILE, decltype (&sf_close)> file { nullptr, sf_close };
    SF_INFO format {};
    juce::String refusal; // libsndfile's words when it refused the view
};

Opened openView (std::unique_ptr<SoundFileView> view, SF_INFO format = {})
{
    Opened opened;
    opened.format = format;
    opened.file.reset (view->open (opened.format));
    opened.view = std::move (view);

    if (opened.file == nullptr)
        opened.refusal = juce::String::fromUTF8 (sf_strerror (nullptr));

    return opened;
}

std::unique_ptr<SoundFileView> wholeFile (int descriptor, juce::uint64 fileSize, juce::uint64 length)
{
    auto view = std::make_unique<SoundFileView> (descriptor, fileSize);
    view->addFileRange (0, length);
    return view;
}

//==============================================================================
// Chunked files (WAV, RF64, Wave64, AIFF, CAF) as their decoder is shown them.
bool isBigEndian (Container container)
{
    return container == Container::rifx || container == Container::aiff || container == Container::caf;
}

bool headerIsCompacted (const ChunkLayout& chunks)
{
    return chunks.audioChunkAt > longestHeaderShown;
}

// The most bytes of audio the audio chunk's own size field can declare.
juce::uint64 largestWindow (Container container, const ChunkLayout& chunks)
{
    if (container == Container::riff || container == Container::rifx)
        return 0xFFFFFFFFu;
    if (container == Container::aiff)
        return 0xFFFFFFFFu - 8; // its size counts the offset and block size too
    if (container == Container::rf64)
        return chunks.rf64SizesAt.has_value() ? longestView : 0xFFFFFFFFu;

    return longestView;
}

// The audio chunk's header, declaring `audioBytes` of audio that follow it at once.
std::vector<unsigned char> audioChunkHeader (Container container, const ChunkLayout& chunks, juce::uint64 audioBytes)
{
    static const unsigned char wave64Data[16] = { 'd', 'a', 't', 'a', 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    const auto bigEndian = isBigEndian (container);
    std::vector<unsigned char> header;
    const auto name = [&header] (const char* text) { header.insert (header.end(), text, text + 4); };

    if (container == Container::aiff)
    {
        name ("SSND");
        putNumber (header, 8 + audioBytes, 4, true);
        putNumber (header, 0, 8, true); // no offset, no block size
    }
    else if (container == Container::wave64)
    {
        header.assign (wave64Data, wave64Data + 16);
        putNumber (header, 24 + audioBytes, 8, false);
    }
    else if (container == Container::caf)
    {
        name ("data");
        putNumber (header, 4 + audioBytes, 8, true);
        putNumber (header, 0, 4, true); // the edit count
    }
    else
    {
        // RF64 declares the length in its 'ds64' chunk where it has one.
        name ("data");
        putNumber (header, container == Container::rf64 && chunks.rf64SizesAt.has_value() ? 0xFFFFFFFFu : audioBytes, 4, bigEndian);
    }

    return header;
}

// The file as its decoder is shown it: its header (only the chunks the decoder reads, where the
// header is longer than it keeps), then either the audio chunk and all that follows it as the
// file holds them, or, given `window`, an audio chunk of exactly that many bytes of the file's
// audio (what the file does not hold of them reads as zeros).
std::unique_ptr<SoundFileView> chunkView (int descriptor, const AudioLayout& layout, std::optional<juce::uint64> window)
{
    const auto& chunks = *layout.chunks;
    const auto compacted = headerIsCompacted (chunks);

    if (! compacted && ! window.has_value())
        return wholeFile (descriptor, layout.fileSize, layout.fileSize);

    auto headerBytes = compacted ? chunks.fileHeaderBytes : chunks.audioChunkAt;

    for (const auto& chunk : chunks.needed)
        headerBytes += compacted ? chunk.length : 0;

    const auto audioHeader = window.has_value() ? audioChunkHeader (layout.container, chunks, *window) : std::vector<unsigned char>();
    const auto total = headerBytes + (window.has_value() ? audioHeader.size() + *window : layout.fileSize - chunks.audioChunkAt);
    const auto bigEndian = isBigEndian (layout.container);

    // The container's own header, its length set to the view's.
    auto fileHeader = fileHeaderOf (descriptor, chunks.fileHeaderBytes);

    if (layout.container == Container::wave64)
        setNumber (fileHeader, 16, total, 8, false);
    else if (layout.container != Container::caf && layout.container != Container::rf64)
        setNumber (fileHeader, 4, std::min (total - 8, (juce::uint64) 0xFFFFFFFFu), 4, bigEndian);

    auto view = std::make_unique<SoundFileView> (descriptor, layout.fileSize);
    view->addBytes (std::move (fileHeader));
    auto at = chunks.fileHeaderBytes;

    for (const auto& chunk : chunks.needed)
    {
        if (! compacted)
            view->addFileRange (at, chunk.offset - at);

        const auto holdsSizes = chunks.rf64SizesAt.has_value() && *chunks.rf64SizesAt > chunk.offset && *chunks.rf64SizesAt < chunk.offset + chunk.length;

        if (window.has_value() && holdsSizes)
        {
            // RF64 keeps the lengths in its 'ds64' chunk: the file's and the audio's.
            const auto sizesAt = *chunks.rf64SizesAt;
            std::vector<unsigned char> sizes;
            putNumber (sizes, total - 8, 8, false);
            putNumber (sizes, *window, 8, false);
            view->addFileRange (chunk.offset, sizesAt - chunk.offset);
            view->addBytes (std::move (sizes));
            view->addFileRange (sizesAt + 16, chunk.offset + chunk.length - (sizesAt + 16));
        }
        else
        {
            view->addFileRange (chunk.offset, chunk.length);
        }

        at = chunk.offset + chunk.length;
    }

    if (! compacted)
        view->addFileRange (at, chunks.audioChunkAt - at);

    if (window.has_value())
    {
        view->addBytes (audioHeader);
        view->addFileRange (chunks.audioStart, *window);
    }
    else
    {
        view->addFileRange (chunks.audioChunkAt, layout.fileSize - chunks.audioChunkAt);
    }

    return view;
}

// How much of a chunked file's audio is read.
struct Extent
{
    juce::uint64 bytes = 0;               // from the audio's first byte
    std::optional<juce::uint64> claimed;  // what the header declares, where the file holds less
    juce::uint64 unread = 0;              // bytes after them that are no chunk, left unread
    bool asDeclared = false;              // the file is as its header says
};

Extent toTheEnd (juce::uint64 bytes)
{
    return { bytes, std::nullopt, 0, false };
}

Extent audioExtent (int descriptor, const AudioLayout& layout)
{
    const auto& chunks = *layout.chunks;
    const auto present = layout.fileSize - chunks.audioStart;

    // A length left open (all ones) runs to the end of the file.
    if (! chunks.declaredBytes.has_value())
        return toTheEnd (present);

    const auto declared = *chunks.declaredBytes;

    if (declared > present)
        return { present, declared, 0, false };

    if (endsWithChunks (descriptor, layout, declared))
        return { declared, std::nullopt, 0, true };

    // A size field of 32 bits that a recorder let wrap past 4 GiB: the audio runs on by whole
    // multiples of 4 GiB to where chunks (or the file's end) follow.
    if (chunks.declaredInThirtyTwoBits)
        for (auto wrapped = declared + fourGiB; wrapped <= present; wrapped += fourGiB)
            if (wrapped == present || endsWithChunks (descriptor, layout, wrapped))
                return toTheEnd (wrapped);

    // A recorder that never came back to set the length leaves it at 0.
    if (declared == 0)
        return toTheEnd (present);

    return { declared, std::nullopt, present - declared, false };
}

juce::String cutShortOrDamaged (const juce::String& name)
{
    return "the " + name + " file is cut short or damaged";
}
} // namespace

//==============================================================================
struct AudioFileInput::Decoder
{
    Opened opened;
};

juce::String AudioFileInput::inputFormatsText()
{
    return "WAV (also RF64 and Wave64), AIFF, CAF, FLAC or Ogg (Vorbis, Opus)";
}

juce::String AudioFileInput::decoderName()
{
    return juce::String (sf_version_string()).replaceCharacter ('-', ' ');
}

std::unique_ptr<AudioFileInput> AudioFileInput::open (const juce::File& file, juce::String& error)
{
    return open (file.getFullPathName().toStdString(), error);
}

namespace
{
// Says why a file whose path ends in a slash cannot be read: the slash asks for a folder.
juce::String whyNotReached (const std::string& path, int error)
{
    if (const auto gone = workingFolderGone (path); gone.has_value() && error == ENOENT)
        return *gone;

    if (error == ENOENT)
        return "no such file";

    if (error == ENOTDIR && ! path.empty() && path.back() == '/')
        return "its path ends in /, which names a folder, and it is not one";

    return systemReason (error);
}

// Why audio the file holds was left unread.
enum class Unread { none, notAChunk, frameCount, decoderLimit };

// What opening found: the decoder and what the reader needs to say about the file afterwards, or
// the reason it cannot be read.
struct Reading
{
    Opened opened;
    juce::int64 claimedFrames = 0;
    juce::String endNote;
    Unread unread = Unread::none;
    juce::uint64 unreadBytes = 0;
    juce::int64 unreadFrames = -1;
    juce::String refusal; // set when nothing can be read: the words after "cannot read X: "
};

// The frames a chunked file's header claims for `declared` bytes of audio, in the decoder's own
// units: counted directly for plain samples, and otherwise by the decoder from a view of the
// header with the audio as long as it says (it reads only the header to count). None where the
// header does not say: packets of varying size without their table.
std::optional<juce::int64> claimedFramesOf (int descriptor, const AudioLayout& layout, juce::uint64 declared, juce::uint64 frameBytes)
{
    const auto& chunks = *layout.chunks;

    if (frameBytes > 0)
        return (juce::int64) std::min (declared / frameBytes, (juce::uint64) std::numeric_limits<juce::int64>::max());

    if (layout.container == Container::caf && chunks.blockBytes == 1)
        return chunks.cafValidFrames;

    const auto counted = openView (chunkView (descriptor, layout, std::min (declared, largestWindow (layout.container, chunks))));
    return counted.file != nullptr ? knownFrames (counted.format.frames) : 0;
}

// The file's audio of plain samples, `bytes` of it, as headerless samples of the encoding the
// decoder found.
Opened openPlainSamples (int descriptor, const AudioLayout& layout, const Opened& opened, juce::uint64 bytes)
{
    SF_INFO plain {};
    plain.samplerate = opened.format.samplerate;
    plain.channels = opened.format.channels;
    const auto swapped = sf_command (opened.file.get(), SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) != 0;
    const auto bigEndian = swapped != juce::ByteOrder::isBigEndian();
    plain.format = SF_FORMAT_RAW | (opened.format.format & SF_FORMAT_SUBMASK) | (bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);

    auto view = std::make_unique<SoundFileView> (descriptor, layout.fileSize);
    view->addFileRange (layout.chunks->audioStart, bytes);
    return openView (std::move (view), plain);
}

void leaveUnread (Reading& reading, Unread why, juce::uint64 bytes, juce::uint64 frameBytes)
{
    reading.unread = why;
    reading.unreadBytes = bytes;
    reading.unreadFrames = frameBytes > 0 ? (juce::int64) (bytes / frameBytes) : -1;
}

// libsndfile 1.2.0 counts the frames of a codec's blocks in 32 bits and refuses a file that holds
// more (IMA ADPCM: about 2 GiB of audio). The most whole blocks from the start it takes, found by
// halving, where it takes one block at least and not `bytes`.
std::optional<juce::uint64> longestWindowTaken (int descriptor, const AudioLayout& layout, juce::uint64 bytes)
{
    const auto unit = layout.chunks->blockBytes;
    const auto opens = [&] (juce::uint64 blocks) { return openView (chunkView (descriptor, layout, blocks * unit)).file != nullptr; };
    juce::uint64 taken = 1, refused = bytes / unit;

    if (refused < 2 || ! opens (taken))
        return std::nullopt;

    if (opens (refused))
        return refused * unit;

    while (taken + 1 < refused)
    {
        const auto middle = taken + (refused - taken) / 2;
        (opens (middle) ? taken : refused) = middle;
    }

    return taken * unit;
}

Reading readChunked (int descriptor, const AudioLayout& layout)
{
    const auto& chunks = *layout.chunks;
    const auto extent = audioExtent (descriptor, layout);
    const auto largest = largestWindow (layout.container, chunks);
    Reading reading;

    // First the audio as found, to learn its encoding: whole frames, or whole blocks of a codec.
    auto window = extent.asDeclared ? std::optional<juce::uint64>() : std::min (extent.bytes, largest);
    auto opened = openView (chunkView (descriptor, layout, window));
    auto limited = false;

    if (opened.file == nullptr && extent.bytes > longestAlwaysTaken)
    {
        if (const auto taken = longestWindowTaken (descriptor, layout, std::min (extent.bytes, largest)))
        {
            window = *taken;
            opened = openView (chunkView (descriptor, layout, window));
            limited = true;
        }
    }

    if (opened.file == nullptr)
    {
        // A file read as it stands where the program's own view of it fails.
        if (! extent.claimed.has_value())
            reading.opened = window.has_value() ? openView (chunkView (descriptor, layout, std::nullopt)) : std::move (opened);
        else if (extent.bytes < chunks.blockBytes) // a codec that reads its first block as it opens
            reading.refusal = cutShortOrDamaged (layout.name) + ": it holds no whole frame of audio";
        else
            reading.refusal = cutShortOrDamaged (layout.name) + ", and " + AudioFileInput::decoderName() + " cannot read the part it holds ("
                              + opened.refusal + ")";

        return reading;
    }

    const auto frameBytes = plainSampleBytes (opened.format.format) * (juce::uint64) std::max (0, opened.format.channels);
    const auto unit = frameBytes > 0 ? frameBytes : chunks.blockBytes;
    const auto whole = extent.bytes / unit * unit;
    auto wanted = whole;

    // AIFF counts its frames in its 'COMM' chunk too: no more than that is read, and a file that
    // holds fewer falls short of it.
    const auto commFrames = layout.container == Container::aiff ? (juce::uint64) chunks.aiffFrames.value_or (0) : 0;

    if (commFrames > 0)
    {
        reading.claimedFrames = (juce::int64) commFrames;

        if (frameBytes > 0 && whole > commFrames * frameBytes)
        {
            leaveUnread (reading, Unread::frameCount, whole - commFrames * frameBytes, frameBytes);
            wanted = commFrames * frameBytes;
        }
    }

    if (limited)
    {
        leaveUnread (reading, Unread::decoderLimit, whole - *window, frameBytes);
        wanted = *window;
    }

    // libsndfile 1.2.0 reads all of an AIFF's sound chunk whatever its frame count says.
    if (extent.asDeclared && ! limited && reading.unread == Unread::none)
    {
        reading.opened = std::move (opened);
        return reading;
    }

    // Where the file ends inside a frame and claims no length, that frame is all that is missing.
    if (! extent.claimed.has_value() && extent.unread == 0 && whole < extent.bytes)
        reading.endNote = "its header leaves its length open, and the file ends part way through a frame";

    if (frameBytes > 0)
    {
        // Plain samples are read as such, for as long as the file holds them: past 4 GiB too,
        // where a header's 32-bit sizes cannot say how long they are.
        opened = openPlainSamples (descriptor, layout, opened, wanted);
    }
    else
    {
        if (wanted > largest)
        {
            leaveUnread (reading, Unread::decoderLimit, wanted - largest / unit * unit, frameBytes);
            wanted = largest / unit * unit;
        }

        if (wanted != window)
            opened = openView (chunkView (descriptor, layout, wanted));
    }

    if (extent.claimed.has_value())
    {
        if (const auto claimed = claimedFramesOf (descriptor, layout, *extent.claimed, frameBytes))
            reading.claimedFrames = std::max (reading.claimedFrames, *claimed);
        else
            reading.endNote = "its header declares " + bytesText (*extent.claimed) + " of audio, and the file holds " + bytesText (extent.bytes);
    }

    if (extent.unread > 0)
        leaveUnread (reading, Unread::notAChunk, extent.unread, frameBytes);

    reading.opened = std::move (opened);
    return reading;
}

// FLAC, and a file whose chunks the program could not follow: the file as it is.
Reading readAsItIs (int descriptor, juce::uint64 fileSize)
{
    Reading reading;
    reading.opened = openView (wholeFile (descriptor, fileSize, fileSize));
    return reading;
}

// Ogg: read up to the last whole page; a page cut off part way is what libogg would refuse
// anyway, and what libsndfile 1.2.0 takes for a damaged stream.
Reading readOgg (int descriptor, const AudioLayout& layout)
{
    const auto& ogg = *layout.ogg;
    Reading reading;

    if (ogg.endsInsidePage)
        reading.endNote = "its last Ogg page is cut off part way";
    else if (! ogg.endOfStream)
        reading.endNote = "its Ogg stream ends without its end-of-stream mark";

    reading.opened = openView (wholeFile (descriptor, layout.fileSize, ogg.completeBytes));

    const auto cut = reading.endNote.isNotEmpty();
    const auto nothingWhole = ! ogg.headersComplete ? ", inside its header" : ! ogg.hasAudioPage ? ", before its first whole page of audio" : "";

    if (cut && *nothingWhole != 0 && (reading.opened.file == nullptr || knownFrames (reading.opened.format.frames) == 0))
        reading.refusal = cutShortOrDamaged (layout.name) + ": it ends after " + bytesText (layout.fileSize) + nothingWhole;
    else if (cut && reading.opened.file == nullptr)
        reading.refusal = cutShortOrDamaged (layout.name) + ", and " + AudioFileInput::decoderName() + " cannot read the part it holds ("
                          + reading.opened.refusal + ")";

    return reading;
}
} // namespace

std::unique_ptr<AudioFileInput> AudioFileInput::open (const std::string& path, juce::String& error)
{
    const auto shown = shownPath (path);
    const auto cannotRead = [&] (const juce::String& reason)
    {
        error = "cannot read " + shown + ": " + reason;
        return nullptr;
    };

    struct stat info {};

    // Looked at before opening, so that a FIFO or a device is never opened at all.
    if (stat (path.c_str(), &info) != 0)
        return cannotRead (whyNotReached (path, errno));

    if (const auto reason = whyNotRegular (info))
        return cannotRead (*reason);

    std::unique_ptr<AudioFileInput> input (new AudioFileInput());
    // Non-blocking, in case the path was swapped for a FIFO since it was looked at.
    input->descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (input->descriptor < 0)
        return cannotRead (whyNotReached (path, errno));

    if (fstat (input->descriptor, &info) != 0)
        return cannotRead (systemReason (errno));

    if (const auto reason = whyNotRegular (info))
        return cannotRead (*reason);

    fcntl (input->descriptor, F_SETFL, fcntl (input->descriptor, F_GETFL) & ~O_NONBLOCK);

    const auto notAudio = "not a " + inputFormatsText() + " file";
    const auto fileSize = (juce::uint64) info.st_size;
    const auto layout = readAudioLayout (input->descriptor, fileSize);

    if (layout.container == Container::unknown)
        return cannotRead (notAudio + (fileSize == 0 ? " (it is empty)" : ""));

    if (layout.endsInHeader.has_value())
        return cannotRead (cutShortOrDamaged (layout.name) + ": " + *layout.endsInHeader);

    auto reading = layout.chunks.has_value() ? readChunked (input->descriptor, layout)
                 : layout.ogg.has_value()    ? readOgg (input->descriptor, layout)
                                             : readAsItIs (input->descriptor, fileSize);

    if (reading.refusal.isNotEmpty())
        return cannotRead (reading.refusal);

    const auto tooManyChannels = [&] (juce::uint32 count)
    {
        error = shown + " has " + juce::String ((juce::uint64) count) + " channels; only mono and stereo files can be rendered";
        return nullptr;
    };

    auto& format = reading.opened.format;

    if (reading.opened.file == nullptr)
    {
        if (layout.channels.has_value() && *layout.channels != 1 && *layout.channels != 2)
            return tooManyChannels (*layout.channels);

        return cannotRead (notAudio + " (" + reading.opened.refusal + ")");
    }

    if (! majorFormatMatches (layout.container, format.format))
        return cannotRead (notAudio);

    if (format.channels < 1 || format.channels > 2)
        return tooManyChannels ((juce::uint32) std::max (0, format.channels));

    if (format.samplerate < lowestSampleRate || format.samplerate > highestSampleRate)
    {
        error = shown + " is at " + juce::String (format.samplerate) + " Hz; render supports "
                + juce::String (lowestSampleRate) + " to " + juce::String (highestSampleRate) + " Hz";
        return nullptr;
    }

    input->formatName = layout.name;
    input->channels = format.channels;
    input->sampleRate = format.samplerate;
    input->expectedFrames = knownFrames (format.frames);
    input->claimedFrames = reading.claimedFrames;
    input->claimFromLastPage = layout.container == Container::ogg;
    input->endNote = reading.endNote;
    input->unreadBytes = reading.unreadBytes;
    input->unreadFrames = reading.unreadFrames;
    input->unreadWhy = (int) reading.unread;
    input->decoder = std::make_unique<Decoder> (Decoder { std::move (reading.opened) });
    input->interleaved.resize ((size_t) framesPerRead * (size_t) input->channels);

    if (! input->refill())
    {
        // Nothing whole to render: say so as the file's shortfall where it has one.
        if (input->getClaimedFrames() > 0 || input->endNote.isNotEmpty() || sf_error (input->decoder->opened.file.get()) != SF_ERR_NO_ERROR)
            return cannotRead (input->cutShortText());

        return cannotRead ("no usable audio in it");
    }

    return input;
}

AudioFileInput::~AudioFileInput()
{
    decoder.reset();

    if (descriptor >= 0)
        ::close (descriptor);
}

bool AudioFileInput::refill()
{
    bufferedStart = 0;
    bufferedFrames = 0;

    if (ended)
        return false;

    const auto got = sf_readf_float (decoder->opened.file.get(), interleaved.data(), framesPerRead);
    bufferedFrames = (int) juce::jlimit ((sf_count_t) 0, (sf_count_t) framesPerRead, got);
    ended = bufferedFrames == 0;

    // A decoder that stopped at damaged audio says so; where no length is claimed, that is the
    // only sign the file is cut short.
    if (ended && endNote.isEmpty() && sf_error (decoder->opened.file.get()) != SF_ERR_NO_ERROR)
        endNote = "its decoding stopped at damaged or cut-off audio (" + juce::String::fromUTF8 (sf_strerror (decoder->opened.file.get())) + ")";

    return ! ended;
}

int AudioFileInput::read (juce::AudioBuffer<float>& destination, int startSample, int frames)
{
    jassert (destination.getNumChannels() >= channels && startSample + frames <= destination.getNumSamples());
    int done = 0;

    while (done < frames && (bufferedStart < bufferedFrames || refill()))
    {
        const auto count = std::min (frames - done, bufferedFrames - bufferedStart);

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* target = destination.getWritePointer (channel, startSample + done);
            const auto* source = interleaved.data() + (size_t) bufferedStart * (size_t) channels + (size_t) channel;

            // A float file may hold NaN or infinity; the plug-in gets silence in their place.
            for (int i = 0; i < count; ++i)
            {
                const auto sample = source[(size_t) i * (size_t) channels];
                target[i] = std::isfinite (sample) ? sample : 0.0f;
            }
        }

        bufferedStart += count;
        done += count;
    }

    framesRead += done;
    return done;
}

//==============================================================================
juce::String AudioFileInput::lengthText (juce::int64 frames) const
{
    // In frames, which differ however little is missing, with seconds alongside.
    return juce::String (frames) + (frames == 1 ? " frame, " : " frames, ") + juce::String ((double) frames / sampleRate, 2) + " s";
}

juce::String AudioFileInput::claimText() const
{
    return "its " + juce::String (claimFromLastPage ? "last page" : "header") + " claims " + lengthText (getClaimedFrames());
}

// Why nothing whole could be read, for the refusal.
juce::String AudioFileInput::cutShortText() const
{
    const auto why = getClaimedFrames() > 0 ? " (" + claimText() + ")" : endNote.isNotEmpty() ? "; " + endNote : juce::String();
    return cutShortOrDamaged (formatName) + ": it holds no whole frame of audio" + why;
}

juce::String AudioFileInput::getShortfall (const juce::String& name) const
{
    const juce::String cut (" (the file is cut short or damaged; rendered what it holds)");

    if (framesRead < getClaimedFrames())
        return name + " holds " + lengthText (framesRead) + "; " + claimText() + cut;

    if (endNote.isNotEmpty())
        return name + " holds " + lengthText (framesRead) + "; " + endNote + cut;

    const auto left = unreadFrames >= 0 ? lengthText (unreadFrames) + " (" + bytesText (unreadBytes) + ")" : bytesText (unreadBytes);

    switch ((Unread) unreadWhy)
    {
        case Unread::notAChunk:
            return name + ": its header gives its audio as " + lengthText (framesRead) + "; " + bytesText (unreadBytes)
                   + " follow it that are not a chunk" + (unreadFrames >= 0 ? " (" + lengthText (unreadFrames) + ", if they are audio)" : juce::String())
                   + ": rendered what the header gives and left them unread";
        case Unread::frameCount:
            return name + ": its header's frame count gives its audio as " + lengthText (framesRead) + "; its audio chunk holds "
                   + left + " more: rendered what the frame count gives and left them unread";
        case Unread::decoderLimit:
            return name + ": rendered " + lengthText (framesRead) + ", and left " + left + " of its audio unread: " + decoderName()
                   + " reads no more of this encoding from one " + formatName + " file";
        case Unread::none:
            break;
    }

    return {};
}
} // namespace kestrune::host
