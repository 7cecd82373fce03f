#include "AudioFileOutput.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iterator>

namespace kestrune::host
{
namespace
{
constexpr int framesPerWrite = 4096;

juce::String systemReason (int error)
{
    return juce::String::fromUTF8 (std::strerror (error));
}

//==============================================================================
// The temporary file's path is kept where a signal handler can reach it without allocating:
// the handler removes the file with async-signal-safe calls and then lets the signal end the
// process as it would have.
// The signal may reach any of the process's threads, not only the one that makes the file, so the
// state is an atomic that every thread sees: while one thread is making the file (with these
// signals held back, so never the handler's own thread) the handler waits for it to finish.
char pathForSignals[PATH_MAX + 1] {};
enum TemporaryFileState : int { noTemporaryFile, makingTemporaryFile, temporaryFileMade };
std::atomic<int> temporaryFileState { noTemporaryFile };
static_assert (std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free state");
const int cleanedSignals[] = { SIGINT, SIGTERM, SIGHUP };
struct sigaction previousActions[3] {};

extern "C" void removeTemporaryFileAndRaise (int signalNumber)
{
    while (temporaryFileState.load() == makingTemporaryFile)
    {
    }

    if (temporaryFileState.load() == temporaryFileMade)
        unlink (pathForSignals);

    signal (signalNumber, SIG_DFL);
    raise (signalNumber);
}

class SignalsBlocked
{
public:
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset (&set);

        for (auto number : cleanedSignals)
            sigaddset (&set, number);

        pthread_sigmask (SIG_BLOCK, &set, &previous);
    }

    ~SignalsBlocked() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

void installCleanupHandlers()
{
    struct sigaction action {};
    action.sa_handler = removeTemporaryFileAndRaise;
    sigemptyset (&action.sa_mask);

    for (size_t i = 0; i < std::size (cleanedSignals); ++i)
        sigaction (cleanedSignals[i], &action, &previousActions[i]);
}

void restoreHandlers()
{
    for (size_t i = 0; i < std::size (cleanedSignals); ++i)
        sigaction (cleanedSignals[i], &previousActions[i], nullptr);
}

mode_t creationMode()
{
    const auto mask = umask (0);
    umask (mask);
    return 0666 & ~mask;
}
} // namespace

//==============================================================================
// libsndfile writes through these callbacks, so that every write, seek and the header rewrite
// at the close are checked here and the first failure's reason is kept.
struct AudioFileOutput::Stream
{
    int descriptor = -1;
    SNDFILE* file = nullptr;
    int firstError = 0;
    bool armed = false;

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

    // Closes everything; true only if the file is complete on disk.
    bool close()
    {
        auto complete = true;

        if (file != nullptr)
        {
            complete = sf_close (file) == 0 && complete;
            file = nullptr;
        }

        if (descriptor >= 0)
        {
            if (fsync (descriptor) != 0)
            {
                fail (errno);
                complete = false;
            }

            if (::close (descriptor) != 0)
            {
                fail (errno);
                complete = false;
            }

            descriptor = -1;
        }

        return complete && firstError == 0;
    }

    void removeFile()
    {
        const SignalsBlocked blocked;

        if (armed)
        {
            unlink (pathForSignals);
            temporaryFileState = noTemporaryFile;
            armed = false;
            restoreHandlers();
        }
    }

