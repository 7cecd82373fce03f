#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Small audio files built byte by byte, damaged on purpose, for the render command's tests and
// its fuzz test. Each is a few hundred bytes.
namespace audiofixtures
{
using Bytes = std::vector<std::uint8_t>;

inline void putLittle (Bytes& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back ((std::uint8_t) (value >> (8 * i)));
}

inline void putBig (Bytes& bytes, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back ((std::uint8_t) (value >> (8 * i)));
}

inline void putText (Bytes& bytes, const char* text)
{
    for (; *text != 0; ++text)
        bytes.push_back ((std::uint8_t) *text);
}

struct Chunk
{
    std::string id;
    Bytes body;
    std::int64_t declaredSize = -1; // -1: the body's size
};

// 16-bit PCM frames of a quiet ramp.
inline Bytes pcm16 (int frames, int channels)
{
    Bytes bytes;

    for (int i = 0; i < frames * channels; ++i)
        putLittle (bytes, (std::uint64_t) (std::uint16_t) (std::int16_t) ((i % 64) * 100 - 3200), 2);

    return bytes;
}

inline Bytes fmtBody (int channels, std::uint32_t sampleRate, int bits = 16)
{
    Bytes body;
    putLittle (body, 1, 2);
    putLittle (body, (std::uint64_t) channels, 2);
    putLittle (body, sampleRate, 4);
    putLittle (body, (std::uint64_t) sampleRate * (std::uint64_t) channels * (std::uint64_t) bits / 8, 4);
    putLittle (body, (std::uint64_t) (channels * bits / 8), 2);
    putLittle (body, (std::uint64_t) bits, 2);
    return body;
}

// A RIFF (or RF64) WAVE file of the given chunks; sizes as declared, bodies as given.
inline Bytes riff (const std::vector<Chunk>& chunks, const char* magic = "RIFF", std::int64_t riffSize = -1)
{
    Bytes bytes;
    putText (bytes, magic);
    putLittle (bytes, 0, 4);
    putText (bytes, "WAVE");

    for (const auto& chunk : chunks)
    {
        putText (bytes, chunk.id.c_str());
        putLittle (bytes, (std::uint64_t) (chunk.declaredSize >= 0 ? chunk.declaredSize : (std::int64_t) chunk.body.size()), 4);
        bytes.insert (bytes.end(), chunk.body.begin(), chunk.body.end());

        if (chunk.declaredSize < 0 && chunk.body.size() % 2 != 0)
            bytes.push_back (0);
    }

    const auto size = (std::uint64_t) (riffSize >= 0 ? riffSize : (std::int64_t) bytes.size() - 8);

    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (4 + i)] = (std::uint8_t) (size >> (8 * i));

    return bytes;
}

inline Bytes plainWav (int frames, int channels = 1, std::uint32_t sampleRate = 8000)
{
    return riff ({ { "fmt ", fmtBody (channels, sampleRate) }, { "data", pcm16 (frames, channels) } });
}

// AIFF's 80-bit extended sample rate.
inline void putExtended (Bytes& bytes, double rate)
{
    int exponent = 0;
    const auto mantissa = std::frexp (rate, &exponent);
    putBig (bytes, (std::uint64_t) (16383 + exponent - 1), 2);
    putBig (bytes, (std::uint64_t) std::ldexp (mantissa, 64), 8);
}

inline Bytes aiff (const std::vector<Chunk>& extraBeforeSound, int frames, int channels = 1, double rate = 8000.0)
{
    Bytes body;
    putText (body, "AIFF");

    Bytes common;
    putBig (common, (std::uint64_t) channels, 2);
    putBig (common, (std::uint64_t) frames, 4);
    putBig (common, 16, 2);
    putExtended (common, rate);

    const auto addChunk = [&body] (const std::string& id, const Bytes& content, std::int64_t declared)
    {
        putText (body, id.c_str());
        putBig (body, (std::uint64_t) (declared >= 0 ? declared : (std::int64_t) content.size()), 4);
        body.insert (body.end(), content.begin(), content.end());
    };

    addChunk ("COMM", common, -1);

    for (const auto& chunk : extraBeforeSound)
        addChunk (chunk.id, chunk.body, chunk.declaredSize);

    Bytes sound (8, 0);

    for (int i = 0; i < frames * channels; ++i)
        putBig (sound, (std::uint64_t) (std::uint16_t) (std::int16_t) (i * 50), 2);

    addChunk ("SSND", sound, -1);

    Bytes bytes;
    putText (bytes, "FORM");
    putBig (bytes, body.size(), 4);
    bytes.insert (bytes.end(), body.begin(), body.end());
    return bytes;
}

