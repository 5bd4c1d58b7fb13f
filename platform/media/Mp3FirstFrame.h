#pragma once

#include "MpegHeader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace klw::media {

class SoundFile;

namespace mp3 {

// A first frame counts when this many frame headers follow each other, each where the frame
// before it ends and each with the run bits of the one before it (sameRun, kRunBits). A random
// header passes the check about once in 4,000 bytes, and each header chained to it repeats 24
// bits: four leave noise no chance worth the name. Machine code is not noise: a table of 16-byte
// jumps holds a "header" every 64 bytes for as long as the table is, which only the bits that
// change between its entries (the channel mode, in the jump offsets) tell from a stream. Of
// 31,224 files under /usr, 370 got a length with the run bits and 431 with the stream bits
// alone. An info frame at the start is the one exception: its header need only be of the
// stream (sameStream), as the 32 bits of its tag say more than the header's. Encoders write a
// few frames even for the shortest sound, and a stream shorter than the run is still taken where
// nothing but tags comes before it.
inline constexpr int kConfirmingRun = 4;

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

// Frames of a stream chained in a stretch of it.
struct FramesSampled
{
    std::uint64_t at = 0;    // where the first of them begins
    std::uint64_t bytes = 0; // of them all
    double seconds = 0;      // they hold
};

// The frames of the stream whose header is streamHead in [begin, end), read from the middle of
// it: from the first run of kConfirmingRun chained frames of that stream (sameStream) on, as far
// as they chain before end. nullopt where no such run starts in the stretch.
std::optional<FramesSampled> sampleFrames(const SoundFile& file, std::uint64_t begin,
                                          std::uint64_t end, std::uint32_t streamHead);

} // namespace mp3
} // namespace klw::media
