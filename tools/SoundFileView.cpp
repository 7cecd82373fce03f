/*
 * Joins ranges of an open file and blocks of memory into one continuous read-only stream that
 * libsndfile reads through its virtual I/O calls. Pieces are appended in stream order, each
 * starting where the previous one ended, and open then hands the view over. The library passes the
 * view back to each static callback, where reads and seeks share one position.
 */
#include "SoundFileView.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace kestrune::host
{
namespace
{
// No view is longer: offsets and lengths stay far from the ends of libsndfile's signed counts.
constexpr juce::int64 longestView = (juce::int64) 1 << 62;
} // namespace

SoundFileView::SoundFileView (int descriptorToRead, juce::uint64 sizeOfFile)
    : descriptor (descriptorToRead), fileSize (sizeOfFile)
{
}

void SoundFileView::addFileRange (juce::uint64 offset, juce::uint64 bytes)
{
    // Compared unsigned, so that a huge count is cut to the room left instead of turning negative
    // in the cast.
    const auto kept = (juce::int64) std::min (bytes, (juce::uint64) (longestView - length));

    if (kept > 0)
        pieces.push_back ({ length, kept, offset, {} });

    length += kept;
}

void SoundFileView::addBytes (std::vector<unsigned char> bytes)
{
    const auto size = (juce::int64) bytes.size();

    // Unlike a file range, a block that does not fit is dropped whole. Empty ones are never
    // stored, since readPiece takes a piece without bytes for a file range.
    if (size > 0 && size <= longestView - length)
    {
        pieces.push_back ({ length, size, 0, std::move (bytes) });
        length += size;
    }
}

SNDFILE* SoundFileView::open (SF_INFO& format)
{
    static SF_VIRTUAL_IO calls { lengthOf, seekIn, readFrom, refuseWrite, tellOf };
    position = 0;
    // The library keeps this pointer, so the view must stay in place until the returned handle is
    // closed.
    return sf_open_virtual (&calls, SFM_READ, &format, this);
}

void SoundFileView::readPiece (const Piece& piece, juce::int64 from, unsigned char* destination, juce::int64 bytes) const
{
    if (! piece.bytes.empty())
    {
        std::memcpy (destination, piece.bytes.data() + from, (size_t) bytes);
        return;
    }

    auto offset = piece.fileOffset + (juce::uint64) from;
    // What the file does not hold (it was cut, or it shrank since it was looked at) reads as zeros.
    std::memset (destination, 0, (size_t) bytes);

    while (bytes > 0 && offset < fileSize)
    {
        const auto wanted = (size_t) std::min ((juce::uint64) bytes, fileSize - offset);
        const auto got = pread (descriptor, destination, wanted, (off_t) offset);

        if (got < 0 && errno == EINTR)
            continue;
        // An error or an early end leaves the remaining zeros, and read still counts them as
        // delivered.
        if (got <= 0)
            return;

        destination += got;
        offset += (juce::uint64) got;
        bytes -= got;
    }
}

sf_count_t SoundFileView::read (void* destination, sf_count_t bytes)
{
    // A negative count, or a position past the end, becomes a read of nothing.
    const auto wanted = std::min ((juce::int64) std::max ((sf_count_t) 0, bytes), std::max ((juce::int64) 0, length - position));
    auto* cursor = static_cast<unsigned char*> (destination);
    juce::int64 done = 0;

    // A handful of pieces: the header's, then the audio.
    for (const auto& piece : pieces)
    {
        if (done == wanted)
            break;

        const auto at = position + done;

        if (at >= piece.start + piece.length)
            continue;

        // With pieces of 44 and 1000 bytes, reading 100 from position 40 takes 4 from the first,
        // then 96 from the start of the second.
        const auto count = std::min (wanted - done, piece.start + piece.length - at);
        readPiece (piece, at - piece.start, cursor + done, count);
        done += count;
    }

    position += done;
    return (sf_count_t) done;
}

sf_count_t SoundFileView::lengthOf (void* view)
{
    return static_cast<SoundFileView*> (view)->length;
}

sf_count_t SoundFileView::seekIn (sf_count_t offset, int whence, void* view)
{
    auto& self = *static_cast<SoundFileView*> (view);
    const auto base = whence == SEEK_CUR ? self.position : whence == SEEK_END ? self.length : 0;

    // As a file seeks: past the end is a place where reads find nothing, before the start an error.
    if (offset > longestView || offset < -longestView || base + offset < 0)
        return -1;

    self.position = base + offset;
    return self.position;
}

sf_count_t SoundFileView::readFrom (void* destination, sf_count_t bytes, void* view)
{
    return static_cast<SoundFileView*> (view)->read (destination, bytes);
}

sf_count_t SoundFileView::refuseWrite (const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t SoundFileView::tellOf (void* view)
{
    return static_cast<SoundFileView*> (view)->position;
}
} // namespace kestrune::host
