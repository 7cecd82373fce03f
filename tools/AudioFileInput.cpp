#include "AudioFileInput.h"
#include "FileReplacement.h"
#include "MessageText.h"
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
constexpr int maximumChunksWalked = 4096;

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

bool readAt (int descriptor, juce::int64 fileSize, juce::int64 offset, void* destination, size_t bytes)
{
    if (offset < 0 || offset > fileSize || (juce::int64) bytes > fileSize - offset)
        return false;

    auto* cursor = static_cast<char*> (destination);

    while (bytes > 0)
    {
        const auto got = pread (descriptor, cursor, bytes, (off_t) offset);

        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;

        cursor += got;
        offset += got;
        bytes -= (size_t) got;
    }

    return true;
}

juce::uint32 little32 (const unsigned char* p) { return (juce::uint32) p[0] | (juce::uint32) p[1] << 8 | (juce::uint32) p[2] << 16 | (juce::uint32) p[3] << 24; }
juce::uint32 big32 (const unsigned char* p) { return (juce::uint32) p[3] | (juce::uint32) p[2] << 8 | (juce::uint32) p[1] << 16 | (juce::uint32) p[0] << 24; }
juce::uint64 little64 (const unsigned char* p) { return (juce::uint64) little32 (p) | (juce::uint64) little32 (p + 4) << 32; }
juce::uint64 big64 (const unsigned char* p) { return (juce::uint64) big32 (p) << 32 | (juce::uint64) big32 (p + 4); }

enum class Container { unknown, riff, rifx, rf64, aiff, wave64, caf, flac, ogg };

Container sniff (const unsigned char* head)
{
    const auto is = [head] (int offset, const char* text) { return std::memcmp (head + offset, text, std::strlen (text)) == 0; };

    if (is (8, "WAVE"))
    {
        if (is (0, "RIFF")) return Container::riff;
        if (is (0, "RIFX")) return Container::rifx;
        if (is (0, "RF64") || is (0, "BW64")) return Container::rf64;
    }
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC"))) return Container::aiff;
    if (is (0, "riff")) return Container::wave64;
    if (is (0, "caff")) return Container::caf;
    if (is (0, "fLaC")) return Container::flac;
    if (is (0, "OggS")) return Container::ogg;
    return Container::unknown;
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
        default: return false;
    }
}

// The sizes of the audio chunk: what its header declares and what the file holds after its start.
struct AudioChunkSize
{
    juce::uint64 declared = 0, present = 0;
};

// Walks the chunks of a RIFF, RIFX, RF64 or AIFF file to the audio chunk, only to learn the
// length its header declares; the decoder itself never reads past the end of the file. Every
// size is bounded by the file's size, and the walk by a number of chunks.
std::optional<AudioChunkSize> declaredAudioChunk (int descriptor, juce::int64 fileSize, Container container)
{
    const auto bigEndian = container == Container::rifx || container == Container::aiff;
    const auto word = [bigEndian] (const unsigned char* p) { return bigEndian ? big32 (p) : little32 (p); };
    std::optional<juce::uint64> rf64DataSize;
    juce::uint64 offset = 12;

    for (int chunk = 0; chunk < maximumChunksWalked && offset + 8 <= (juce::uint64) fileSize; ++chunk)
    {
        unsigned char header[8];

        if (! readAt (descriptor, fileSize, (juce::int64) offset, header, sizeof (header)))
            return std::nullopt;

        const auto size = (juce::uint64) word (header + 4);
        const auto bodyStart = offset + 8;
        const auto present = (juce::uint64) fileSize - bodyStart;

        if (container == Container::rf64 && std::memcmp (header, "ds64", 4) == 0 && size >= 16)
        {
            unsigned char sizes[16];

            if (readAt (descriptor, fileSize, (juce::int64) bodyStart, sizes, sizeof (sizes)))
                rf64DataSize = little64 (sizes + 8);
        }
        else if (container != Container::aiff && std::memcmp (header, "data", 4) == 0)
        {
            const auto declared = (container == Container::rf64 && size == 0xFFFFFFFFu && rf64DataSize.has_value()) ? *rf64DataSize : size;
            return AudioChunkSize { declared, present };
        }
        else if (container == Container::aiff && std::memcmp (header, "SSND", 4) == 0)
        {
            // The chunk starts with an 8-byte offset and block size before its samples.
            unsigned char lead[4];

            if (size < 8 || present < 8 || ! readAt (descriptor, fileSize, (juce::int64) bodyStart, lead, sizeof (lead)))
                return std::nullopt;

            const auto skip = 8 + (juce::uint64) big32 (lead);

            if (skip > size || skip > present)
                return std::nullopt;

            return AudioChunkSize { size - skip, present - skip };
        }

        offset = bodyStart + size + (size & 1);
    }

    return std::nullopt;
}

