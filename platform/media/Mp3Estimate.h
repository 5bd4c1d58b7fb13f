#pragma once

#include <cstdint>
#include <optional>

namespace klw::media {

class SoundFile;

namespace mp3 {

// The seconds of the audio in [from, to) of the stream whose header is streamHead, estimated
// from frames sampled across the stretch by short reads: for the part of a long stream that a
// slow medium cannot deliver in time. A stream whose bitrate changes along the file is followed
// where it changes. nullopt where no sample finds frames of the stream.
std::optional<double> estimateSeconds(const SoundFile& file, std::uint64_t from, std::uint64_t to,
                                      std::uint32_t streamHead);

} // namespace mp3
} // namespace klw::media
