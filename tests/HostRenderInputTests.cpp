#include <gtest/gtest.h>

#include <sndfile.h>

#include <unistd.h>

#include <cstring>
#include <iostream>
#include <limits>
#include <set>

#include "AudioFileInput.h"
#include "AudioFixtures.h"

// The render command's reader on a file of every encoding it reads, cut short at every kind of
// place: inside the header, where the audio starts, inside the audio, inside a frame or a codec's
// block, inside an Ogg page, one byte before the end. Each cut file is either refused in one line
// that names its format and says it is cut short or damaged, or read as far as its whole frames
// (blocks, pages) go, sample for sample as the whole file reads, with a warning whose counts are
// exact. None is read short without a warning. The reader runs in the test's own process here; the
// render command's tests run the program on the cases the issue names.
namespace
{
using audiofixtures::Bytes;
using kestrune::host::AudioFileInput;

struct Encoding
{
    const char* what;
    const char* name; // as the reader names the format
    int format;
    int frames;
    int sampleRate = 48000;
};

// The bytes of a frame where every frame has as many; 0 for codecs.
size_t frameBytesOf (int format, int channels)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_16: return 2 * (size_t) channels;
        case SF_FORMAT_PCM_24: return 3 * (size_t) channels;
        case SF_FORMAT_FLOAT: return 4 * (size_t) channels;
        case SF_FORMAT_ULAW: return (size_t) channels;
        default: return 0;
    }
}

struct Decoded
{
    juce::AudioBuffer<float> samples;
    juce::String error, shortfall;
    juce::int64 frames = -1; // -1: refused
};

Decoded decode (const juce::File& file, int mostFrames)
{
    Decoded decoded;
    auto input = AudioFileInput::open (file, decoded.error);

    if (input == nullptr)
        return decoded;

    decoded.samples.setSize (input->getNumChannels(), mostFrames + 1);
    decoded.frames = input->read (decoded.samples, 0, mostFrames + 1);
    juce::AudioBuffer<float> rest (input->getNumChannels(), 1);

    while (input->read (rest, 0, 1) > 0)
        ++decoded.frames;

    decoded.shortfall = input->getShortfall ("IN");
    return decoded;
}

// Where to cut: every byte around the start of the audio and at the end, each Ogg page's edges
// and middle, and evenly spaced places over the rest.
std::set<size_t> cutsOf (const Bytes& bytes, size_t audioStart)
{
    std::set<size_t> cuts;
    const auto size = bytes.size();

    for (size_t at = 0; at < size; at += std::max ((size_t) 1, size / 60))
        cuts.insert (at);

    for (size_t at = 0; at < 48 && at < size; ++at)
        cuts.insert (at);

    for (auto at = audioStart > 12 ? audioStart - 12 : 0; audioStart > 0 && at < audioStart + 12 && at < size; ++at)
        cuts.insert (at);

    for (size_t back = 1; back <= 9 && back < size; ++back)
        cuts.insert (size - back);

    for (const auto page : audiofixtures::oggPageStarts (bytes))
    {
        const auto length = audiofixtures::oggPageSize (bytes, page);

        for (const auto at : { page, page + 1, page + 27, page + length / 2, page + length - 1 })
            if (at < size)
                cuts.insert (at);
    }

    return cuts;
}
} // namespace

