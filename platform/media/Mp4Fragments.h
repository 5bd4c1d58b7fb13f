#pragma once

#include "Mp4Boxes.h"
#include "Mp4Movie.h"

#include <cstdint>
#include <optional>

namespace klw::media::mp4 {

// The durations of the track's samples in one movie fragment ("moof") added up, in the media's
// time scale; nothing where its boxes are broken. A sample whose bytes lie past `fileEnd`, in a
// file cut short, is not counted.
std::optional<std::uint64_t> fragmentDuration(Boxes& boxes, const Box& moof,
                                              const SoundTrack& track, std::uint64_t fileEnd);

} // namespace klw::media::mp4
