/*
 * Decodes the ADTS header at the start of a byte span into its rate, frame length, samples per
 * channel and the bits a stream's frames share, turning away anything that is not a header.
 */
#include "AdtsHeader.h"

#include "ByteOrder.h"

#include <array>

namespace klw::media {
namespace {

// Sample rates by rate index (ISO/IEC 14496-3, 1.6.3.4).
constexpr std::array<long, 13> kRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::uint32_t kSync = 0xFFF00000;
constexpr std::uint32_t kLayer = 0x00060000;
constexpr std::uint32_t kProtectionAbsent = 0x00010000;
constexpr std::uint32_t kStreamBits = 0xFFFFFDC0; // sync to channel configuration, less private
constexpr std::size_t kCrcSize = 2;

} // namespace

std::optional<AdtsHeader> decodeAdtsHeader(std::span<const std::uint8_t> b)
{
    if (b.size() < kAdtsHeaderSize)
        return std::nullopt;
    const std::uint32_t head = be32(b.data());
    const std::size_t rateIndex = (head >> 10) & 15;
    if ((head & kSync) != kSync || (head & kLayer) != 0 || rateIndex >= kRates.size())
        return std::nullopt;
    AdtsHeader h;
    h.rate = kRates[rateIndex];
    // The 13-bit length is pieced together from the low 2 bits of the first four bytes, all of
    // byte 4 and the top 3 bits of byte 5.
    h.frameLength = int((head & 3) << 11 | std::uint32_t(b[4]) << 3 | b[5] >> 5);
    // Byte 6's low 2 bits count raw data blocks less one: 0 gives 1024 samples, 3 gives 4096.
    h.samples = ((b[6] & 3) + 1) * kAacBlockSamples;
    h.stream = head & kStreamBits;
    const std::size_t header = kAdtsHeaderSize + ((head & kProtectionAbsent) ? 0 : kCrcSize);
    // A frame no longer than its header is rejected, so a walk stepping by frameLength always
    // moves forward.
    if (std::size_t(h.frameLength) <= header)
        return std::nullopt;
    return h;
}

} // namespace klw::media