// A CAF file of 16-bit PCM: its description chunk, then its audio.
inline Bytes caf (int frames, int channels, double rate = 8000.0)
{
    Bytes bytes;
    putText (bytes, "caff");
    putBig (bytes, 1, 2);
    putBig (bytes, 0, 2);
    putText (bytes, "desc");
    putBig (bytes, 32, 8);
    std::uint64_t rateBits = 0;
    std::memcpy (&rateBits, &rate, sizeof (rateBits));
    putBig (bytes, rateBits, 8);
    putText (bytes, "lpcm");
    putBig (bytes, 0xc, 4); // integer samples, little-endian
    putBig (bytes, (std::uint64_t) channels * 2, 4);
    putBig (bytes, 1, 4);
    putBig (bytes, (std::uint64_t) channels, 4);
    putBig (bytes, 16, 4);
    const auto sound = pcm16 (frames, channels);
    putText (bytes, "data");
    putBig (bytes, sound.size() + 4, 8);
    putBig (bytes, 0, 4); // the edit count
    bytes.insert (bytes.end(), sound.begin(), sound.end());
    return bytes;
}

// A Wave64 file of 16-bit PCM: chunks named by GUIDs, each size counting its 24-byte header.
inline Bytes wave64 (int frames, int channels, std::uint32_t rate = 8000)
{
    const auto guid = [] (Bytes& bytes, const char* hex)
    {
        for (int i = 0; i < 16; ++i)
            bytes.push_back ((std::uint8_t) std::stoi (std::string (hex + 2 * i, 2), nullptr, 16));
    };

    const auto format = fmtBody (channels, rate);
    const auto sound = pcm16 (frames, channels);
    const auto formatChunk = 24 + format.size(), formatPadding = (8 - formatChunk % 8) % 8;
    Bytes bytes;
    guid (bytes, "726966662e91cf11a5d628db04c10000");
    putLittle (bytes, 40 + formatChunk + formatPadding + 24 + sound.size(), 8);
    guid (bytes, "77617665f3acd3118cd100c04f8edb8a");
    guid (bytes, "666d7420f3acd3118cd100c04f8edb8a");
    putLittle (bytes, formatChunk, 8);
    bytes.insert (bytes.end(), format.begin(), format.end());
    bytes.insert (bytes.end(), formatPadding, 0);
    guid (bytes, "64617461f3acd3118cd100c04f8edb8a");
    putLittle (bytes, 24 + sound.size(), 8);
    bytes.insert (bytes.end(), sound.begin(), sound.end());
    return bytes;
}

inline bool write (const juce::File& file, const Bytes& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}

// A file of any format libsndfile writes (a libsndfile format code), holding a sine in each
// channel; empty if it cannot be written.
inline Bytes encoded (int format, int frames, int channels, int sampleRate = 44100)
{
    const auto file = juce::File::createTempFile ("encoded");
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;

    if (auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info))
    {
        std::vector<float> samples ((size_t) (frames * channels));

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * std::sin (0.05f * (float) i);

        sf_writef_float (sound, samples.data(), frames);
        sf_close (sound);
    }

    juce::MemoryBlock data;
    file.loadFileAsData (data);
    file.deleteFile();
    return Bytes (static_cast<const std::uint8_t*> (data.getData()), static_cast<const std::uint8_t*> (data.getData()) + data.getSize());
}

// The first byte of audio in a chunked file as libsndfile writes it (the format is a libsndfile
// format code); 0 where the audio comes in frames or pages of their own.
inline size_t audioStartOf (const Bytes& bytes, int format)
{
    const auto find = [&bytes] (const char* name, size_t from) -> size_t
    {
        for (auto at = from; at + 4 <= bytes.size(); ++at)
            if (std::memcmp (bytes.data() + at, name, 4) == 0)
                return at;
        return 0;
    };

    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV: case SF_FORMAT_RF64: return find ("data", 12) + 8;
        case SF_FORMAT_W64: return find ("data", 40) + 24;
        case SF_FORMAT_AIFF: return find ("SSND", 12) + 16;
        case SF_FORMAT_CAF: return find ("data", 8) + 16;
        default: return 0;
    }
}

