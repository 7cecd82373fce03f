#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <iostream>

#include "AudioFileInput.h"
#include "AudioFixtures.h"

// The render command's file reading, fed thousands of damaged files: mutations of the fixtures
// by a fixed-seed mutator, so every run reads the same files. A file is either refused with a
// message or read to its end, never yielding far more audio than its bytes can hold; under the
// sanitizers any overflow, oversized allocation or leak on the way fails the run.
namespace
{
using audiofixtures::Bytes;

constexpr int mutationsPerSeed = 300;

using audiofixtures::encoded;

std::vector<Bytes> seeds()
{
    std::vector<Bytes> all;

    for (auto& [name, bytes] : audiofixtures::damagedFiles())
        all.push_back (bytes);

    all.push_back (audiofixtures::plainWav (64, 2, 44100));
    all.push_back (audiofixtures::aiff ({}, 64, 2, 44100.0));
    all.push_back (encoded (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 600, 2));
    all.push_back (encoded (SF_FORMAT_WAV | SF_FORMAT_FLOAT, 64, 1));
    all.push_back (encoded (SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 600, 1));
    // Every other container the command reads, each through its own codec library.
    all.push_back (encoded (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 4800, 2));
    all.push_back (encoded (SF_FORMAT_OGG | SF_FORMAT_OPUS, 4800, 2, 48000));
    all.push_back (encoded (SF_FORMAT_CAF | SF_FORMAT_PCM_24, 64, 2));
    all.push_back (encoded (SF_FORMAT_W64 | SF_FORMAT_PCM_16, 64, 2));
    all.push_back (encoded (SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 64, 1));
    return all;
}

// Byte flips, length and count fields set to their extremes, cuts and repeated slices: the
// damage a disk, a download or a careless tool does to a file.
Bytes mutated (Bytes bytes, juce::Random& random)
{
    const auto edits = 1 + random.nextInt (4);

    for (int edit = 0; edit < edits && ! bytes.empty(); ++edit)
    {
        const auto at = (size_t) random.nextInt ((int) bytes.size());

        switch (random.nextInt (5))
        {
            case 0:
                bytes[at] ^= (std::uint8_t) (1 + random.nextInt (255));
                break;
            case 1:
            {
                static constexpr std::uint32_t extremes[] = { 0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x10000u };
                const auto value = extremes[random.nextInt ((int) std::size (extremes))];

                for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                    bytes[at + i] = (std::uint8_t) (random.nextBool() ? value >> (8 * i) : value >> (8 * (3 - i)));
                break;
            }
            case 2:
                bytes.resize (at);
                break;
            case 3:
            {
                const auto length = std::min (bytes.size() - at, (size_t) (1 + random.nextInt (64)));
                const Bytes slice (bytes.begin() + (std::ptrdiff_t) at, bytes.begin() + (std::ptrdiff_t) (at + length));
                bytes.insert (bytes.begin() + (std::ptrdiff_t) random.nextInt ((int) bytes.size()), slice.begin(), slice.end());
                break;
            }
            default:
                bytes[at] = (std::uint8_t) random.nextInt (256);
                break;
        }
    }

    return bytes;
}
} // namespace

TEST (RenderInputFuzz, DamagedFilesAreRefusedOrReadWithinTheirBytes)
{
    const auto folder = juce::File::createTempFile ("kestrune-render-fuzz");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("fuzz.wav");
    juce::AudioBuffer<float> block (2, 1024);
    juce::Random random (16);
    int refused = 0, read = 0;

    for (const auto& seed : seeds())
    {
        ASSERT_FALSE (seed.empty());

        for (int i = 0; i < mutationsPerSeed; ++i)
        {
            const auto bytes = i == 0 ? seed : mutated (seed, random);
            ASSERT_TRUE (audiofixtures::write (target, bytes));

            juce::String error;
            auto input = kestrune::host::AudioFileInput::open (target, error);

            if (input == nullptr)
            {
                ++refused;
                EXPECT_TRUE (error.isNotEmpty());
                EXPECT_EQ (error.indexOfChar ('\n'), -1) << error;
                continue;
            }

            ++read;
            EXPECT_GE (input->getSampleRate(), kestrune::host::AudioFileInput::lowestSampleRate);
            EXPECT_LE (input->getSampleRate(), kestrune::host::AudioFileInput::highestSampleRate);
            EXPECT_TRUE (input->getNumChannels() == 1 || input->getNumChannels() == 2);

            // No codec here turns a byte into more than a few dozen frames: a reader that pads a
            // short file out to its header's claim reads far more.
            const auto bound = 64 * (juce::int64) bytes.size() + 65536;

            while (input->getFramesRead() <= bound && input->read (block, 0, block.getNumSamples()) > 0)
            {
            }

            EXPECT_LE (input->getFramesRead(), bound) << "mutation " << i << " of a " << seed.size() << "-byte seed";
            EXPECT_GE (input->getClaimedFrames(), 0);
        }
    }

    std::cout << "fuzzed files: " << read << " read, " << refused << " refused" << std::endl;
    EXPECT_GT (read, 0);
    EXPECT_GT (refused, 0);
    folder.deleteRecursively();
}
