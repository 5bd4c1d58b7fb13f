/*
 * Decodes MP4 box headers through a block reader over the whole file. at() reads one header within
 * a limit, the child lookups search a parent's body from a given offset, and bytes() clamps reads
 * to a box's end.
 */
#include "Mp4Boxes.h"

#include "ByteOrder.h"
#include "SoundFile.h"

#include <algorithm>
#include <limits>

namespace klw::media::mp4 {
namespace {

constexpr std::size_t kHeader = 8;
constexpr std::size_t kLargeHeader = 16;
constexpr std::size_t kExtendedType = 16;

} // namespace

Boxes::Boxes(const SoundFile& file) : m_bytes(file, file.size()) {}

std::optional<Box> Boxes::at(std::uint64_t at, std::uint64_t limit)
{
    if (at >= limit || limit - at < kHeader)
        return std::nullopt;
    // One read covers a 64-bit size and a uuid's extended type; near the end of the file it may
    // return fewer bytes.
    const std::span<const std::uint8_t> h = m_bytes.at(at, kLargeHeader + kExtendedType);
    if (h.size() < kHeader)
        return std::nullopt;
    Box box;
    box.at = at;
    box.type = be32(h.data() + 4);
    std::uint64_t size = be32(h.data());
    std::uint64_t header = kHeader;
    // Size 1 means a 64-bit size follows the type; size 0 means the box runs to `limit`.
    if (size == 1) {
        if (h.size() < kLargeHeader)
            return std::nullopt;
        size = be64(h.data() + kHeader);
        header = kLargeHeader;
    } else if (size == 0) {
        size = limit - at;
    }
    if (box.type == fourcc("uuid"))
        header += kExtendedType;
    // A size smaller than its own header cannot hold the box.
    if (size < header)
        return std::nullopt;
    box.body = at + header;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // At an offset near the top of the range, at + size would wrap, so the end is clamped to the
    // largest value.
    box.end = size > kMax - at ? kMax : at + size;
    return box;
}

std::optional<Box> Boxes::child(const Box& parent, std::uint32_t type)
{
    return child(parent, parent.body, type);
}

std::optional<Box> Boxes::child(const Box& parent, std::uint64_t from, std::uint32_t type)
{
    std::optional<Box> found;
    eachChild(parent, from, [&](const Box& c) {
        if (c.type == type)
            found = c;
        return !found;
    });
    return found;
}

std::span<const std::uint8_t> Boxes::bytes(const Box& box, std::uint64_t offset, std::size_t count)
{
    if (offset >= box.end)
        return {};
    // Asking for 100 bytes when 10 remain in the box yields 10; no read exceeds kMaxRead.
    count = std::size_t(std::min<std::uint64_t>({count, kMaxRead, box.end - offset}));
    return m_bytes.at(offset, count);
}

} // namespace klw::media::mp4
