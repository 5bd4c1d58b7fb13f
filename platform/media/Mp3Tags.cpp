/*
 * Reads an MPEG stream's surrounding tags: the size of an ID3v2 tag at the start, whether bytes
 * begin with a tag name, and where the audio ends. endOfAudio takes both trailing tags from one
 * read of the range's tail, dropping an ID3v1 tag first and then an APEv2 tag that ends where the
 * audio now ends.
 */
#include "Mp3Tags.h"

#include "ByteOrder.h"
#include "SoundFile.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace klw::media::mp3 {
namespace {

constexpr std::uint32_t kApeHasHeader = 0x80000000;

} // namespace

std::optional<std::uint64_t> id3v2Size(std::span<const std::uint8_t> b)
{
    // A version byte of 0xFF or a size byte with its top bit set means the bytes are not a valid
    // header.
    if (b.size() < kId3v2HeaderSize || std::memcmp(b.data(), "ID3", 3) != 0 || b[3] == 0xFF ||
        b[4] == 0xFF || ((b[6] | b[7] | b[8] | b[9]) & 0x80))
        return std::nullopt;
    // Size bytes 00 00 02 01 give 2 << 7 | 1 = 257, plus the 10 header bytes = 267, and 277 with
    // the footer flag.
    return kId3v2HeaderSize +
           (std::uint64_t(b[6]) << 21 | std::uint64_t(b[7]) << 14 | std::uint64_t(b[8]) << 7 |
            b[9]) +
           ((b[5] & 0x10) ? 10 : 0);
}

bool startsWithTag(std::span<const std::uint8_t> b)
{
    return (b.size() >= 3 && std::memcmp(b.data(), "TAG", 3) == 0) ||
           (b.size() >= 3 && std::memcmp(b.data(), "ID3", 3) == 0) ||
           (b.size() >= 8 && std::memcmp(b.data(), "APETAGEX", 8) == 0);
}

std::uint64_t endOfAudio(const SoundFile& file, std::uint64_t begin, std::uint64_t end)
{
    end = std::min(end, file.size());
    const std::uint64_t tailEnd = end;
    // Both tags' places in one read: an APEv2 footer ends where the audio or an ID3v1 tag does.
    std::array<std::uint8_t, kApeFooterSize + kId3v1Size> tail;
    // Where the range is shorter than both tags, only its own bytes are read.
    const std::size_t tailSize = std::size_t(std::min<std::uint64_t>(tail.size(), end - begin));
    const std::size_t got = file.readAt(end - tailSize, {tail.data(), tailSize});
    // The tail's bytes that end `before` bytes before its end, where all of them were read.
    const auto endingAt = [&](std::size_t before, std::size_t count) -> const std::uint8_t* {
        if (tailSize < before + count || got != tailSize)
            return nullptr;
        return tail.data() + tailSize - before - count;
    };
    if (const std::uint8_t* id3v1 = endingAt(0, kId3v1Size);
        id3v1 && std::memcmp(id3v1, "TAG", 3) == 0)
        end -= kId3v1Size;
    // After an ID3v1 tag, tailEnd - end is 128, so the APEv2 footer is sought just before it;
    // otherwise it is sought at the very end.
    const std::uint8_t* ape = endingAt(std::size_t(tailEnd - end), kApeFooterSize);
    if (ape && std::memcmp(ape, "APETAGEX", 8) == 0) {
        // The footer's size covers the items and the footer; a header adds another 32 bytes.
        const std::uint64_t size =
            std::uint64_t(le32(&ape[12])) + ((le32(&ape[20]) & kApeHasHeader) ? kApeFooterSize : 0);
        // A size larger than the range is ignored, and the audio end stays where it is.
        if (size <= end - begin)
            end -= size;
    }
    return end;
}

} // namespace klw::media::mp3