// The frames the header promises, judged from how far the audio chunk runs past the end of the
// file; a streaming recorder's "unknown length" (0 or all ones) promises nothing.
juce::int64 framesDeclared (const std::optional<AudioChunkSize>& chunk, juce::int64 decodableFrames)
{
    if (! chunk.has_value() || chunk->declared == 0 || chunk->declared == 0xFFFFFFFFu || chunk->declared <= chunk->present
        || chunk->present == 0 || decodableFrames <= 0)
        return decodableFrames;

    const auto estimate = (long double) decodableFrames * ((long double) chunk->declared / (long double) chunk->present);
    return estimate >= (long double) std::numeric_limits<juce::int64>::max() ? std::numeric_limits<juce::int64>::max()
                                                                            : (juce::int64) estimate;
}
// The channel count a header declares, read where the decoder refused the file, so that a file
// with more channels than it takes (WAV and AIFF hold up to 65535) is called what it is rather
// than no audio file at all. Every read is bounded by the file's size, and the walk by a number of
// chunks.
std::optional<juce::uint32> declaredChannels (int descriptor, juce::int64 fileSize, Container container)
{
    const auto isRiff = container == Container::riff || container == Container::rifx || container == Container::rf64;
    const auto bigEndian = container == Container::rifx || container == Container::aiff || container == Container::caf;
    const auto half = [bigEndian] (const unsigned char* p) { return bigEndian ? (juce::uint32) (p[0] << 8 | p[1]) : (juce::uint32) (p[1] << 8 | p[0]); };

    if (! isRiff && container != Container::aiff && container != Container::wave64 && container != Container::caf)
        return std::nullopt;

    // Each container's chunk header: its size, where the chunk's size sits and what it counts.
    const auto headerBytes = container == Container::wave64 ? 24 : container == Container::caf ? 12 : 8;
    const char* wanted = container == Container::aiff ? "COMM" : container == Container::caf ? "desc" : "fmt ";
    const auto channelsAt = container == Container::aiff ? 0 : container == Container::caf ? 24 : 2;
    juce::uint64 offset = container == Container::wave64 ? 40 : container == Container::caf ? 8 : 12;

    for (int chunk = 0; chunk < maximumChunksWalked && offset + (juce::uint64) headerBytes <= (juce::uint64) fileSize; ++chunk)
    {
        unsigned char header[24];

        if (! readAt (descriptor, fileSize, (juce::int64) offset, header, (size_t) headerBytes))
            return std::nullopt;

        const auto bodyStart = offset + (juce::uint64) headerBytes;

        if (std::memcmp (header, wanted, 4) == 0)
        {
            unsigned char body[28];
            const auto bytes = (size_t) channelsAt + (container == Container::caf ? 4 : 2);

            if (! readAt (descriptor, fileSize, (juce::int64) bodyStart, body, bytes))
                return std::nullopt;

            return container == Container::caf ? big32 (body + channelsAt) : half (body + channelsAt);
        }

        juce::uint64 next = 0;

        if (container == Container::wave64)
            next = offset + ((little64 (header + 16) + 7) & ~(juce::uint64) 7); // the size counts the header too
        else if (container == Container::caf)
            next = bodyStart + big64 (header + 4);
        else
        {
            const auto size = (juce::uint64) (bigEndian ? big32 (header + 4) : little32 (header + 4));
            next = bodyStart + size + (size & 1);
        }

        if (next <= offset)
            return std::nullopt;

        offset = next;
    }

    return std::nullopt;
}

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
} // namespace

