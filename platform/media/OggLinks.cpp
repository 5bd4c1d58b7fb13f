#include "OggLinks.h"

#include "BlockReader.h"
#include "FormatReader.h"
#include "ReadPace.h"
#include "SoundFile.h"

namespace klw::media {
namespace {

// Ogg page (RFC 3533, 6): "OggS", version 0, header type (0x02: the first page of a logical
// stream, "beginning of stream"), u64le granule position, u32le serial, u32le sequence, u32le
// CRC, the number of segments at byte 26 and their sizes after it; the page's body is their sum.
// A link starts with the first pages of all its streams, so a page that begins a stream after
// one that does not begins the next link (RFC 3533, 4).
constexpr std::size_t kPageHeaderSize = 27;
constexpr std::size_t kSegmentsAt = 26;
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kTypeAt = 5;
constexpr std::uint8_t kBeginsStream = 0x02;
constexpr std::size_t kMaxSegments = 255;

} // namespace

OggLinks findOggLinks(const SoundFile& file)
{
    OggLinks links;
    const std::uint64_t end = file.size();
    mp3::BlockReader bytes(file, end);
    const ReadPace pace(file.control(), 0, end);
    int checkedReads = bytes.reads();
    bool inLinkHeaders = true;
    std::uint64_t at = 0;
    while (end - at >= kPageHeaderSize) {
        const std::span<const std::uint8_t> page = bytes.at(at, kPageHeaderSize + kMaxSegments);
        if (page.size() < kPageHeaderSize || !hasMagic(page, 0, "OggS") || page[kVersionAt] != 0)
            break;
        const std::size_t segments = page[kSegmentsAt];
        if (page.size() < kPageHeaderSize + segments)
            break;
        std::uint64_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += page[kPageHeaderSize + i];
        const bool beginsStream = (page[kTypeAt] & kBeginsStream) != 0;
        if (beginsStream && !inLinkHeaders)
            links.starts.push_back(at);
        inLinkHeaders = beginsStream;
        at += kPageHeaderSize + segments + body;
        if (bytes.reads() != checkedReads) {
            checkedReads = bytes.reads();
            if (pace.cannotFinish(at)) {
                links.stopped = true;
                break;
            }
        }
    }
    return links;
}

} // namespace klw::media