    void disarm()
    {
        const SignalsBlocked blocked;

        if (armed)
        {
            temporaryFileState = noTemporaryFile;
            armed = false;
            restoreHandlers();
        }
    }
};

//==============================================================================
juce::String outputFormatsText()
{
    return ".wav (the default), .flac, .aif or .aiff";
}

std::optional<OutputFormat> outputFormatFor (const juce::File& target, int requestedBits, juce::String& error)
{
    const auto extension = target.getFileExtension().toLowerCase();
    const auto pcm = [] (int bits) { return bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24; };

    if (extension.isEmpty() || extension == ".wav" || extension == ".wave")
    {
        const auto bits = requestedBits == 0 ? 32 : requestedBits;
        // Written as RF64 that turns into a plain WAV on closing unless it passed 4 GB.
        return OutputFormat { SF_FORMAT_RF64 | (bits == 32 ? SF_FORMAT_FLOAT : pcm (bits)), bits, bits == 32,
                              bits == 32 ? juce::String ("32-bit float") : juce::String (bits) + "-bit" };
    }

    if (extension == ".aif" || extension == ".aiff")
    {
        const auto bits = requestedBits == 0 ? 24 : requestedBits;
        return OutputFormat { SF_FORMAT_AIFF | (bits == 32 ? SF_FORMAT_FLOAT : pcm (bits)), bits, bits == 32,
                              bits == 32 ? juce::String ("32-bit float AIFF") : juce::String (bits) + "-bit AIFF" };
    }

    if (extension == ".flac")
    {
        if (requestedBits == 32)
        {
            error = "FLAC holds 16 or 24-bit samples; use --bits 16 or 24 with " + target.getFileName();
            return std::nullopt;
        }

        const auto bits = requestedBits == 0 ? 24 : requestedBits;
        return OutputFormat { SF_FORMAT_FLAC | pcm (bits), bits, false, juce::String (bits) + "-bit FLAC" };
    }

    error = "cannot write " + target.getFileName() + ": render writes " + outputFormatsText() + ", not "
            + extension.substring (1).toUpperCase() + " files";
    return std::nullopt;
}

std::unique_ptr<AudioFileOutput> AudioFileOutput::create (const juce::File& target, const OutputFormat& format, int channels,
                                                          int sampleRate, juce::String& error)
{
    std::unique_ptr<AudioFileOutput> output (new AudioFileOutput());
    output->target = target;
    output->channels = channels;
    output->clipsToRange = ! format.floatingPoint;
    output->interleaved.resize ((size_t) framesPerWrite * (size_t) channels);
    output->stream = std::make_unique<Stream>();
    auto& stream = *output->stream;

    const auto pattern = target.getParentDirectory().getChildFile (".kestrune-render-XXXXXX").getFullPathName();

    if (pattern.getNumBytesAsUTF8() >= sizeof (pathForSignals))
    {
        error = "cannot write " + target.getFullPathName() + ": " + systemReason (ENAMETOOLONG);
        return nullptr;
    }

    {
        // The handlers are in place before the file exists and this thread holds the signals back
        // while it makes the file, so no signal on any thread finds the file made but unknown.
        const SignalsBlocked blocked;
        installCleanupHandlers();
        temporaryFileState = makingTemporaryFile;
        std::memcpy (pathForSignals, pattern.toRawUTF8(), pattern.getNumBytesAsUTF8() + 1);
        stream.descriptor = mkostemp (pathForSignals, O_CLOEXEC);
        const auto reason = errno;

        if (stream.descriptor < 0)
        {
            temporaryFileState = noTemporaryFile;
            restoreHandlers();
            error = "cannot write " + target.getFullPathName() + ": " + systemReason (reason);
            return nullptr;
        }

        temporaryFileState = temporaryFileMade;
        stream.armed = true;
    }

    fchmod (stream.descriptor, creationMode());

    SF_VIRTUAL_IO io { &Stream::length, &Stream::seek, &Stream::read, &Stream::write, &Stream::tell };
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format.libsndfileFormat;
    stream.file = sf_open_virtual (&io, SFM_WRITE, &info, &stream);

    if (stream.file == nullptr)
    {
        error = "cannot write " + target.getFullPathName() + ": "
                + (stream.firstError != 0 ? systemReason (stream.firstError) : juce::String::fromUTF8 (sf_strerror (nullptr)));
        output->discard();
        return nullptr;
    }

    if ((format.libsndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command (stream.file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    // Beyond full scale an integer sample is pinned to the largest value instead of wrapping.
    sf_command (stream.file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return output;
}

AudioFileOutput::~AudioFileOutput()
{
    discard();
}

void AudioFileOutput::discard()
{
    if (stream == nullptr)
        return;

    stream->close();
    stream->removeFile();
    stream.reset();
}

bool AudioFileOutput::write (const juce::AudioBuffer<float>& source, int startSample, int frames)
{
    if (failed || stream == nullptr)
        return false;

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
    }

    return true;
}

juce::String AudioFileOutput::getError() const
{
    const auto reason = stream != nullptr && stream->firstError != 0 ? systemReason (stream->firstError)
                        : stream != nullptr && stream->file != nullptr ? juce::String::fromUTF8 (sf_strerror (stream->file))
                                                                       : juce::String ("the file could not be completed");
    return "cannot write " + target.getFullPathName() + ": " + reason;
}

bool AudioFileOutput::commit (juce::String& error)
{
    if (stream == nullptr)
    {
        error = "cannot write " + target.getFullPathName();
        return false;
    }

    if (failed || ! stream->close())
    {
        error = getError();
        discard();
        return false;
    }

    if (std::rename (pathForSignals, target.getFullPathName().toRawUTF8()) != 0)
    {
        error = "cannot write " + target.getFullPathName() + ": " + systemReason (errno);
        discard();
        return false;
    }

    stream->disarm();
    stream.reset();
    return true;
}
} // namespace kestrune::host
