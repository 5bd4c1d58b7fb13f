#include "Mp3InfoFrame.h"

#include "ByteOrder.h"

#include <array>
#include <cstring>

namespace klw::media {
namespace {

// Xing, and "Info" as LAME calls it in CBR files: at 4 + the side information's size without
// the CRC, also in a frame that has one (LAME writes the tag there, and libmpg123 reads it
// there: 1.31 parse.c check_lame_tag), "Xing"/"Info", u32be flags (1 frame count, 2 byte count,
// 4 TOC, 8 quality), then what the flags announce: u32be frame count, u32be byte count,
// 100 bytes TOC, u32be quality.
constexpr std::uint32_t kHasFrames = 1;
constexpr std::uint32_t kHasBytes = 2;
constexpr std::uint32_t kHasToc = 4;
constexpr std::uint32_t kHasQuality = 8;
constexpr std::size_t kTocSize = 100;

// The LAME tag after them (LAME's "Mp3 Info Tag rev 1" document): 9 bytes encoder name,
// revision and VBR method, lowpass, 8 bytes ReplayGain, encoding flags, bitrate, then 12 bits
// encoder delay and 12 bits padding, ...; its last two bytes are a CRC-16 of the frame up to
// them (the first 190 bytes in an MPEG-1 stereo frame).
constexpr std::size_t kLameTagSize = 36;
constexpr std::size_t kGaplessAt = 21;
constexpr std::size_t kTagCrcAt = 34;

// VBRI (Fraunhofer encoder): at 4 + 32: "VBRI", u16be version, delay and quality, u32be byte
// count, u32be frame count.
constexpr std::size_t kVbriAt = 4 + 32;
constexpr std::size_t kVbriSize = 18;

bool tagAt(std::span<const std::uint8_t> b, std::size_t at, const char* tag)
{
    return b.size() >= at + 4 && std::memcmp(b.data() + at, tag, 4) == 0;
}

// CRC-16 with the polynomial 0x8005, bits reflected, starting at 0: the LAME tag's. A byte at a
// time from a table: bit by bit, the 190 bytes of the tag's frame took most of an info frame's
// reading.
constexpr std::array<std::uint16_t, 256> kCrc16Table = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte) {
        std::uint16_t crc = std::uint16_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
        table[byte] = crc;
    }
    return table;
}();

std::uint16_t crc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes)
        crc = std::uint16_t((crc >> 8) ^ kCrc16Table[(crc ^ byte) & 0xFF]);
    return crc;
}

// Where the Xing or Info tag of a layer III frame is.
std::size_t xingAt(const MpegHeader& header)
{
    return 4 + std::size_t(header.sideInfo) - (header.crc ? 2 : 0);
}

// Which info frame the frame is, by its tag alone; nullopt where it is none.
std::optional<InfoFrame::Kind> infoKind(std::span<const std::uint8_t> frame,
                                        const MpegHeader& header)
{
    if (header.layer != 3)
        return std::nullopt;
    const std::size_t xing = xingAt(header);
    if (tagAt(frame, xing, "Xing"))
        return InfoFrame::Kind::xing;
    if (tagAt(frame, xing, "Info"))
        return InfoFrame::Kind::info;
    if (frame.size() >= kVbriAt + kVbriSize && tagAt(frame, kVbriAt, "VBRI"))
        return InfoFrame::Kind::vbri;
    return std::nullopt;
}

} // namespace

std::optional<InfoFrame> parseInfoFrame(std::span<const std::uint8_t> frame,
                                        const MpegHeader& header)
{
    const std::optional<InfoFrame::Kind> kind = infoKind(frame, header);
    if (!kind)
        return std::nullopt;
    InfoFrame info;
    info.kind = *kind;
    if (*kind == InfoFrame::Kind::vbri) {
        info.bytes = be32(frame.data() + kVbriAt + 10);
        info.frames = be32(frame.data() + kVbriAt + 14);
        return info;
    }
    const std::size_t xing = xingAt(header);
    if (frame.size() < xing + 8)
        return info;
    const std::uint32_t flags = be32(frame.data() + xing + 4);
    std::size_t at = xing + 8;
    const auto field = [&](std::uint32_t flag, std::size_t size) -> const std::uint8_t* {
        if (!(flags & flag) || frame.size() < at + size)
            return nullptr;
        const std::uint8_t* p = frame.data() + at;
        at += size;
        return p;
    };
    if (const std::uint8_t* p = field(kHasFrames, 4))
        info.frames = be32(p);
    if (const std::uint8_t* p = field(kHasBytes, 4))
        info.bytes = be32(p);
    field(kHasToc, kTocSize);
    field(kHasQuality, 4);
    // LAME, and the libavformat and libavcodec encoders that write LAME's tag.
    if (frame.size() >= at + kLameTagSize &&
        (tagAt(frame, at, "LAME") || tagAt(frame, at, "Lavf") || tagAt(frame, at, "Lavc"))) {
        const std::uint8_t* g = frame.data() + at + kGaplessAt;
        info.gapless = InfoFrame::Gapless{g[0] << 4 | g[1] >> 4, (g[1] & 0x0F) << 8 | g[2]};
        info.tagIntact = be16(frame.data() + at + kTagCrcAt) == crc16(frame.first(at + kTagCrcAt));
    }
    return info;
}

bool isInfoFrame(std::span<const std::uint8_t> frame, const MpegHeader& header)
{
    return infoKind(frame, header).has_value();
}

} // namespace klw::media
