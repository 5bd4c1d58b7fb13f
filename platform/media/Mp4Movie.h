#pragma once

#include "Mp4Boxes.h"

#include <cstdint>
#include <optional>

namespace klw::media::mp4 {

// The encoder's delay and padding in an iTunSMPB comment (moov/udta/meta/ilst/"----", mean
// "com.apple.iTunes", name "iTunSMPB"): hexadecimal fields after a space, the second the
// samples of delay, the third those of padding, the fourth the samples of the sound itself.
struct Smpb
{
    std::uint64_t delay = 0;
    std::uint64_t padding = 0;
    std::uint64_t samples = 0;
};

// What a sound track's length needs from the movie box, its sample counts in the media's time
// scale.
struct SoundTrack
{
    std::uint32_t id = 0;        // tkhd track_ID, which the fragments name
    std::uint32_t timescale = 0; // mdhd: media units per second
    // The durations in the sample table (stts) added up: the samples the movie box holds.
    std::uint64_t samples = 0;
    // trex: the duration and size of a fragment's sample where neither its run nor its track
    // fragment gives one.
    std::uint32_t fragmentSampleDuration = 0;
    std::uint32_t fragmentSampleSize = 0;
    std::optional<Box> editList; // elst, read when the samples of the fragments are known too
};

struct Movie
{
    std::uint32_t timescale = 0; // mvhd: movie units per second, those of the edits' durations
    // The first track whose handler is "soun"; nothing where the movie holds no sound.
    std::optional<SoundTrack> sound;
    std::optional<Smpb> smpb;
    // A box the length needs does not fit in its parent, or a table claims more entries than
    // it holds, or its durations add up past 64 bits.
    bool broken = false;
};

Movie readMovie(Boxes& boxes, const Box& moov);

// a + b * c, where it fits in 64 bits.
std::optional<std::uint64_t> addProduct(std::uint64_t a, std::uint64_t b, std::uint64_t c);

} // namespace klw::media::mp4
