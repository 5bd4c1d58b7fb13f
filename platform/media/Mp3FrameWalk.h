#pragma once

#include "MpegHeader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace klw::media {

class SoundFile;

namespace mp3 {

// Junk that is shifted through a byte at a time before the search for a frame gives up, before
// the first frame and between frames. Real files need it for what no tag announces: zero bytes
// a tag editor left, a tag whose size is wrong with its picture behind it (1 MiB holds most
// cover pictures). A file without frames costs at most this much reading.
inline constexpr long kResyncLimit = 1024 * 1024;

// A first frame counts when this many frame headers follow each other, each where the frame
// before it ends, all with the bits of one stream (kStreamBits). A random header passes the
// check about once in 4,000 bytes, and each header chained to it repeats 24 bits: four leave
// noise no chance worth the name. Machine code is not noise: a table of 16-byte jumps holds a
// "header" every 64 bytes for as long as the table is, which only the bits that change between
// its entries (the channel mode, in the jump offsets) tell from a stream. Encoders write a few
// frames even for the shortest sound, and a stream shorter than the run is still taken where
// nothing but tags comes before it.
inline constexpr int kConfirmingRun = 4;

// Frames of a stream and the samples per channel they hold.
struct FrameCount
{
    std::int64_t frames = 0;
    std::int64_t samples = 0;
    friend bool operator==(const FrameCount&, const FrameCount&) = default;
};

// The first frame of a stream, confirmed.
struct FirstFrame
{
    std::uint64_t at = 0;
    MpegHeader header;
    std::vector<std::uint8_t> bytes; // the whole frame
    int largestInRun = 0;            // bytes of the largest frame of the confirming run
    // The bitrate index the frames after the first share within the run, where they do.
    std::optional<int> runBitrateIndex;
};

// The first confirmed frame in [begin, end), past ID3v2 tags and at most kResyncLimit bytes of
// junk: a run of kConfirmingRun chained headers, or a shorter stream that starts right at the
// start or after the tags and chains up to the end, a tag, or a frame the end cuts short.
std::optional<FirstFrame> findFirstFrame(const SoundFile& file, std::uint64_t begin,
                                         std::uint64_t end);

// Whether a frame of the stream at this bitrate ends right at `end`, as the last frame of a
// constant-bitrate stream that ends there does.
bool frameEndsAt(const SoundFile& file, std::uint64_t begin, std::uint64_t end,
                 std::uint32_t firstHead, int bitrateIndex);

// Per-channel samples of the frames, by rate index.
using SamplesByRate = std::array<std::int64_t, kMpegRates.size()>;

struct Walk
{
    FrameCount count;
    SamplesByRate samples{};
    std::uint64_t frameBytes = 0; // of the frames counted
    // A crafted stream made the search for free-format frame sizes too costly: the frames up to
    // there are counted, the rest is not known.
    bool gaveUp = false;
    // The walk could not have finished well inside the measurement's deadline and stopped here.
    std::optional<std::uint64_t> stoppedAt;

    // Each frame at its own rate: a stream may change its rate between frames.
    double seconds() const;
};

// Every frame from the header at `at` to `end`, taking each frame, tag and piece of junk the way
// mpg123_scan does. A walk that cannot finish well inside the deadline of the file's
// measurement stops early; one that is cancelled ends at its next read.
Walk walkFrames(const SoundFile& file, std::uint64_t at, std::uint64_t end);

} // namespace mp3
} // namespace klw::media
