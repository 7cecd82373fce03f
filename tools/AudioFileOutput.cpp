#include "AudioFileOutput.h"
#include "MessageText.h"
#include "NameMatch.h"
#include "SystemReason.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace kestrune::host
{
namespace
{
constexpr int framesPerWrite = 4096;
constexpr int temporaryNameAttempts = 100;
const char* const temporaryNamePrefix = ".kestrune-render-";

// The system's words, and for a write past the file-size limit the limit itself.
juce::String writeFailure (int error)
{
    const auto reason = systemReason (error);
    struct rlimit limit {};

    if (error == EFBIG && getrlimit (RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return reason + " (the file-size limit, ulimit -f, is " + juce::String ((juce::uint64) limit.rlim_cur) + " bytes)";

    return reason;
}

// Why the complete file could not take OUT's place: for a folder removed while the render ran
// (which takes no new name), that, else the system's words.
juce::String placementFailure (int folder, int error, const juce::String& otherwise)
{
    struct stat info {};

    if (error == ENOENT && fstat (folder, &info) == 0 && info.st_nlink == 0)
        return "its folder was removed while the render ran";

    return otherwise;
}

// A file in the folder that has no name (O_TMPFILE), so that however the process ends, a kill
// included, it leaves nothing behind; once complete, /proc/self/fd/N links it into place.
// -1 where the file system or the kernel has no such files, or /proc does not lead to it.
int openUnnamed (int folder, char (&procPath)[32])
{
    const auto descriptor = createUnnamedPrivateFile (folder);

    if (descriptor < 0)
        return -1;

    std::snprintf (procPath, sizeof (procPath), "/proc/self/fd/%d", descriptor);
    struct stat viaProc {}, direct {};

    if (stat (procPath, &viaProc) == 0 && fstat (descriptor, &direct) == 0 && viaProc.st_dev == direct.st_dev
        && viaProc.st_ino == direct.st_ino)
        return descriptor;

    ::close (descriptor);
    return -1;
}

// linkat never replaces a file, so the complete file first gets a fresh temporary name beside
// OUT. Returns 0, or the reason it failed; the name is left in `name`.
int linkUnderTemporaryName (const char* procPath, int folder, std::string& name)
{
    juce::Random random;

    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt)
    {
        name = temporaryName (temporaryNamePrefix, random);

        if (linkat (AT_FDCWD, procPath, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;

        if (errno != EEXIST)
            return errno;
    }

    return EEXIST;
}

juce::String framesAsTime (juce::int64 frames, int sampleRate)
{
    const auto seconds = (juce::int64) ((double) frames / std::max (1, sampleRate));
    const auto hours = seconds / 3600, minutes = seconds / 60 % 60;
    return (hours > 0 ? juce::String (hours) + " h " : juce::String()) + (hours > 0 || minutes > 0 ? juce::String (minutes) + " min " : juce::String())
           + juce::String (seconds % 60) + " s";
}
} // namespace

//==============================================================================
// libsndfile writes through these callbacks, so that every write, seek and the header rewrite
// at the close are checked here and the first failure's reason is kept.
struct AudioFileOutput::Stream
{
    int folder = -1; // OUT's folder, as it was opened
    int descriptor = -1;
    SNDFILE* file = nullptr;
    int firstError = 0;
    bool unnamed = false;
    char procPath[32] {};
    // Our named file in the folder while one exists: the fallback's temporary file, or for a
    // moment the complete file linked into the folder.
    std::string namedFile;
    // OUT's name in the folder, and the placeholder that holds it while OUT is new.
    std::string name;
    std::optional<struct stat> placeholder;

    ~Stream()
    {
        if (folder >= 0)
            ::close (folder);
    }

    static Stream& of (void* user) { return *static_cast<Stream*> (user); }

    static sf_count_t length (void* user)
    {
        struct stat info {};
        return fstat (of (user).descriptor, &info) == 0 ? (sf_count_t) info.st_size : -1;
    }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        const auto position = lseek (of (user).descriptor, (off_t) offset, whence);

        if (position < 0)
            of (user).fail (errno);

        return (sf_count_t) position;
    }

    static sf_count_t read (void* destination, sf_count_t bytes, void* user)
    {
        for (;;)
        {
            const auto got = ::read (of (user).descriptor, destination, (size_t) bytes);

            if (got >= 0 || errno != EINTR)
                return got < 0 ? 0 : (sf_count_t) got;
        }
    }

    static sf_count_t write (const void* source, sf_count_t bytes, void* user)
    {
        auto& self = of (user);
        auto* cursor = static_cast<const char*> (source);
        sf_count_t done = 0;

        while (done < bytes)
        {
            const auto put = ::write (self.descriptor, cursor + done, (size_t) (bytes - done));

            if (put < 0 && errno == EINTR)
                continue;

            if (put <= 0)
            {
                self.fail (put < 0 ? errno : ENOSPC);
                break;
            }

            done += put;
        }

        return done;
    }

    static sf_count_t tell (void* user)
    {
        return (sf_count_t) lseek (of (user).descriptor, 0, SEEK_CUR);
    }

    void fail (int error)
    {
        if (firstError == 0)
            firstError = error;
    }

    // Completes the file on disk; true only if all of it is there. The descriptor stays open: an
    // unnamed file is linked into place through it.
    bool finish()
    {
        auto complete = true;

        if (file != nullptr)
        {
            complete = sf_close (file) == 0;
            file = nullptr;
        }

        if (descriptor >= 0 && fsync (descriptor) != 0)
        {
            fail (errno);
            complete = false;
        }

        return complete && firstError == 0;
    }

    bool closeDescriptor()
    {
        if (descriptor < 0)
            return true;

        const auto closed = ::close (descriptor) == 0;

        if (! closed)
            fail (errno);

        descriptor = -1;
        return closed;
    }

    void nameFile (const std::string& temporary, SignalCleanup::Change& change)
    {
        namedFile = temporary;
        change.fileNamed (folder, temporary.c_str());
    }

    void removeNamedFile (SignalCleanup::Change& change)
    {
        if (namedFile.empty())
            return;

        unlinkat (folder, namedFile.c_str(), 0);
        change.fileGone();
        namedFile.clear();
    }

    void removePlaceholder (SignalCleanup::Change& change)
    {
        if (! placeholder.has_value())
            return;

        kestrune::host::removePlaceholder (folder, name, *placeholder);
        change.placeholderGone();
        placeholder.reset();
    }
};

//==============================================================================
juce::String outputFormatsText()
{
    return ".wav (the default), .wave, .flac, .aif or .aiff";
}

// What each container holds: libsndfile takes at most 1024 channels, and FLAC 8 at up to
// 655350 Hz with a 36-bit count of frames. A WAV file holds a 32-bit byte rate, and its RF64 form
// 64-bit sizes; an AIFF file's sizes are 32-bit, its header included (of which 1 KB is kept).
constexpr int libsndfileChannels = 1024;
constexpr int flacChannels = 8;
constexpr int flacHighestSampleRate = 655350;
constexpr juce::int64 flacMostFrames = ((juce::int64) 1 << 36) - 1;
constexpr juce::int64 aiffMostDataBytes = 0xFFFFFFFFll - 1024;
constexpr juce::int64 rf64MostDataBytes = std::numeric_limits<juce::int64>::max();

std::optional<OutputFormat> outputFormatFor (const juce::File& target, int requestedBits, juce::String& error)
{
    OutputTarget checked;
    checked.typed = checked.path = target.getFullPathName().toStdString();
    checked.name = target.getFileName().toStdString();
    return outputFormatFor (checked, requestedBits, error);
}

namespace
{
// Why OUT's extension names no format written: a plain one in capitals ("not MP3 files"), any other
// in its shown form, and one that looks like a format's extension with how they differ.
juce::String unknownExtension (const std::string& fileName)
{
    const auto extension = extensionAsGiven (fileName);
    const auto isPlain = extension.size() > 1 && std::all_of (extension.begin() + 1, extension.end(), [] (char c)
                                                               { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    const auto shown = isPlain ? juce::String (extension.substr (1)).toUpperCase() : shownBytes (extension);
    const auto lookAlike = extensionLookAlike (fileName, { ".wav", ".wave", ".flac", ".aif", ".aiff" });
    return "render writes " + outputFormatsText() + ", not " + shown + " files" + (lookAlike.isNotEmpty() ? "; " + lookAlike : juce::String());
}
} // namespace

std::optional<OutputFormat> outputFormatFor (const OutputTarget& target, int requestedBits, juce::String& error)
{
    const auto& fileName = target.name;
    const auto extension = juce::String::fromUTF8 (extensionOf (fileName).c_str());
    const auto pcm = [] (int bits) { return bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24; };
    const auto sampleFormat = [&pcm] (int bits) { return bits == 32 ? SF_FORMAT_FLOAT : pcm (bits); };
    const auto bitsText = [] (int bits, const char* container)
    { return (bits == 32 ? juce::String ("32-bit float") : juce::String (bits) + "-bit") + container; };

    if (extension.isEmpty() || extension == ".wav" || extension == ".wave")
    {
        const auto bits = requestedBits == 0 ? 32 : requestedBits;
        // Written as RF64 that turns into a plain WAV on closing unless it passed 4 GB.
        return OutputFormat { SF_FORMAT_RF64 | sampleFormat (bits), bits, bits == 32, "WAV", bitsText (bits, ""),
                              std::numeric_limits<int>::max(), libsndfileChannels, rf64MostDataBytes };
    }

    if (extension == ".aif" || extension == ".aiff")
    {
        const auto bits = requestedBits == 0 ? 24 : requestedBits;
        return OutputFormat { SF_FORMAT_AIFF | sampleFormat (bits), bits, bits == 32, "AIFF", bitsText (bits, " AIFF"),
                              std::numeric_limits<int>::max(), libsndfileChannels, aiffMostDataBytes };
    }

    if (extension == ".flac")
    {
        if (requestedBits == 32)
        {
            error = "FLAC holds 16 or 24-bit samples; use --bits 16 or 24 with " + target.shown();
            return std::nullopt;
        }

        const auto bits = requestedBits == 0 ? 24 : requestedBits;
        return OutputFormat { SF_FORMAT_FLAC | pcm (bits), bits, false, "FLAC", bitsText (bits, " FLAC"), flacHighestSampleRate,
                              flacChannels, std::numeric_limits<juce::int64>::max() };
    }

    error = target.refusal (unknownExtension (fileName));
    return std::nullopt;
}

juce::int64 mostFrames (const OutputFormat& format, int channels)
{
    const auto frameBytes = (juce::int64) std::max (1, channels) * (format.bits / 8);
    const auto frames = format.mostDataBytes / frameBytes;
    return (format.libsndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? std::min (frames, flacMostFrames) : frames;
}

std::optional<juce::String> whyFormatCannotHold (const OutputFormat& format, int sampleRate, int channels, juce::int64 frames)
{
    const auto frameBytes = (juce::int64) std::max (1, channels) * (format.bits / 8);

    if (channels > format.mostChannels)
        return format.container + " holds at most " + juce::String (format.mostChannels) + " channels; the render has "
               + juce::String (channels);

    // A WAV file keeps its rate in bytes per second in 32 bits too.
    const auto highestRate = format.container == "WAV" ? (juce::int64) std::min ((juce::int64) format.highestSampleRate, 0xFFFFFFFFll / frameBytes)
                                                       : (juce::int64) format.highestSampleRate;

    if (sampleRate > highestRate)
        return format.container + " holds sample rates of at most " + juce::String (highestRate)
               + " Hz; the render is at " + juce::String (sampleRate) + " Hz";

    const auto most = mostFrames (format, channels);

    if (frames > most)
        return "a " + format.description + " file holds at most " + juce::String (most) + " frames of "
               + (channels == 1 ? juce::String ("mono") : channels == 2 ? juce::String ("stereo") : juce::String (channels) + " channels")
               + " (" + framesAsTime (most, sampleRate) + " at " + juce::String (sampleRate) + " Hz); the render is "
               + juce::String (frames) + " frames long";

    return std::nullopt;
}

std::unique_ptr<AudioFileOutput> AudioFileOutput::create (const juce::File& target, const OutputFormat& format, int channels,
                                                          int sampleRate, juce::String& error)
{
    if (const auto reason = whyFormatCannotHold (format, sampleRate, channels, 0))
    {
        error = "cannot write " + shownPath (target.getFullPathName().toStdString()) + ": " + *reason;
        return nullptr;
    }

    const auto checked = checkedOutputTarget (target.getFullPathName().toStdString(), error);
    return checked.has_value() ? create (*checked, format, channels, sampleRate, error) : nullptr;
}

std::unique_ptr<AudioFileOutput> AudioFileOutput::create (const OutputTarget& target, const OutputFormat& format, int channels,
                                                          int sampleRate, juce::String& error)
{
    if (const auto reason = whyFormatCannotHold (format, sampleRate, channels, 0))
    {
        error = target.refusal (*reason);
        return nullptr;
    }

    auto output = reserve (target, error);
    return output != nullptr && output->start (format, channels, sampleRate, 0, error) ? std::move (output) : nullptr;
}

std::unique_ptr<AudioFileOutput> AudioFileOutput::reserve (const OutputTarget& target, juce::String& error)
{
    std::unique_ptr<AudioFileOutput> output (new AudioFileOutput());
    output->target = target;
    output->signals = std::make_unique<SignalCleanup> (target.named(), target.existing.has_value());
    output->stream = std::make_unique<Stream>();
    auto& stream = *output->stream;
    stream.name = target.name;

    // The folder the target was checked in, wherever it is by now.
    stream.folder = fcntl (target.folderDescriptor(), F_DUPFD_CLOEXEC, 0);

    if (stream.folder < 0)
    {
        error = target.refusal (writeFailure (errno));
        return nullptr;
    }

    if (target.existing.has_value())
        return output;

    {
        SignalCleanup::Change change;
        struct stat made {};
        const auto failure = makePlaceholder (stream.folder, target.name, made);

        if (const auto reason = whyNoNewFileThere (target, failure))
        {
            error = target.refusal (*reason);
            return nullptr;
        }

        stream.placeholder = made;
        change.placeholderMade (stream.folder, target.name.c_str(), made);
    }

    // Made where the path was found to lead; the kernel's own walk, with its protections, must
    // lead there too (a link to a missing file is followed only where the kernel follows it).
    if (const auto reason = whyPathDoesNotLeadTo (target, *stream.placeholder))
    {
        error = target.refusal (*reason);
        output->discard();
        return nullptr;
    }

    return output;
}

bool AudioFileOutput::start (const OutputFormat& formatToWrite, int channelCount, int rate, juce::int64 expectedFrames, juce::String& error)
{
    format = formatToWrite;
    channels = channelCount;
    sampleRate = rate;
    framesExpected = expectedFrames;
    clipsToRange = ! format.floatingPoint;
    interleaved.resize ((size_t) framesPerWrite * (size_t) channels);
    auto& file = *stream;

    file.descriptor = openUnnamed (file.folder, file.procPath);
    file.unnamed = file.descriptor >= 0;

    if (! file.unnamed && ! openNamed (error))
    {
        discard();
        return false;
    }

    SF_VIRTUAL_IO io { &Stream::length, &Stream::seek, &Stream::read, &Stream::write, &Stream::tell };
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format.libsndfileFormat;
    file.file = sf_open_virtual (&io, SFM_WRITE, &info, &file);

    if (file.file == nullptr)
    {
        error = target.refusal (file.firstError != 0 ? failureReason (file.firstError) : juce::String::fromUTF8 (sf_strerror (nullptr)));
        discard();
        return false;
    }

    if ((format.libsndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command (file.file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    // Beyond full scale an integer sample is pinned to the largest value instead of wrapping.
    sf_command (file.file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

// Where the file system has no unnamed files: a named temporary file beside OUT, private, which
// the signal handler removes.
bool AudioFileOutput::openNamed (juce::String& error)
{
    SignalCleanup::Change change;
    std::string name;
    stream->descriptor = createPrivateFile (stream->folder, temporaryNamePrefix, name);

    if (stream->descriptor >= 0)
    {
        stream->nameFile (name, change);
        return true;
    }

    error = target.refusal (writeFailure (errno));
    return false;
}

AudioFileOutput::~AudioFileOutput()
{
    discard();
}

void AudioFileOutput::discard()
{
    if (stream != nullptr)
    {
        stream->finish();
        stream->closeDescriptor();
        SignalCleanup::Change change;
        stream->removeNamedFile (change);
        stream->removePlaceholder (change);
    }

    stream.reset();
    signals.reset();
}

// The system's words, and where the file system is full, what the room is needed for: an older
// OUT stays until the new file is complete, so both must fit at once.
juce::String AudioFileOutput::failureReason (int error) const
{
    const auto reason = writeFailure (error);

    if ((error != ENOSPC && error != EDQUOT) || stream == nullptr)
        return reason;

    const auto older = target.existing.has_value() ? juce::String ("; the older file is kept until the new one is complete, so both must ")
                                                        + (error == ENOSPC ? "fit" : "fit in the quota")
                                                  : juce::String();
    const auto frameBytes = (juce::int64) channels * (format.bits / 8);
    const auto needed = framesExpected * frameBytes;

    if (needed <= 0)
        return reason + older;

    const auto isFlac = (format.libsndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    const auto takes = "the new file takes " + juce::String (isFlac ? "up to " : "about ") + juce::File::descriptionOfSizeInBytes (needed);
    struct stat written {};
    struct statvfs volume {};

    if (error != ENOSPC || fstatvfs (stream->folder, &volume) != 0)
        return reason + older + "; " + takes;

    // Root may use the blocks kept back for it.
    const auto freeBlocks = geteuid() == 0 ? volume.f_bfree : volume.f_bavail;
    const auto room = (juce::int64) freeBlocks * (juce::int64) volume.f_frsize
                      + (stream->descriptor >= 0 && fstat (stream->descriptor, &written) == 0 ? (juce::int64) written.st_blocks * 512 : 0);
    const auto more = needed - room;
    return reason + older + "; " + takes + ", and " + juce::File::descriptionOfSizeInBytes (std::max ((juce::int64) 0, room))
           + " were free for it" + (more > 0 ? " (" + juce::File::descriptionOfSizeInBytes (more) + " more are needed)" : juce::String());
}

bool AudioFileOutput::write (const juce::AudioBuffer<float>& source, int startSample, int frames)
{
    if (failed || stream == nullptr)
        return false;

    // Checked before the render starts against what the input promises; an input that holds more
    // stops here, before the header would have to say more than it can.
    if (const auto reason = whyFormatCannotHold (format, sampleRate, channels, framesWritten + frames))
    {
        beyondFormat = *reason;
        failed = true;
        return false;
    }

    for (int done = 0; done < frames;)
    {
        const auto count = std::min (framesPerWrite, frames - done);

        for (int channel = 0; channel < channels; ++channel)
        {
            const auto* from = source.getReadPointer (channel, startSample + done);

            for (int i = 0; i < count; ++i)
            {
                auto sample = from[i];

                if (clipsToRange && ! (sample >= -1.0f && sample <= 1.0f))
                {
                    ++clippedSamples;
                    sample = std::isnan (sample) ? 0.0f : juce::jlimit (-1.0f, 1.0f, sample);
                }

                interleaved[(size_t) i * (size_t) channels + (size_t) channel] = sample;
            }
        }

        if (sf_writef_float (stream->file, interleaved.data(), count) != count || stream->firstError != 0)
        {
            failed = true;
            return false;
        }

        done += count;
        framesWritten += count;
    }

    return true;
}

juce::String AudioFileOutput::getError() const
{
    const auto reason = beyondFormat.isNotEmpty() ? beyondFormat
                        : stream != nullptr && stream->firstError != 0 ? failureReason (stream->firstError)
                        : stream != nullptr && stream->file != nullptr ? juce::String::fromUTF8 (sf_strerror (stream->file))
                                                                       : juce::String ("the file could not be completed");
    return target.refusal (reason);
}

bool AudioFileOutput::commit (juce::String& error)
{
    if (stream == nullptr || stream->file == nullptr)
    {
        error = target.refusal ("the file could not be completed");
        return false;
    }

    if (failed || ! stream->finish())
    {
        error = getError();
        discard();
        return false;
    }

    const auto placement = stream->unnamed ? linkIntoPlace() : renameIntoPlace();

    if (! placement.succeeded())
    {
        error = target.refusal (placement.refusal.isNotEmpty() ? placement.refusal
                                                              : placementFailure (stream->folder, placement.error, failureReason (placement.error)));
        discard();
        return false;
    }

    warning = placement.warning.isNotEmpty() ? target.named() + ": " + placement.warning : juce::String();
    stream.reset();
    signals.reset();
    return true;
}

Placement AudioFileOutput::renameIntoPlace()
{
    SignalCleanup::Change change;
    return placeNamedFile (change);
}

Placement AudioFileOutput::placeNamedFile (SignalCleanup::Change& change)
{
    if (! stream->closeDescriptor())
        return { stream->firstError, {} };

    const auto placement = putInPlace (stream->folder, stream->namedFile, target.name);

    if (! placement.succeeded())
        return placement;

    // The placeholder, if there was one, went with the older name.
    stream->namedFile.clear();
    stream->placeholder.reset();
    change.outputWritten();
    return placement;
}

// The complete file has a name only from its link into the folder until it is in place, inside
// one change the signal handler waits for. linkat never replaces a file, so the file is linked
// under a temporary name first, and then takes OUT's place (or its placeholder's).
Placement AudioFileOutput::linkIntoPlace()
{
    SignalCleanup::Change change;
    std::string temporary;

    if (const auto reason = linkUnderTemporaryName (stream->procPath, stream->folder, temporary); reason != 0)
        return { reason, {} };

    stream->nameFile (temporary, change);
    return placeNamedFile (change);
}
} // namespace kestrune::host
