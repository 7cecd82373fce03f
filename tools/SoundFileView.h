#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <vector>

namespace kestrune::host
{
// A file as libsndfile is shown it: ranges of the real file and bytes of the program's own, one
// after the other. The reader hands the decoder a header it has checked itself this way (sizes
// set to what the file really holds, chunks the decoder has no use for left out) without copying
// the audio or changing the file. Reads go to the file's descriptor at their own offsets.
class SoundFileView
{
public:
    SoundFileView (int descriptor, juce::uint64 fileSize);

    // A range of the file; what lies past the file's end reads as zeros.
    void addFileRange (juce::uint64 offset, juce::uint64 length);
    void addBytes (std::vector<unsigned char> bytes);

    juce::int64 getLength() const noexcept { return length; }

    // Opens the view through libsndfile (nullptr when it refuses it: sf_strerror (nullptr) says
    // why). The view must outlive the handle and stay where it is.
    SNDFILE* open (SF_INFO& format);

private:
    struct Piece
    {
        juce::int64 start = 0, length = 0;
        juce::uint64 fileOffset = 0;
        std::vector<unsigned char> bytes; // empty for a range of the file
    };

    sf_count_t read (void* destination, sf_count_t bytes);
    void readPiece (const Piece& piece, juce::int64 from, unsigned char* destination, juce::int64 bytes) const;

    static sf_count_t lengthOf (void* view);
    static sf_count_t seekIn (sf_count_t offset, int whence, void* view);
    static sf_count_t readFrom (void* destination, sf_count_t bytes, void* view);
    static sf_count_t refuseWrite (const void*, sf_count_t, void*);
    static sf_count_t tellOf (void* view);

    int descriptor;
    juce::uint64 fileSize;
    std::vector<Piece> pieces;
    juce::int64 length = 0, position = 0;

    JUCE_DECLARE_NON_COPYABLE (SoundFileView)
};
} // namespace kestrune::host
