#pragma once

#include "MpegHeader.h"

#include <array>
#include <cstdint>
#include <optional>

namespace klw::media {

class SoundFile;

namespace mp3 {

// Frames of a stream and the samples per channel they hold.
struct FrameCount
{
    std::int64_t frames = 0;
    std::int64_t samples = 0;
    friend bool operator==(const FrameCount&, const FrameCount&) = default;
};

// Per-channel samples of the frames, by rate index.
using SamplesByRate = std::array<std::int64_t, kMpegRates.size()>;

struct Walk
{
    FrameCount count;
    SamplesByRate samples{};
    std::uint64_t frameBytes = 0; // of the frames counted
    std::uint64_t end = 0;        // where the last frame counted ends: the end of the audio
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