struct AudioFileInput::SoundFileHandle
{
    SNDFILE* file = nullptr;
    ~SoundFileHandle()
    {
        if (file != nullptr)
            sf_close (file);
    }
};

juce::String AudioFileInput::inputFormatsText()
{
    return "WAV (also RF64 and Wave64), AIFF, CAF, FLAC or Ogg (Vorbis, Opus)";
}

std::unique_ptr<AudioFileInput> AudioFileInput::open (const juce::File& file, juce::String& error)
{
    return open (file.getFullPathName().toStdString(), error);
}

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
    const auto fileSize = (juce::int64) info.st_size;
    unsigned char head[12];

    if (! readAt (input->descriptor, fileSize, 0, head, sizeof (head)))
        return cannotRead (notAudio);

    const auto container = sniff (head);

    if (container == Container::unknown)
        return cannotRead (notAudio);

    SF_INFO format {};
    input->handle = std::make_unique<SoundFileHandle>();
    // The decoder gets a descriptor of its own: it closes the one it is given when it refuses the
    // file, whatever it is told, and this one is still read for the refusal's reason.
    if (const auto forDecoder = fcntl (input->descriptor, F_DUPFD_CLOEXEC, 0); forDecoder >= 0)
        input->handle->file = sf_open_fd (forDecoder, SFM_READ, &format, SF_TRUE);

    const auto tooManyChannels = [&] (juce::uint32 channels)
    {
        error = shown + " has " + juce::String ((juce::uint64) channels) + " channels; only mono and stereo files can be rendered";
        return nullptr;
    };

    if (input->handle->file == nullptr)
    {
        const auto reason = juce::String::fromUTF8 (sf_strerror (nullptr));

        if (const auto channels = declaredChannels (input->descriptor, fileSize, container); channels.has_value() && *channels != 1 && *channels != 2)
            return tooManyChannels (*channels);

        return cannotRead (notAudio + " (" + reason + ")");
    }

    if (! majorFormatMatches (container, format.format))
        return cannotRead (notAudio);

    if (format.channels < 1 || format.channels > 2)
        return tooManyChannels ((juce::uint32) std::max (0, format.channels));

    if (format.samplerate < lowestSampleRate || format.samplerate > highestSampleRate)
    {
        error = shown + " is at " + juce::String (format.samplerate) + " Hz; render supports "
                + juce::String (lowestSampleRate) + " to " + juce::String (highestSampleRate) + " Hz";
        return nullptr;
    }

    input->channels = format.channels;
    input->sampleRate = format.samplerate;
    // A decoder that cannot tell the length says so with the largest count: it promises nothing.
    input->expectedFrames = format.frames >= SF_COUNT_MAX / 2 ? 0 : std::max ((sf_count_t) 0, format.frames);

    const auto chunk = container == Container::riff || container == Container::rifx || container == Container::rf64 || container == Container::aiff
                           ? declaredAudioChunk (input->descriptor, fileSize, container)
                           : std::nullopt;
    input->claimedFrames = std::max (input->expectedFrames, framesDeclared (chunk, input->expectedFrames));
    input->interleaved.resize ((size_t) framesPerRead * (size_t) input->channels);

    if (! input->refill())
        return cannotRead ("no usable audio in it");

    return input;
}

AudioFileInput::~AudioFileInput()
{
    handle.reset();

    if (descriptor >= 0)
        ::close (descriptor);
}

bool AudioFileInput::refill()
{
    bufferedStart = 0;
    bufferedFrames = 0;

    if (ended)
        return false;

    const auto got = sf_readf_float (handle->file, interleaved.data(), framesPerRead);
    bufferedFrames = (int) juce::jlimit ((sf_count_t) 0, (sf_count_t) framesPerRead, got);
    ended = bufferedFrames == 0;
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
} // namespace kestrune::host
