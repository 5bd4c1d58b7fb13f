#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace klw::media {

// ADTS frame header (ISO/IEC 13818-7, 6.2; ISO/IEC 14496-3, 1.A.2), 56 bits big-endian before
// each raw AAC frame, then a 16-bit CRC where protection is on:
//   12 sync (all set) | 1 ID: 0 MPEG-4, 1 MPEG-2 | 2 layer: always 00 | 1 protection absent
//   | 2 profile | 4 rate index: 13 to 15 reserved | 1 private | 3 channel configuration
//   | 1 original | 1 home                          (the fixed header, the same in every frame)
//   | 1 copyright id bit | 1 copyright id start | 13 frame length, the header included
//   | 11 buffer fullness | 2 raw data blocks in the frame, less one
// Each raw data block holds 1024 samples per channel (an HE-AAC decoder plays them at twice the
// rate as 2048: the same time). The layer 00 sets it apart from every MPEG audio header, whose
// layer 00 is reserved.
inline constexpr std::size_t kAdtsHeaderSize = 7;
inline constexpr int kAacBlockSamples = 1024;

struct AdtsHeader
{
    long rate = 0;
    int frameLength = 0; // bytes, the header included
    int samples = 0;     // per channel
    // What the frames of one stream share: ID, layer, protection, profile, rate index and
    // channel configuration. The private, original and home bits are not compared, as
    // libmpg123 leaves MPEG audio's alone.
    std::uint32_t stream = 0;
};

// nullopt where the bytes start with no header, or one whose frame is shorter than its
// header.
std::optional<AdtsHeader> decodeAdtsHeader(std::span<const std::uint8_t> bytes);

} // namespace klw::media