// The size of the Ogg page at `offset`: its header, segment table and segments; 0 if there is none.
inline size_t oggPageSize (const Bytes& bytes, size_t offset)
{
    if (offset + 27 > bytes.size() || std::memcmp (bytes.data() + offset, "OggS", 4) != 0 || offset + 27 + bytes[offset + 26] > bytes.size())
        return 0;

    const auto segments = (size_t) bytes[offset + 26];
    size_t size = 27 + segments;

    for (size_t i = 0; i < segments; ++i)
        size += bytes[offset + 27 + i];

    return size;
}

// Where each Ogg page starts, in order.
inline std::vector<size_t> oggPageStarts (const Bytes& bytes)
{
    std::vector<size_t> starts;

    for (size_t at = 0, length = 0; (length = oggPageSize (bytes, at)) > 0; at += length)
        starts.push_back (at);

    return starts;
}

// Sets a field of a header in place: `size` bytes in either order.
inline void setNumber (Bytes& bytes, size_t at, std::uint64_t value, int size, bool bigEndian)
{
    for (int i = 0; i < size && at + (size_t) i < bytes.size(); ++i)
        bytes[at + (size_t) i] = (std::uint8_t) (value >> (8 * (bigEndian ? size - 1 - i : i)));
}

// The damaged files of the render command's table, by name; also the fuzz test's seeds.
inline std::vector<std::pair<std::string, Bytes>> damagedFiles()
{
    Bytes adtl;
    putText (adtl, "adtl");
    putText (adtl, "labl");
    putLittle (adtl, 0x7FFFFFF0, 4); // runs far past the end of the file
    putLittle (adtl, 1, 4);
    putText (adtl, "cue");

    Bytes ds64;
    putLittle (ds64, 0xFFFFFFFFFFull, 8);                // RIFF size
    putLittle (ds64, 0x7FFFFFFFFFFFFFFFull, 8);          // data size: 2^63 - 1
    putLittle (ds64, 0x7FFFFFFFFFFFFFFFull / 2, 8);      // sample count
    putLittle (ds64, 0, 4);

    const auto huge = (std::int64_t) 0xFFFFFFFFu;
    const auto withChunkAfterData = [&] (const char* id)
    {
        return riff ({ { "fmt ", fmtBody (1, 8000) }, { "data", pcm16 (40, 1) }, { id, Bytes (24, 0), huge } });
    };

    auto truncated = plainWav (4000, 2, 8000);
    truncated.resize (truncated.size() / 2);

    return {
        { "list-adtl-overrun.wav", riff ({ { "fmt ", fmtBody (1, 8000) }, { "data", pcm16 (40, 1) }, { "LIST", adtl, 0x7FFFFFF0 } }) },
        { "huge-smpl.wav", withChunkAfterData ("smpl") },
        { "huge-cue.wav", withChunkAfterData ("cue ") },
        { "huge-bext.wav", withChunkAfterData ("bext") },
        { "huge-smpl-first.wav", riff ({ { "fmt ", fmtBody (1, 8000) }, { "smpl", Bytes (36, 0), huge }, { "data", pcm16 (40, 1) } }) },
        { "huge-inst.aiff", aiff ({ { "INST", Bytes (20, 0), huge } }, 40) },
        { "rf64-huge-ds64.wav", riff ({ { "ds64", ds64 }, { "fmt ", fmtBody (1, 8000) }, { "data", pcm16 (40, 1), huge } }, "RF64", huge) },
        // 1,244 bytes that claim three minutes of stereo 16-bit audio at 48 kHz.
        { "data-claims-minutes.wav", riff ({ { "fmt ", fmtBody (2, 48000) }, { "data", pcm16 (300, 2), 180 * 48000 * 4 } }) },
        { "truncated.wav", truncated },
        { "rate-50mhz.wav", plainWav (40, 1, 50000000) },
        { "rate-300mhz.wav", plainWav (40, 1, 300000000) },
        { "no-frames.wav", riff ({ { "fmt ", fmtBody (1, 8000) }, { "data", Bytes() } }) },
    };
}
} // namespace audiofixtures
