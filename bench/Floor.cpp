#include "Floor.h"

#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace klw::bench {
namespace {

constexpr std::size_t kHeadSize = 64 * 1024;
constexpr std::size_t kBlockSize = 64 * 1024;

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

std::size_t readAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, off_t(offset + done));
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

// MPEG audio frame header (ISO/IEC 11172-3 2.4.1.3, ISO/IEC 13818-3; MPEG-2.5 has version 00),
// 32 bits big-endian: 11 sync | 2 version (00 2.5, 01 reserved, 10 MPEG-2, 11 MPEG-1)
// | 2 layer (01 III, 10 II, 11 I) | 1 protection (0: CRC follows) | 4 bitrate index | 2 rate
// index | 1 padding | 1 private | 2 channel mode (11 mono) | 2 extension | 4 more flags.
struct Frame
{
    int layer = 0;
    bool mpeg1 = false;
    bool crc = false;
    bool mono = false;
    std::uint32_t size = 0;
};

std::optional<Frame> parseFrame(std::uint32_t head)
{
    if ((head & 0xFFE00000) != 0xFFE00000)
        return std::nullopt;
    const unsigned version = (head >> 19) & 3;
    const unsigned layerBits = (head >> 17) & 3;
    const unsigned bitrateIndex = (head >> 12) & 15;
    const unsigned rateIndex = (head >> 10) & 3;
    // Free format (bitrate index 0) has no size in its header; no walk by headers alone.
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return std::nullopt;
    // kbit/s by [MPEG-2 or 2.5][layer - 1][bitrate index] (ISO/IEC 11172-3 and 13818-3 2.4.2.3).
    static constexpr int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr std::uint32_t kMpeg1Rates[] = {44100, 48000, 32000};
    Frame f;
    f.mpeg1 = version == 3;
    f.layer = int(4 - layerBits);
    f.crc = ((head >> 16) & 1) == 0;
    f.mono = ((head >> 6) & 3) == 3;
    const std::uint32_t rate = kMpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const std::uint32_t bitrate = std::uint32_t(kBitrates[f.mpeg1 ? 0 : 1][f.layer - 1][bitrateIndex]);
    const std::uint32_t padding = (head >> 9) & 1;
    if (f.layer == 1)
        f.size = (12000 * bitrate / rate + padding) * 4;
    else if (f.layer == 2 || f.mpeg1)
        f.size = 144000 * bitrate / rate + padding;
    else
        f.size = 72000 * bitrate / rate + padding;
    return f;
}

// Xing/Info at 4 + CRC + side info (MPEG-1 32, mono 17; MPEG-2 and 2.5 17, mono 9): the tag,
// u32be flags, bit 0 a frame count follows. VBRI at 4 + 32 always carries its frame count.
bool hasUsableInfoFrame(const std::uint8_t* frame, std::size_t size, const Frame& f)
{
    if (f.layer != 3)
        return false;
    const std::size_t xing = 4 + (f.crc ? 2 : 0) + (f.mpeg1 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17));
    if (size >= xing + 12 &&
        (std::memcmp(frame + xing, "Xing", 4) == 0 || std::memcmp(frame + xing, "Info", 4) == 0))
        return (be32(frame + xing + 4) & 1) && be32(frame + xing + 8) != 0;
    return size >= 36 + 18 && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

// ID3v2 (id3.org, ID3v2.4.0 structure 3.1): "ID3", version, flags (0x10: a 10-byte footer), a
// syncsafe size of what follows the 10 header bytes.
std::uint64_t afterId3v2(const std::uint8_t* head, std::size_t size)
{
    if (size < 10 || std::memcmp(head, "ID3", 3) != 0)
        return 0;
    const std::uint64_t body = std::uint64_t(head[6] & 0x7F) << 21 |
                               std::uint64_t(head[7] & 0x7F) << 14 |
                               std::uint64_t(head[8] & 0x7F) << 7 | (head[9] & 0x7F);
    return 10 + body + ((head[5] & 0x10) ? 10 : 0);
}

class Reader
{
public:
    Reader() : m_buffer(std::make_unique<std::uint8_t[]>(kHeadSize + kBlockSize)) {}

    std::uint64_t read(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        std::uint8_t* head = m_buffer.get();
        const std::size_t got = readAt(fd, 0, head, kHeadSize);
        std::uint64_t bytes = got + walkMpeg(fd, head, got);
        ::close(fd);
        return bytes;
    }

private:
    std::unique_ptr<std::uint8_t[]> m_buffer;

    // The bytes read beyond the head.
    std::uint64_t walkMpeg(int fd, const std::uint8_t* head, std::size_t headSize)
    {
        std::uint64_t at = afterId3v2(head, headSize);
        std::uint8_t* block = m_buffer.get() + kHeadSize;
        std::uint64_t blockAt = 0;
        std::size_t blockSize = 0;
        std::uint64_t extra = 0;
        // The bytes at the file's offset, from the head or from a block read forward.
        auto bytesAt = [&](std::uint64_t offset, std::size_t count) -> const std::uint8_t* {
            if (offset + count <= headSize)
                return head + offset;
            if (offset < blockAt || offset + count > blockAt + blockSize) {
                blockAt = offset;
                blockSize = readAt(fd, offset, block, kBlockSize);
                extra += blockSize;
                if (blockSize < count)
                    return nullptr;
            }
            return block + (offset - blockAt);
        };

        const std::uint8_t* p = bytesAt(at, 4);
        if (!p)
            return extra;
        const std::optional<Frame> first = parseFrame(be32(p));
        if (!first)
            return extra;
        const std::uint8_t* frame = bytesAt(at, first->size);
        if (frame && hasUsableInfoFrame(frame, first->size, *first))
            return extra;
        // Most frames repeat the header before them, and with it the size.
        std::uint32_t lastHead = 0;
        std::uint32_t lastSize = 0;
        while ((p = bytesAt(at, 4))) {
            const std::uint32_t head = be32(p);
            if (head != lastHead) {
                const std::optional<Frame> f = parseFrame(head);
                if (!f)
                    break;
                lastHead = head;
                lastSize = f->size;
            }
            at += lastSize;
        }
        return extra;
    }
};

} // namespace

std::uint64_t readFloor(const std::vector<std::string>& paths)
{
    Reader reader;
    std::uint64_t bytes = 0;
    for (const std::string& path : paths)
        bytes += reader.read(path);
    return bytes;
}

void warmCache(const std::vector<std::string>& paths)
{
    const auto buffer = std::make_unique<std::uint8_t[]>(1024 * 1024);
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.get(), 1024 * 1024) > 0) {
        }
        ::close(fd);
    }
}

} // namespace klw::bench
