#include "AudioFileLayout.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace kestrune::host
{
namespace
{
// Far more chunks than any recorder writes before its audio; beyond it the walk gives up and the
// decoder reads the file as it is.
constexpr int mostChunksWalked = 1 << 20;
constexpr int mostChunksAfterAudio = 4096;
constexpr int mostOggPagesWalked = 4096;
constexpr size_t mostFalseOggPages = 64;
constexpr int mostFlacBlocksWalked = 1 << 16;
constexpr juce::uint64 largestOggPage = 27 + 255 + 255 * 255;

// Reads a file at offsets, through a cache: a walk over thousands of small chunks costs a read
// of the system per 64 KiB, not one per chunk.
class ByteReader
{
public:
    ByteReader (int fileDescriptor, juce::uint64 sizeOfFile) : descriptor (fileDescriptor), fileSize (sizeOfFile) {}

    juce::uint64 size() const noexcept { return fileSize; }

    // False when the bytes are not all in the file.
    bool read (juce::uint64 offset, void* destination, size_t bytes)
    {
        if (offset > fileSize || bytes > fileSize - offset)
            return false;

        if (bytes == 0)
            return true;

        if (offset < cacheStart || offset + bytes > cacheStart + cached.size())
        {
            if (bytes > cacheBytes)
                return readDirect (offset, destination, bytes);

            cached.resize ((size_t) std::min ((juce::uint64) cacheBytes, fileSize - offset));
            cacheStart = offset;

            if (! readDirect (offset, cached.data(), cached.size()))
            {
                cached.clear();
                return false;
            }
        }

        std::memcpy (destination, cached.data() + (offset - cacheStart), bytes);
        return true;
    }

private:
    static constexpr size_t cacheBytes = 1 << 16;

    bool readDirect (juce::uint64 offset, void* destination, size_t bytes) const
    {
        auto* cursor = static_cast<char*> (destination);

        while (bytes > 0)
        {
            const auto got = pread (descriptor, cursor, bytes, (off_t) offset);

            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;

            cursor += got;
            offset += (juce::uint64) got;
            bytes -= (size_t) got;
        }

        return true;
    }

    int descriptor;
    juce::uint64 fileSize;
    std::vector<unsigned char> cached;
    juce::uint64 cacheStart = 0;
};

juce::uint32 little32 (const unsigned char* p) { return (juce::uint32) p[0] | (juce::uint32) p[1] << 8 | (juce::uint32) p[2] << 16 | (juce::uint32) p[3] << 24; }
juce::uint32 big32 (const unsigned char* p) { return (juce::uint32) p[3] | (juce::uint32) p[2] << 8 | (juce::uint32) p[1] << 16 | (juce::uint32) p[0] << 24; }
juce::uint64 little64 (const unsigned char* p) { return (juce::uint64) little32 (p) | (juce::uint64) little32 (p + 4) << 32; }
juce::uint64 big64 (const unsigned char* p) { return (juce::uint64) big32 (p) << 32 | (juce::uint64) big32 (p + 4); }
juce::uint32 big16 (const unsigned char* p) { return (juce::uint32) (p[0] << 8 | p[1]); }
juce::uint32 little16 (const unsigned char* p) { return (juce::uint32) (p[1] << 8 | p[0]); }

bool startsWith (const unsigned char* bytes, size_t available, const char* text)
{
    const auto length = std::strlen (text);
    return available >= length && std::memcmp (bytes, text, length) == 0;
}

// The magic number a file starts with; a file too short to hold all of it is named by the part
// it holds, so that a file cut inside its first bytes is still called what it is.
Container sniff (const unsigned char* head, size_t available)
{
    const auto is = [&] (size_t offset, const char* text)
    {
        const auto length = std::strlen (text);
        return available >= offset + length && std::memcmp (head + offset, text, length) == 0;
    };
    const auto shortFile = available < 12;

    if (is (0, "RIFF") || is (0, "RIFX") || is (0, "RF64") || is (0, "BW64"))
    {
        if (shortFile || is (8, "WAVE"))
            return is (0, "RIFF") ? Container::riff : is (0, "RIFX") ? Container::rifx : Container::rf64;
    }
    if (is (0, "FORM") && (shortFile || is (8, "AIFF") || is (8, "AIFC"))) return Container::aiff;
    if (is (0, "riff")) return Container::wave64;
    if (is (0, "caff")) return Container::caf;
    if (is (0, "fLaC")) return Container::flac;
    if (is (0, "OggS")) return Container::ogg;
    return Container::unknown;
}

juce::String containerName (Container container, const unsigned char* head, size_t available)
{
    switch (container)
    {
        case Container::riff: return "WAV";
        case Container::rifx: return "WAV (RIFX)";
        case Container::rf64: return startsWith (head, available, "BW64") ? "BW64" : "RF64";
        case Container::aiff: return available >= 12 && std::memcmp (head + 8, "AIFC", 4) == 0 ? "AIFF-C" : "AIFF";
        case Container::wave64: return "Wave64";
        case Container::caf: return "CAF";
        case Container::flac: return "FLAC";
        case Container::ogg: return "Ogg";
        case Container::unknown: break;
    }

    return {};
}


//==============================================================================
// How each chunked container lays out its chunks.
struct ChunkRules
{
    juce::uint64 fileHeaderBytes, chunkHeaderBytes;
    bool bigEndian, sizeInEightBytes, sizeCountsHeader;
    juce::uint64 alignment;
};

ChunkRules rulesFor (Container container)
{
    if (container == Container::rifx || container == Container::aiff)
        return { 12, 8, true, false, false, 2 };
    if (container == Container::wave64)
        return { 40, 24, false, true, true, 8 }; // GUIDs for names, sizes that count the header
    if (container == Container::caf)
        return { 8, 12, true, true, false, 1 };

    return { 12, 8, false, false, false, 2 };
}

bool isChunked (Container container)
{
    return container == Container::riff || container == Container::rifx || container == Container::rf64 || container == Container::aiff
           || container == Container::wave64 || container == Container::caf;
}

// Wave64 names its chunks by GUIDs whose first four bytes spell the name they stand for.
const unsigned char* wave64Guid (const char* name)
{
    static const unsigned char data[16] = { 'd', 'a', 't', 'a', 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    static const unsigned char format[16] = { 'f', 'm', 't', ' ', 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    static const unsigned char fact[16] = { 'f', 'a', 'c', 't', 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    return std::strcmp (name, "data") == 0 ? data : std::strcmp (name, "fmt ") == 0 ? format : fact;
}

// Wave64's chunks are named by GUIDs, not all of them letters; those of the format's own chunks
// end in one of two runs of six bytes.
bool isWave64Name (const unsigned char* id)
{
    static const unsigned char ofMostChunks[6] = { 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    static const unsigned char ofRiffAndList[6] = { 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
    return std::memcmp (id + 10, ofMostChunks, 6) == 0 || std::memcmp (id + 10, ofRiffAndList, 6) == 0;
}

bool printableName (const unsigned char* id)
{
    return std::all_of (id, id + 4, [] (unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

juce::String chunkName (const unsigned char* id)
{
    return "'" + juce::String (juce::CharPointer_ASCII (reinterpret_cast<const char*> (id)), 4) + "'";
}

struct ChunkHeader
{
    unsigned char id[16] {};
    juce::uint64 size = 0;     // as written
    bool sizeIsAllOnes = false;
};

std::optional<ChunkHeader> readChunkHeader (ByteReader& reader, const ChunkRules& rules, juce::uint64 offset)
{
    unsigned char bytes[24];

    if (! reader.read (offset, bytes, (size_t) rules.chunkHeaderBytes))
        return std::nullopt;

    ChunkHeader header;
    const auto idBytes = (size_t) (rules.chunkHeaderBytes - (rules.sizeInEightBytes ? 8 : 4));
    std::memcpy (header.id, bytes, idBytes);
    const auto* size = bytes + idBytes;

    if (rules.sizeInEightBytes)
    {
        header.size = rules.bigEndian ? big64 (size) : little64 (size);
        header.sizeIsAllOnes = header.size == ~(juce::uint64) 0;
    }
    else
    {
        header.size = rules.bigEndian ? big32 (size) : little32 (size);
        header.sizeIsAllOnes = header.size == 0xFFFFFFFFu;
    }

    return header;
}

bool isChunk (Container container, const ChunkHeader& header, const char* name)
{
    if (container == Container::wave64)
        return std::memcmp (header.id, wave64Guid (name), 16) == 0;

    return std::memcmp (header.id, name, 4) == 0;
}

const char* audioChunkName (Container container)
{
    return container == Container::aiff ? "SSND" : "data";
}

bool isNeeded (Container container, const ChunkHeader& header)
{
    if (container == Container::aiff)
        return isChunk (container, header, "COMM") || isChunk (container, header, "FVER");
    if (container == Container::caf)
        return isChunk (container, header, "desc") || isChunk (container, header, "kuki") || isChunk (container, header, "pakt");

    return isChunk (container, header, "fmt ") || isChunk (container, header, "fact") || isChunk (container, header, "ds64");
}

// The bytes of one whole unit of AIFF audio, by the compression its 'COMM' chunk names.
juce::uint64 aiffBlockBytes (juce::uint32 channels, juce::uint32 bits, const unsigned char* compression)
{
    const auto is = [compression] (const char* name) { return compression != nullptr && std::memcmp (compression, name, 4) == 0; };
    const juce::uint64 perChannel = is ("ima4") ? 34 : is ("GSM ") ? 33 : is ("ulaw") || is ("ULAW") || is ("alaw") || is ("ALAW") || is ("raw ") ? 1
                                  : is ("in24") ? 3 : is ("in32") || is ("fl32") || is ("FL32") ? 4 : is ("fl64") || is ("FL64") ? 8
                                  : compression == nullptr || is ("NONE") || is ("twos") || is ("sowt") ? (bits + 7) / 8 : 0;
    return std::max ((juce::uint64) 1, perChannel * channels);
}

// Reads what the decoder's needed chunks say about the audio's units and length.
void readNeededChunk (ByteReader& reader, Container container, const ChunkHeader& header, juce::uint64 bodyStart, juce::uint64 bodyBytes,
                      ChunkLayout& layout, std::optional<juce::uint32>& channels)
{
    unsigned char body[32] {};

    if (isChunk (container, header, "fmt ") && bodyBytes >= 16 && reader.read (bodyStart, body, 16))
    {
        const auto half = [container] (const unsigned char* p) { return container == Container::rifx ? big16 (p) : little16 (p); };
        channels = half (body + 2);
        layout.blockBytes = std::max ((juce::uint64) 1, (juce::uint64) half (body + 12));
    }
    else if (isChunk (container, header, "ds64") && container == Container::rf64 && bodyBytes >= 16)
    {
        layout.rf64SizesAt = bodyStart;
    }
    else if (isChunk (container, header, "COMM") && bodyBytes >= 18 && reader.read (bodyStart, body, (size_t) std::min ((juce::uint64) 22, bodyBytes)))
    {
        channels = big16 (body);
        layout.aiffFrames = big32 (body + 2);
        layout.blockBytes = aiffBlockBytes (big16 (body), big16 (body + 6), bodyBytes >= 22 ? body + 18 : nullptr);
    }
    else if (isChunk (container, header, "pakt") && bodyBytes >= 24 && reader.read (bodyStart, body, 16))
    {
        layout.cafValidFrames = (juce::int64) std::min (big64 (body + 8), (juce::uint64) std::numeric_limits<juce::int64>::max());
    }
    else if (isChunk (container, header, "desc") && bodyBytes >= 32 && reader.read (bodyStart, body, 32))
    {
        layout.blockBytes = std::max ((juce::uint64) 1, (juce::uint64) big32 (body + 16));
        channels = big32 (body + 24);
    }
}

struct AudioChunkFound
{
    std::optional<ChunkLayout> layout;
    std::optional<juce::String> endsInHeader;
};

// The audio chunk's own lead-in (AIFF's offset and block size, CAF's edit count) and the length
// it declares, in bytes of audio from its first sample.
AudioChunkFound readAudioChunk (ByteReader& reader, Container container, const ChunkRules& rules, const ChunkHeader& header,
                                juce::uint64 offset, ChunkLayout layout)
{
    const auto bodyStart = offset + rules.chunkHeaderBytes;
    const auto endsInAudioHeader = "it ends after " + bytesText (reader.size()) + ", inside the header of its audio chunk";
    juce::uint64 lead = 0;

    if (container == Container::aiff)
    {
        unsigned char offsetField[4];

        if (! reader.read (bodyStart, offsetField, 4) || bodyStart + 8 > reader.size())
            return { std::nullopt, endsInAudioHeader };

        lead = 8 + (juce::uint64) big32 (offsetField);
    }
    else if (container == Container::caf)
    {
        lead = 4;
    }

    // CAF's edit count is part of the chunk's header; AIFF's offset may skip bytes before the audio.
    if (lead > reader.size() - std::min (reader.size(), bodyStart))
        return { std::nullopt, container == Container::caf ? endsInAudioHeader : "it ends after " + bytesText (reader.size()) + ", before its audio starts" };

    layout.audioChunkAt = offset;
    layout.audioStart = bodyStart + lead;
    layout.declaredInThirtyTwoBits = ! rules.sizeInEightBytes;

    const auto chunkBody = rules.sizeCountsHeader ? header.size - std::min (header.size, rules.chunkHeaderBytes) : header.size;

    if (container == Container::rf64 && layout.rf64SizesAt.has_value())
    {
        unsigned char sizes[16];

        if (! reader.read (*layout.rf64SizesAt, sizes, sizeof (sizes)))
            return {};

        const auto dataSize = little64 (sizes + 8);
        layout.declaredInThirtyTwoBits = false;

        if (dataSize != ~(juce::uint64) 0)
            layout.declaredBytes = dataSize;
    }
    else if (! header.sizeIsAllOnes)
    {
        layout.declaredBytes = chunkBody - std::min (chunkBody, lead);
    }

    return { layout, std::nullopt };
}

// Walks a chunked container from its header to its audio chunk.
AudioLayout walkChunks (ByteReader& reader, AudioLayout layout)
{
    const auto rules = rulesFor (layout.container);
    ChunkLayout chunks;
    chunks.fileHeaderBytes = rules.fileHeaderBytes;
    chunks.chunkHeaderBytes = rules.chunkHeaderBytes;
    chunks.alignment = rules.alignment;
    auto offset = rules.fileHeaderBytes;
    const auto fileSize = reader.size();
    std::set<std::string> neededSeen;

    if (fileSize < rules.fileHeaderBytes)
    {
        layout.endsInHeader = "it ends after " + bytesText (fileSize) + ", inside its header";
        return layout;
    }

    for (int walked = 0; walked < mostChunksWalked; ++walked)
    {
        const auto header = readChunkHeader (reader, rules, offset);

        if (! header.has_value())
        {
            layout.endsInHeader = "it ends after " + bytesText (fileSize) + (offset == fileSize ? juce::String (", before its audio") : ", inside a chunk's header, before its audio");
            return layout;
        }

        // Bytes that name no chunk: the decoder, which resynchronises, reads the file as it is.
        if (layout.container != Container::wave64 && ! printableName (header->id))
            return layout;

        if (isChunk (layout.container, *header, audioChunkName (layout.container)))
        {
            const auto found = readAudioChunk (reader, layout.container, rules, *header, offset, chunks);
            layout.endsInHeader = found.endsInHeader;
            layout.chunks = found.layout;
            return layout;
        }

        if (rules.sizeCountsHeader && header->size < rules.chunkHeaderBytes)
            return layout;

        const auto bodyStart = offset + rules.chunkHeaderBytes;
        const auto bodyBytes = rules.sizeCountsHeader ? header->size - rules.chunkHeaderBytes : header->size;

        if (bodyBytes > fileSize - bodyStart)
        {
            const auto name = layout.container == Container::wave64 ? juce::String ("a chunk") : "its " + chunkName (header->id) + " chunk";
            layout.endsInHeader = name + " runs past the end of the file (" + bytesText (fileSize) + "), before its audio";
            return layout;
        }

        // The decoder reads the first chunk of each kind it needs, and takes no other.
        const auto needed = isNeeded (layout.container, *header) && neededSeen.insert (std::string (reinterpret_cast<const char*> (header->id), 4)).second;

        if (needed)
            readNeededChunk (reader, layout.container, *header, bodyStart, bodyBytes, chunks, layout.channels);

        const auto padding = (rules.alignment - bodyBytes % rules.alignment) % rules.alignment;
        const auto next = std::min (fileSize, bodyStart + bodyBytes + padding);

        if (needed)
            chunks.needed.push_back ({ offset, next - offset });

        offset = next;
    }

    return layout;
}

//==============================================================================
// FLAC: "fLaC", then metadata blocks, the last one flagged; frames of audio follow them.
AudioLayout walkFlac (ByteReader& reader, AudioLayout layout)
{
    const auto fileSize = reader.size();
    const auto endsInside = [&] { return "it ends after " + bytesText (fileSize) + ", inside its header, before its audio"; };
    juce::uint64 offset = 4, totalFrames = 0;

    for (int block = 0; block < mostFlacBlocksWalked; ++block)
    {
        unsigned char header[4];

        if (! reader.read (offset, header, sizeof (header)))
        {
            layout.endsInHeader = endsInside();
            return layout;
        }

        const auto bodyBytes = (juce::uint64) (header[1] << 16 | header[2] << 8 | header[3]);

        if (bodyBytes > fileSize - (offset + 4))
        {
            layout.endsInHeader = endsInside();
            return layout;
        }

        unsigned char streamInfo[18];

        if (block == 0 && (header[0] & 0x7f) == 0 && bodyBytes >= 18 && reader.read (offset + 4, streamInfo, sizeof (streamInfo)))
            totalFrames = (juce::uint64) (streamInfo[13] & 0x0f) << 32 | big32 (streamInfo + 14);

        offset += 4 + bodyBytes;

        if ((header[0] & 0x80) != 0)
            break;
    }

    // A stream that declares frames and holds none was cut right after its header.
    if (offset == fileSize && totalFrames > 0)
        layout.endsInHeader = "it ends after " + bytesText (fileSize) + ", right after its header, before any of its audio";

    return layout;
}

//==============================================================================
// Ogg's page checksum, CRC-32 with the polynomial 0x04c11db7, not reflected, starting from 0:
// `crc` carried on over `bytes`.
juce::uint32 oggChecksum (juce::uint32 crc, const unsigned char* bytes, size_t length)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> entries {};

        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto value = i << 24;

            for (int bit = 0; bit < 8; ++bit)
                value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04c11db7u : value << 1;

            entries[i] = value;
        }

        return entries;
    }();

    for (size_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xff];

    return crc;
}

struct OggPage
{
    juce::uint64 bytes = 0; // header, segment table and body
    unsigned char flags = 0;
    juce::uint32 serial = 0;
    int packetsEnded = 0;   // packets whose last segment is on this page
};

// The page at `offset` if it is all in the file (its checksum is checked where asked).
std::optional<OggPage> readOggPage (ByteReader& reader, juce::uint64 offset, bool checkSum)
{
    unsigned char header[27 + 255];

    if (! reader.read (offset, header, 27) || std::memcmp (header, "OggS", 4) != 0 || header[4] != 0)
        return std::nullopt;

    const auto segments = (size_t) header[26];

    if (! reader.read (offset + 27, header + 27, segments))
        return std::nullopt;

    OggPage page;
    page.flags = header[5];
    page.serial = little32 (header + 14);
    juce::uint64 body = 0;

    for (size_t i = 0; i < segments; ++i)
    {
        body += header[27 + i];
        page.packetsEnded += header[27 + i] < 255 ? 1 : 0;
    }

    page.bytes = 27 + segments + body;

    if (page.bytes > reader.size() - offset)
        return std::nullopt;

    if (checkSum)
    {
        std::vector<unsigned char> whole ((size_t) page.bytes);

        if (! reader.read (offset, whole.data(), whole.size()))
            return std::nullopt;

        // The checksum is taken with its own field as zeros.
        static const unsigned char zeros[4] {};
        auto sum = oggChecksum (0, whole.data(), 22);
        sum = oggChecksum (sum, zeros, sizeof (zeros));

        if (oggChecksum (sum, whole.data() + 26, whole.size() - 26) != little32 (header + 22))
            return std::nullopt;
    }

    return page;
}

// The codec of the stream, from its first packet, and how many header packets it starts with.
std::pair<juce::String, int> oggCodec (ByteReader& reader)
{
    unsigned char header[27 + 255];
    unsigned char first[8] {};

    if (reader.read (0, header, 27) && reader.read (27, header + 27, header[26]))
        reader.read (27 + (juce::uint64) header[26], first, std::min ((juce::uint64) 8, reader.size() - std::min (reader.size(), (juce::uint64) 27 + header[26])));

    if (std::memcmp (first, "\x01vorbis", 7) == 0)
        return { "Ogg Vorbis", 3 };
    if (std::memcmp (first, "OpusHead", 8) == 0)
        return { "Ogg Opus", 2 };
    if (std::memcmp (first, "\x7f" "FLAC", 5) == 0)
        return { "Ogg FLAC", 1 };

    return { "Ogg", 1 };
}

// Ogg: whether the codec's headers and a first page of audio are whole, walking from the start,
// and where the last whole page ends, looking back from the end: a page is whole only with all
// its bytes, which its checksum proves.
AudioLayout walkOgg (ByteReader& reader, AudioLayout layout)
{
    const auto fileSize = reader.size();
    const auto [name, headerPackets] = oggCodec (reader);
    layout.name = name;
    OggLayout ogg;
    ogg.headersComplete = false;
    ogg.hasAudioPage = false;

    std::optional<juce::uint32> serial;
    juce::uint64 offset = 0;
    int packets = 0, walked = 0;

    for (; walked < mostOggPagesWalked && ! ogg.hasAudioPage; ++walked)
    {
        const auto page = readOggPage (reader, offset, false);

        if (! page.has_value())
            break;

        if (! serial.has_value())
            serial = page->serial;

        if (page->serial == *serial)
        {
            ogg.hasAudioPage = packets >= headerPackets;
            packets += page->packetsEnded;
            ogg.headersComplete = packets >= headerPackets;
        }

        offset += page->bytes;
    }

    // A walk that stopped at its limit knows nothing of what follows.
    if (walked == mostOggPagesWalked)
        ogg.headersComplete = ogg.hasAudioPage = true;

    // The last whole page begins within the largest page's length of the end of the last byte
    // that could belong to one.
    const auto from = fileSize > 2 * largestOggPage ? fileSize - 2 * largestOggPage : 0;
    std::vector<unsigned char> tail ((size_t) (fileSize - from));

    if (! tail.empty() && ! reader.read (from, tail.data(), tail.size()))
        return layout;

    // Pages follow one another, so the search goes on after each whole one; a run of false starts
    // (bytes that only look like a page) ends it, each costing a checksum over up to 64 KiB.
    for (size_t at = 0, falseStarts = 0; at + 4 <= tail.size() && falseStarts < mostFalseOggPages; ++at)
    {
        if (std::memcmp (tail.data() + at, "OggS", 4) != 0)
            continue;

        if (const auto page = readOggPage (reader, from + at, true))
        {
            ogg.completeBytes = from + at + page->bytes;
            ogg.endOfStream = (page->flags & 4) != 0;
            at += (size_t) page->bytes - 1;
        }
        else
        {
            ++falseStarts;
        }
    }

    // No whole page near the end of a long file: whatever it is, the decoder reads it as it is.
    if (ogg.completeBytes == 0 && from > 0)
    {
        ogg.completeBytes = fileSize;
        ogg.endOfStream = true;
    }

    // What follows the last whole page is part of a page when it starts as one does; other bytes
    // there are junk the decoder skips.
    const auto rest = (size_t) std::min ((juce::uint64) 4, fileSize - ogg.completeBytes);
    unsigned char next[4] {};
    ogg.endsInsidePage = rest > 0 && reader.read (ogg.completeBytes, next, rest) && std::memcmp (next, "OggS", rest) == 0;
    layout.ogg = ogg;
    return layout;
}
} // namespace

juce::String bytesText (juce::uint64 bytes)
{
    return juce::String (bytes) + (bytes == 1 ? " byte" : " bytes");
}

AudioLayout readAudioLayout (int descriptor, juce::uint64 fileSize)
{
    ByteReader reader (descriptor, fileSize);
    unsigned char head[12] {};
    const auto available = (size_t) std::min ((juce::uint64) sizeof (head), fileSize);
    AudioLayout layout;
    layout.fileSize = fileSize;

    if (! reader.read (0, head, available))
        return layout;

    layout.container = sniff (head, available);
    layout.name = containerName (layout.container, head, available);

    if (layout.container == Container::unknown)
        return layout;

    if (isChunked (layout.container))
        return walkChunks (reader, layout);

    if (layout.container == Container::flac)
        return walkFlac (reader, layout);

    return walkOgg (reader, layout);
}

namespace
{
// Whether the bytes from `offset` to the end of the file are chunks; a chunk cut off at the end
// still is one.
bool holdsOnlyChunks (ByteReader& reader, Container container, juce::uint64 offset)
{
    const auto rules = rulesFor (container);
    const auto fileSize = reader.size();

    for (int walked = 0; walked < mostChunksAfterAudio; ++walked)
    {
        // Fewer bytes than a chunk's header hold nothing: a missing pad byte, a stray zero.
        if (offset >= fileSize || fileSize - offset < rules.chunkHeaderBytes)
            return true;

        const auto header = readChunkHeader (reader, rules, offset);

        if (! header.has_value())
            return true;

        // An ID3 version 1 tag, which some tools append to any file.
        if (fileSize - offset == 128 && std::memcmp (header->id, "TAG", 3) == 0)
            return true;

        if (! (container == Container::wave64 ? isWave64Name (header->id) : printableName (header->id))
            || (rules.sizeCountsHeader && header->size < rules.chunkHeaderBytes))
            return false;

        const auto bodyBytes = rules.sizeCountsHeader ? header->size - rules.chunkHeaderBytes : header->size;

        // A chunk that runs past the end is a chunk cut short, not audio.
        if (bodyBytes > fileSize - offset - rules.chunkHeaderBytes)
            return true;

        offset += rules.chunkHeaderBytes + bodyBytes + (rules.alignment - bodyBytes % rules.alignment) % rules.alignment;
    }

    return true;
}
} // namespace

bool endsWithChunks (int descriptor, const AudioLayout& layout, juce::uint64 audioBytes)
{
    if (! layout.chunks.has_value())
        return true;

    ByteReader reader (descriptor, layout.fileSize);
    const auto& chunks = *layout.chunks;
    const auto end = chunks.audioStart + audioBytes;
    const auto body = end - (chunks.audioChunkAt + chunks.chunkHeaderBytes);
    const auto padding = (chunks.alignment - body % chunks.alignment) % chunks.alignment;

    // Some writers leave out the pad byte after an odd size.
    return holdsOnlyChunks (reader, layout.container, end + padding) || (padding > 0 && holdsOnlyChunks (reader, layout.container, end));
}
} // namespace kestrune::host
