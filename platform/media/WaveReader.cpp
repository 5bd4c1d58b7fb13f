#include "WaveReader.h"

#include "SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// libsndfile prints nothing to the console: what it has to say stays in the handle's log.

namespace klw::media {
namespace {

// RIFF WAVE (Multimedia Programming Interface and Data Specifications 1.0, IBM and Microsoft):
//   0 "RIFF" (big-endian: "RIFX"), 4 u32le size of the rest of the file, 8 "WAVE", then chunks:
//   a 4-byte id, a u32le body size and the body, padded to an even length. "fact" holds the
//   frame count as u32le at body + 0; for block-coded formats (ADPCM, GSM) it is the only record
//   of how much of the last block is audio.
// RF64 (EBU Tech 3306) and BW64 (ITU-R BS.2088): "RF64"/"BW64" where "RIFF" was, the 32-bit
//   sizes 0xFFFFFFFF and the real ones in a "ds64" chunk. BW64 is RF64 under another name.
constexpr std::uint64_t kRiffHeaderSize = 12;
constexpr std::uint64_t kChunkHeaderSize = 8;
constexpr std::uint64_t kRiffSizeAt = 4;
constexpr std::uint64_t kChunkSizeAt = 4;
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
// Real files have a handful of chunks before the data; a crafted one must not keep us reading.
constexpr int kMaxChunks = 4096;

bool hasTag(std::span<const std::uint8_t> bytes, std::size_t at, const char (&tag)[5])
{
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::array<std::uint8_t, 4> le32Bytes(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Bytes libsndfile is shown instead of what the file holds at that offset.
struct Overlay
{
    std::uint64_t offset;
    std::array<std::uint8_t, 4> bytes;
};

// Of the chunks, libsndfile needs these to find the length; the others hold metadata. Its
// parsers of some of those loop forever on crafted sizes (a LIST or INFO chunk with a sub-chunk
// of size 0xFFFFFFF8 does), so they are shown to it under an id it does not know, and it skips
// them by their size like any unknown chunk. Only printable ids are hidden: a walk that has lost
// step with the file must not write over what libsndfile does read.
constexpr std::array<const char*, 4> kNeededChunks{"fmt ", "fact", "data", "ds64"};
constexpr std::array<std::uint8_t, 4> kHiddenId{'v', 'o', 'i', 'd'};
// ds64 body: u64le RIFF size, u64le data size, u64le frame count, then a table
constexpr std::uint64_t kDs64DataSizeAt = 8;

bool isHidden(std::span<const std::uint8_t> id)
{
    if (!std::all_of(id.begin(), id.begin() + 4,
                     [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }))
        return false;
    return std::none_of(kNeededChunks.begin(), kNeededChunks.end(),
                        [&](const char* needed) { return std::memcmp(id.data(), needed, 4) == 0; });
}

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

std::uint64_t le64(const std::uint8_t* p)
{
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

struct Layout
{
    std::optional<std::uint32_t> factFrames;
    // What libsndfile is shown instead of the file's bytes: hidden chunk ids, and the size of
    // unfinished data. A recorder that never came back to write the sizes of a RIFF file leaves a
    // data size of 0xFFFFFFFF, or 0 where the RIFF size does not account for the bytes that
    // follow. The data then runs to the end of the file; libsndfile is shown that size.
    std::vector<Overlay> overlays;
};

Layout inspectChunks(const SoundFile& file)
{
    Layout layout;
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    if (file.readAt(0, header) != header.size())
        return layout;
    const bool riff = hasTag(header, 0, "RIFF");
    const bool bigEndian = hasTag(header, 0, "RIFX");
    const auto size32 = [bigEndian](const std::uint8_t* p) {
        return bigEndian ? be32(p) : le32(p);
    };
    const std::uint64_t riffSize = size32(header.data() + kRiffSizeAt);
    std::optional<std::uint64_t> ds64DataSize;

    std::uint64_t at = kRiffHeaderSize;
    for (int i = 0; i < kMaxChunks && at + kChunkHeaderSize <= file.size(); ++i) {
        if (file.readAt(at, header) != header.size())
            break;
        const std::uint32_t size = size32(header.data() + kChunkSizeAt);
        const std::uint64_t body = at + kChunkHeaderSize;
        std::uint64_t extent = size;
        if (hasTag(header, 0, "fact") && size >= 4) {
            std::array<std::uint8_t, 4> frames{};
            if (riff && file.readAt(body, frames) == frames.size())
                layout.factFrames = le32(frames.data());
        } else if (hasTag(header, 0, "ds64") && size >= kDs64DataSizeAt + 8) {
            std::array<std::uint8_t, 8> dataSize{};
            if (file.readAt(body + kDs64DataSizeAt, dataSize) == dataSize.size())
                ds64DataSize = le64(dataSize.data());
        } else if (hasTag(header, 0, "data")) {
            const std::uint64_t held = file.size() - body;
            const bool unfinished =
                riff &&
                (size == kUnknownSize || (size == 0 && held > 0 && riffSize + 8 != file.size()));
            if (unfinished) {
                const auto shown = std::uint32_t(std::min<std::uint64_t>(held, kUnknownSize));
                layout.overlays.push_back(Overlay{at + kChunkSizeAt, le32Bytes(shown)});
                layout.factFrames.reset(); // written, if at all, with the same unfinished header
                break;
            }
            if (!riff && !bigEndian && size == kUnknownSize && ds64DataSize)
                extent = *ds64DataSize;
        } else if (isHidden(header)) {
            layout.overlays.push_back(Overlay{at, kHiddenId});
        }
        if (extent >= file.size() - body)
            break;
        at = body + extent + (extent & 1);
    }
    return layout;
}

// libsndfile reads through these over the SoundFile, with the overlays applied.
struct VirtualFile
{
    const SoundFile& file;
    std::vector<Overlay> overlays;
    sf_count_t position = 0;
};

VirtualFile& virtualFile(void* user)
{
    return *static_cast<VirtualFile*>(user);
}

sf_count_t vfLength(void* user)
{
    return static_cast<sf_count_t>(virtualFile(user).file.size());
}

sf_count_t vfSeek(sf_count_t offset, int whence, void* user)
{
    VirtualFile& vf = virtualFile(user);
    sf_count_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = vf.position;
        break;
    case SEEK_END:
        base = static_cast<sf_count_t>(vf.file.size());
        break;
    default:
        return -1;
    }
    if (offset > std::numeric_limits<sf_count_t>::max() - base || base + offset < 0)
        return -1;
    vf.position = base + offset;
    return vf.position;
}

sf_count_t vfRead(void* into, sf_count_t count, void* user)
{
    VirtualFile& vf = virtualFile(user);
    if (count <= 0)
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(into);
    const auto from = static_cast<std::uint64_t>(vf.position);
    const std::size_t got = vf.file.readAt(from, {bytes, static_cast<std::size_t>(count)});
    for (const Overlay& o : vf.overlays) {
        for (std::size_t i = 0; i < o.bytes.size(); ++i) {
            const std::uint64_t at = o.offset + i;
            if (at >= from && at < from + got)
                bytes[at - from] = o.bytes[i];
        }
    }
    vf.position += static_cast<sf_count_t>(got);
    return static_cast<sf_count_t>(got);
}

sf_count_t vfWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t vfTell(void* user)
{
    return virtualFile(user).position;
}

bool isBlockCoded(int subformat)
{
    return subformat == SF_FORMAT_IMA_ADPCM || subformat == SF_FORMAT_MS_ADPCM ||
           subformat == SF_FORMAT_GSM610;
}

} // namespace

bool WaveReader::recognises(std::span<const std::uint8_t> head) const
{
    return (hasTag(head, 0, "RIFF") || hasTag(head, 0, "RIFX") || hasTag(head, 0, "RF64") ||
            hasTag(head, 0, "BW64")) &&
           hasTag(head, 8, "WAVE");
}

ReadResult WaveReader::length(SoundFile& file) const
{
    std::array<std::uint8_t, kRiffHeaderSize> head{};
    if (file.readAt(0, head) != head.size() || !recognises(head))
        return ReadResult::none("no WAVE header");

    const Layout layout = inspectChunks(file);
    VirtualFile vf{file, layout.overlays};
    if (hasTag(head, 0, "BW64"))
        vf.overlays.push_back(Overlay{0, {'R', 'F', '6', '4'}});

    SF_VIRTUAL_IO io{vfLength, vfSeek, vfRead, vfWrite, vfTell};
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, decltype(&sf_close)> sound(
        sf_open_virtual(&io, SFM_READ, &info, &vf), &sf_close);
    if (!sound)
        return ReadResult::none("libsndfile cannot read this WAVE file");

    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_RF64)
        return ReadResult::none("not a WAVE file");
    if (info.samplerate <= 0)
        return ReadResult::none("no sample rate");

    sf_count_t frames = info.frames;
    if (layout.factFrames && *layout.factFrames > 0 &&
        isBlockCoded(info.format & SF_FORMAT_SUBMASK))
        frames = std::min<sf_count_t>(frames, *layout.factFrames);
    if (frames <= 0)
        return ReadResult::none("no audio");
    return ReadResult::of(static_cast<double>(frames) / info.samplerate);
}

} // namespace klw::media
