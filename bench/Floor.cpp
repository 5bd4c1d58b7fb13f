/*
 * Counts the bytes that an exact count of the given files has to read, or pulls the files into the
 * page cache. readFloor keeps one Reader for all files, and it runs on each of the thread's CPUs
 * in turn. Each read opens the file and reads its head. If the head starts with an ID3v2 tag, the
 * MPEG audio start is taken from past it, then the frame headers are walked. bytesAt serves each
 * request from the head or from a 64 KiB block that it refills at the offset asked for. Each
 * refill's bytes add to the total.
 */
#include "Floor.h"

#include "ByteOrder.h"
#include "CpuTurns.h"
#include "Mp3InfoFrame.h"
#include "MpegHeader.h"

#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace klw::bench {

std::size_t readAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count)
{
    // pread may return fewer bytes than asked, so it is called again from where it stopped. The
    // loop ends on 0 (end of file) or -1 (error), and the bytes read so far are returned.
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, off_t(offset + done));
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

namespace {

constexpr std::size_t kHeadSize = 64 * 1024;
constexpr std::size_t kBlockSize = 64 * 1024;

// An info frame with a frame count: the reader may take the length from it.
bool hasUsableInfoFrame(const std::uint8_t* frame, std::size_t size, const media::MpegHeader& h)
{
    const std::optional<media::InfoFrame> info = media::parseInfoFrame({frame, size}, h);
    return info && info->frames && *info->frames != 0;
}

// ID3v2 (id3.org, ID3v2.4.0 structure 3.1): "ID3", version, flags (0x10: a 10-byte footer), a
// syncsafe size of what follows the 10 header bytes.
std::uint64_t afterId3v2(const std::uint8_t* head, std::size_t size)
{
    if (size < 10 || std::memcmp(head, "ID3", 3) != 0)
        return 0;
    // Each size byte gives its low 7 bits. For example, bytes 00 00 02 01 give 2<<7 | 1 = 257, so
    // the audio starts at 10 + 257 = 267, or at 277 with a footer.
    const std::uint64_t body = std::uint64_t(head[6] & 0x7F) << 21 |
                               std::uint64_t(head[7] & 0x7F) << 14 |
                               std::uint64_t(head[8] & 0x7F) << 7 | (head[9] & 0x7F);
    return 10 + body + ((head[5] & 0x10) ? 10 : 0);
}

class Reader
{
public:
    // The head takes the first kHeadSize bytes of the buffer and the block takes the rest, so
    // neither is allocated again for each file.
    Reader() : m_buffer(std::make_unique<std::uint8_t[]>(kHeadSize + kBlockSize)) {}

    std::uint64_t read(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        std::uint8_t* head = m_buffer.get();
        const std::size_t got = readAt(fd, 0, head, kHeadSize);
        // The total is the head's bytes plus every block the walk read.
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
            // blockAt and blockSize start at 0, so the first request past the head always reads. A
            // block starts at the requested offset, so a header that crosses the old block's end
            // is read again in full. A short read means the request runs past the file's end.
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
        const std::optional<media::MpegHeader> first = media::decodeMpegHeader(media::be32(p));
        // If there is no valid frame right at the start, the walk stops there and nothing is
        // searched for.
        if (!first || first->reservedVersion || first->size == 0)
            return extra;
        const std::uint8_t* frame = bytesAt(at, first->size);
        if (frame && hasUsableInfoFrame(frame, first->size, *first))
            return extra;
        // Only the bytes read count toward the total. The frame count that walkFrameHeaders
        // returns is not used.
        walkFrameHeaders(at, bytesAt);
        return extra;
    }
};

} // namespace

std::uint64_t readFloor(const std::vector<std::string>& paths)
{
    Reader reader;
    std::uint64_t bytes = 0;
    // The turns run one after another on this one thread, so the shared bytes and reader are never
    // used at the same time.
    inTurnOnEachCpu(paths.size(), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            bytes += reader.read(paths[i]);
    });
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
