#include "MpegHeader.h"

namespace klw::media {
namespace {

// Bitrates in kbit/s by [MPEG-2 or 2.5][layer - 1][bitrate index] (ISO/IEC 11172-3 2.4.2.3,
// ISO/IEC 13818-3 2.4.2.3); index 0 is free format, 15 invalid.
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

int kbpsOf(const MpegHeader& h, int bitrateIndex)
{
    return kBitrates[h.mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex];
}

// Bytes per frame per kbit/s, times the rate: a layer I slot is 4 bytes of 12 per bit/s/rate;
// layers II and III have 144, layer III at the lower rates half of that.
long bytesPerKbps(const MpegHeader& h)
{
    return h.layer == 1 ? 12000 : (h.layer == 3 && !h.mpeg1) ? 72000 : 144000;
}

} // namespace

std::optional<MpegHeader> decodeMpegHeader(std::uint32_t head)
{
    if (!passesHeaderCheck(head))
        return std::nullopt;
    const unsigned version = (head >> 19) & 3;
    const unsigned rateBits = (head >> 10) & 3;
    MpegHeader h;
    h.layer = 4 - int((head >> 17) & 3);
    h.mpeg1 = version == 3;
    h.reservedVersion = version == 1;
    h.crc = ((head >> 16) & 1) == 0;
    h.bitrateIndex = int((head >> 12) & 15);
    h.rateIndex = version == 3 ? rateBits : version == 2 ? 3 + rateBits : 6 + rateBits;
    h.rate = kMpegRates[h.rateIndex];
    h.padding = ((head >> 9) & 1) != 0;
    h.mono = ((head >> 6) & 3) == 3;
    h.kbps = kbpsOf(h, h.bitrateIndex);
    h.samples = h.layer == 1 ? 384 : (h.layer == 3 && !h.mpeg1) ? 576 : 1152;
    if (h.layer == 3)
        h.sideInfo = (h.mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17)) + (h.crc ? 2 : 0);
    const int size = frameSizeAt(h, h.bitrateIndex);
    h.size = size == 0 ? 0 : size + (h.padding ? (h.layer == 1 ? 4 : 1) : 0);
    return h;
}

int frameSizeAt(const MpegHeader& stream, int bitrateIndex)
{
    const long kbps = kbpsOf(stream, bitrateIndex);
    if (stream.layer == 1)
        return int(kbps * bytesPerKbps(stream) / stream.rate * 4);
    return int(kbps * bytesPerKbps(stream) / stream.rate);
}

double meanFrameSize(const MpegHeader& stream, int bitrateIndex)
{
    const double slots =
        double(kbpsOf(stream, bitrateIndex)) * double(bytesPerKbps(stream)) / double(stream.rate);
    return stream.layer == 1 ? slots * 4 : slots;
}

} // namespace klw::media
