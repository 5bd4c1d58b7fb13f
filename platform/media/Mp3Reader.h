#pragma once

#include "FormatReader.h"

#include <cstdint>
#include <optional>

namespace klw::media {

// MPEG audio (MPEG-1, 2 and 2.5, layers I to III) through libmpg123, exact to the sample.
// recognises() sees an ID3v2 tag or a frame header at the start; files with junk before the
// first frame are only found by trying length(), which accepts real frames only.
class Mp3Reader : public FormatReader
{
public:
    const char* name() const override { return "MP3"; }
    bool recognises(std::span<const std::uint8_t> head) const override;
    ReadResult length(SoundFile& file) const override;
};

namespace detail {

// The frames of a stream from the first one libmpg123 finds to the end, an info frame counted
// as a frame; samples adds up each frame's samples per channel.
struct FrameCount
{
    std::int64_t frames = 0;
    std::int64_t samples = 0;
    friend bool operator==(const FrameCount&, const FrameCount&) = default;
};

struct FrameWalk
{
    std::uint64_t firstAt = 0; // where libmpg123 found the first frame
    FrameCount count;
    // A crafted stream made the search for free-format frame sizes too costly: count holds the
    // frames up to there, and the reader gives the file no length.
    bool gaveUp = false;
};

// The count length() makes: a walk over the file's bytes that takes every frame, tag and piece
// of junk the way mpg123_scan does. nullopt where libmpg123 finds no first frame.
std::optional<FrameWalk> walkFrames(const SoundFile& file);

// The same count by mpg123_scan, mpg123_framelength and mpg123_length, which read the file
// through libmpg123 frame by frame: the reference for walkFrames(), too slow for length().
std::optional<FrameCount> scanFrames(const SoundFile& file);

} // namespace detail

} // namespace klw::media
