#pragma once

#include "ByteOrder.h"
#include "MpegHeader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klw::bench {

// Up to count bytes from offset, fewer only at the end of the file or on an error.
std::size_t readAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count);

// The least reading that any exact count of these files must do: each file opened, its first
// 64 KiB read, and for MPEG audio without a usable info frame every frame header walked to the
// end of the file; then closed. On one thread, an equal share of the files on each of the
// thread's CPUs in turn (CpuTurns.h), as the count's workers use all of them. Returns the bytes
// read, so that the work cannot be optimised away; throws std::system_error where the thread cannot
// be pinned.
std::uint64_t readFloor(const std::vector<std::string>& paths);

// Walks MPEG audio frame headers from offset at to the first that is none, and returns how many
// it walked. Most frames repeat the header before them, and with it the size, so a header is
// decoded only where it differs. bytesAt(offset, count) gives count bytes at an offset, or
// nullptr past the end.
template <typename BytesAt> std::uint64_t walkFrameHeaders(std::uint64_t at, BytesAt bytesAt)
{
    std::uint64_t frames = 0;
    std::uint32_t lastHead = 0;
    std::uint32_t lastSize = 0;
    while (const std::uint8_t* p = bytesAt(at, 4)) {
        const std::uint32_t head = media::be32(p);
        if (head != lastHead) {
            const std::optional<media::MpegHeader> f = media::decodeMpegHeader(head);
            if (!f || f->reservedVersion || f->size == 0)
                break;
            lastHead = head;
            lastSize = std::uint32_t(f->size);
        }
        at += lastSize;
        ++frames;
    }
    return frames;
}

// Reads every file whole once, so that timed runs find them in the page cache.
void warmCache(const std::vector<std::string>& paths);

} // namespace klw::bench
