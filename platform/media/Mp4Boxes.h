#pragma once

#include "BlockReader.h"

#include <cstdint>
#include <optional>
#include <span>

namespace klw::media {

class SoundFile;

namespace mp4 {

// ISO/IEC 14496-12 (ISO base media file format), 4.2: a box is a u32be size and a four-character
// type, then for size 1 a u64be size; size 0 runs to the end of what holds the box. Type "uuid"
// adds a 16-byte extended type. A size counts the header. A full box starts its body with a
// version byte and 24 bits of flags. Every number is big-endian.
constexpr std::uint32_t fourcc(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

inline constexpr std::size_t kFullBoxHeader = 4;

struct Box
{
    std::uint32_t type = 0;
    std::uint64_t at = 0;   // the first byte of its header
    std::uint64_t body = 0; // the first byte after its header
    std::uint64_t end = 0;  // one past its last byte, as its size claims
};

// The boxes of a file, read in blocks. Nothing is sized by what a box claims: a box is a few
// offsets, and its body is read a bounded piece at a time.
class Boxes
{
public:
    // The most bytes one call of bytes() gives.
    static constexpr std::size_t kMaxRead = 64 * 1024;

    explicit Boxes(const SoundFile& file);

    // The box whose header starts at `at` in a parent that ends at `limit`: nothing where no
    // header fits there or the size is smaller than the header. Its end may lie past `limit`: a
    // box that claims more than its parent holds, or, at the top, a file cut short.
    std::optional<Box> at(std::uint64_t at, std::uint64_t limit);

    // Calls visit(child) for each child of the parent whose body holds boxes from `from` on,
    // until visit returns false. False where a child does not fit in the parent: its children
    // are not all known then.
    template <typename Visit> bool eachChild(const Box& parent, std::uint64_t from, Visit&& visit)
    {
        for (std::uint64_t p = from; p < parent.end;) {
            const std::optional<Box> child = at(p, parent.end);
            if (!child || child->end > parent.end)
                return false;
            if (!visit(*child))
                return true;
            p = child->end;
        }
        return true;
    }

    // The first child of the type, where every child before it fits in the parent.
    std::optional<Box> child(const Box& parent, std::uint32_t type);
    std::optional<Box> child(const Box& parent, std::uint64_t from, std::uint32_t type);

    // Up to count (at most kMaxRead) bytes from offset, fewer only where the box or the file
    // ends first; valid until the next call.
    std::span<const std::uint8_t> bytes(const Box& box, std::uint64_t offset, std::size_t count);

    // Blocks read so far: each is a moment to ask whether the walk can still finish in time.
    int reads() const { return m_bytes.reads(); }

private:
    mp3::BlockReader m_bytes;
};

} // namespace mp4
} // namespace klw::media