TEST (RenderInput, EveryCutShortFileIsReadToItsLastWholeFrameWithAWarningOrRefusedAsCutShort)
{
    const Encoding encodings[] = {
        { "16-bit WAV", "WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2400 },
        { "float WAV", "WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1200 },
        { "IMA ADPCM WAV", "WAV", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 9600 },
        { "RF64", "RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2400 },
        { "Wave64", "Wave64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 2400 },
        { "AIFF", "AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2400 },
        { "AIFF-C mu-law", "AIFF-C", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 2400 },
        { "CAF", "CAF", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2400 },
        { "CAF ALAC", "CAF", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 16384 },
        { "FLAC", "FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16384 },
        { "Ogg Vorbis", "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000 },
        { "Ogg Opus", "Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000 },
    };

    const auto folder = juce::File::createTempFile ("kestrune-render-input");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("cut");
    int refused = 0, readShort = 0;

    for (const auto& encoding : encodings)
    {
        SCOPED_TRACE (encoding.what);
        const auto whole = audiofixtures::encoded (encoding.format, encoding.frames, 2, encoding.sampleRate);
        ASSERT_FALSE (whole.empty());
        ASSERT_TRUE (audiofixtures::write (file, whole));
        const auto reference = decode (file, encoding.frames * 2);
        ASSERT_GE (reference.frames, encoding.frames) << reference.error;
        EXPECT_EQ (reference.shortfall, "");

        const auto audioStart = audiofixtures::audioStartOf (whole, encoding.format);
        const auto frameBytes = audioStart > 0 ? frameBytesOf (encoding.format, 2) : 0;

        for (const auto cut : cutsOf (whole, audioStart))
        {
            SCOPED_TRACE ("cut after " + std::to_string (cut) + " of " + std::to_string (whole.size()) + " bytes");
            ASSERT_TRUE (audiofixtures::write (file, Bytes (whole.begin(), whole.begin() + (std::ptrdiff_t) cut)));
            const auto read = decode (file, (int) reference.frames);

            if (read.frames < 0)
            {
                ++refused;
                EXPECT_EQ (read.error.indexOfChar ('\n'), -1) << read.error;

                // Too short to hold its magic number, it is called no audio file at all; until the
                // bytes that tell AIFF-C from AIFF or the Ogg codec, by the part it holds.
                const auto named = [&] (const char* name) { return read.error.contains ("the " + juce::String (name) + " file is cut short or damaged"); };

                if (cut >= 4)
                {
                    EXPECT_TRUE (named (encoding.name) || (cut < 12 && named ("AIFF")) || (cut < 40 && named ("Ogg"))) << read.error;
                }

                continue;
            }

            // Read as far as its whole frames go, and never past what the whole file holds.
            ASSERT_LE (read.frames, reference.frames);
            const auto same = [&]
            {
                for (int channel = 0; channel < 2; ++channel)
                    if (std::memcmp (read.samples.getReadPointer (channel), reference.samples.getReadPointer (channel),
                                     sizeof (float) * (size_t) read.frames) != 0)
                        return false;
                return true;
            };
            EXPECT_TRUE (same()) << read.frames << " frames read";

            if (frameBytes > 0 && cut >= audioStart)
            {
                EXPECT_EQ (read.frames, (juce::int64) ((cut - audioStart) / frameBytes));
            }

            if (read.frames == reference.frames)
                continue;

            ++readShort;
            EXPECT_TRUE (read.shortfall.startsWith ("IN holds " + juce::String (read.frames) + (read.frames == 1 ? " frame, " : " frames, ")))
                << read.shortfall;
            EXPECT_TRUE (read.shortfall.endsWith ("(the file is cut short or damaged; rendered what it holds)")) << read.shortfall;

            if (read.shortfall.contains ("claims"))
            {
                EXPECT_TRUE (read.shortfall.contains ("claims " + juce::String (reference.frames) + " frames, ")) << read.shortfall;
            }
        }
    }

    std::cout << "cut files: " << readShort << " read short with a warning, " << refused << " refused" << std::endl;
    folder.deleteRecursively();
}

// Audio of a codec's blocks in a WAV past 4 GiB whose sizes say 0xFFFFFFFF: libsndfile 1.2.0 reads
// such audio only through a header, and counts its frames in 32 bits (it refuses an IMA ADPCM file
// of more), so the reader takes the most whole blocks it will read and keeps the rest for the
// warning. Opened from a sparse file, not read.
TEST (RenderInput, ACodecsBlocksPastWhatLibsndfileCountsAreReadUpToThere)
{
    auto header = audiofixtures::encoded (SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 4096, 2, 48000);
    const auto audioStart = audiofixtures::audioStartOf (header, SF_FORMAT_WAV);
    ASSERT_GT (audioStart, 8u);
    header.resize (audioStart);
    audiofixtures::setNumber (header, 4, 0xFFFFFFFFu, 4, false);
    audiofixtures::setNumber (header, audioStart - 4, 0xFFFFFFFFu, 4, false);

    // libsndfile's IMA ADPCM for stereo: blocks of 2048 bytes, 2041 frames each.
    constexpr juce::int64 blockBytes = 2048, framesPerBlock = 2041;
    const auto file = juce::File::createTempFile ("ima.wav");
    ASSERT_TRUE (audiofixtures::write (file, header));
    ASSERT_EQ (truncate (file.getFullPathName().toRawUTF8(), (off_t) (audioStart + ((juce::uint64) 1 << 32) + 2 * blockBytes)), 0);

    juce::String error;
    const auto input = AudioFileInput::open (file, error);
    ASSERT_NE (input, nullptr) << error;
    EXPECT_EQ (input->getExpectedFrames(), std::numeric_limits<std::int32_t>::max() / framesPerBlock * framesPerBlock);
    file.deleteFile();
}
