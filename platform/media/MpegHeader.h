#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace klw::media {

// MPEG audio frame header (ISO/IEC 11172-3 2.4.1.3; ISO/IEC 13818-3 for MPEG-2; MPEG-2.5 is the
// same with version 00), 32 bits big-endian:
//   11 sync (all set) | 2 version: 00 MPEG-2.5, 01 reserved, 10 MPEG-2, 11 MPEG-1
//   | 2 layer: 01 III, 10 II, 11 I, 00 reserved | 1 protection: 0 = a 16-bit CRC follows
//   | 4 bitrate index: 0 free format, 15 invalid | 2 rate index: 3 invalid | 1 padding
//   | 1 private | 2 channel mode: 11 mono | 2 mode extension | 1 copyright | 1 original
//   | 2 emphasis
struct MpegHeader
{
    int layer = 0;                // 1, 2 or 3
    bool mpeg1 = false;           // else MPEG-2 or 2.5, the "lower sampling frequencies"
    bool reservedVersion = false; // version 01, read as MPEG-2.5 the way libmpg123 reads it
    bool crc = false;
    int bitrateIndex = 0;      // 0: free format, the size is where the next header begins
    int kbps = 0;              // 0 for free format
    std::size_t rateIndex = 0; // into kMpegRates
    long rate = 0;
    bool padding = false;
    bool mono = false;
    int samples = 0;  // per channel
    int sideInfo = 0; // layer III: bytes of side information after header and CRC
    int size = 0;     // of the whole frame, header included; 0 for free format
};

// Sample rates by rate index: MPEG-1, MPEG-2, MPEG-2.5.
inline constexpr std::array<long, 9> kMpegRates{44100, 48000, 32000, 22050, 24000,
                                                16000, 11025, 12000, 8000};

// What a header must hold to be decoded (libmpg123's check, 1.31 parse.c head_check): sync, a
// layer, a bitrate index other than 15 and a rate index other than 3.
constexpr bool passesHeaderCheck(std::uint32_t head)
{
    return (head & 0xFFE00000) == 0xFFE00000 && ((head >> 17) & 3) != 0 &&
           ((head >> 12) & 15) != 15 && ((head >> 10) & 3) != 3;
}

// Sync, version, layer, bitrate index, rate index and channel mode: what the next header of a
// free-format stream repeats.
inline constexpr std::uint32_t kSameFreeFormatStream = 0xFFFEFCC0;

// What every header of one stream repeats, as libmpg123 compares a header with the stream's
// (1.31, mpeghead.h HDR_CMPMASK): sync, version, layer and rate index. Everything else may
// change from frame to frame in a valid stream: bitrate, padding, private bit, channel mode and
// its extension, copyright, original, emphasis, even the protection bit.
inline constexpr std::uint32_t kStreamBits = 0xFFFE0C00;

// Whether two headers can be of one stream: they agree on kStreamBits.
constexpr bool sameStream(std::uint32_t a, std::uint32_t b)
{
    return (a & kStreamBits) == (b & kStreamBits);
}

// What the audio frames of a run that confirms a stream also share: the protection bit, the
// channel mode, copyright, original and emphasis. An encoder keeps them from one frame to the
// next; machine code that chains like frames does not (see kConfirmingRun).
inline constexpr std::uint32_t kRunBits = 0xFFFF0CCF;

// Whether two headers can be neighbours in a confirming run: they agree on kRunBits.
constexpr bool sameRun(std::uint32_t a, std::uint32_t b)
{
    return (a & kRunBits) == (b & kRunBits);
}

// Emphasis 10 is reserved (ISO/IEC 11172-3 2.4.2.3): no encoder writes it.
constexpr bool hasReservedEmphasis(std::uint32_t head)
{
    return (head & 3) == 2;
}

// nullopt where the header fails passesHeaderCheck().
std::optional<MpegHeader> decodeMpegHeader(std::uint32_t head);

// The frame size a header of this stream has at the given bitrate index, without padding
// (libmpg123's arithmetic, which rounds down): 0 for free format.
int frameSizeAt(const MpegHeader& stream, int bitrateIndex);

// The mean size of frames at this bitrate, padding included, in bytes.
double meanFrameSize(const MpegHeader& stream, int bitrateIndex);

} // namespace klw::media
