#pragma once

#include "Mp3FrameWalk.h"

#include <cstdint>
#include <optional>

namespace klw::media {

class SoundFile;

// What libmpg123 makes of a file, read through it frame by frame: the reference that the tests
// and the fuzz targets hold the MP3 reader against; far too slow for a count.
namespace mpg123ref {

struct Scan
{
    std::uint64_t firstAt = 0; // where libmpg123 found the first frame
    mp3::FrameCount count;     // every frame from there, an info frame counted as a frame
};

// mpg123_scan with the info frame ignored. nullopt where libmpg123 finds no first frame.
std::optional<Scan> scanFrames(const SoundFile& file);

// libmpg123's reading of the info frame: its frame count (mpg123_framelength) and, with the
// LAME tag's gapless data, the samples (mpg123_length). nullopt where it takes no info frame.
std::optional<mp3::FrameCount> infoFrameLength(const SoundFile& file);

// The samples per channel libmpg123 decodes with the gapless trim, as a player plays them.
std::optional<std::int64_t> decodedSamples(const SoundFile& file);

} // namespace mpg123ref
} // namespace klw::media
