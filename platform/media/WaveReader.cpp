#include "WaveReader.h"

#include "Mp3Reader.h"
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

// RIFF WAVE (IBM and Microsoft, multimedia programming interface and data formats, 1.0):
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
constexpr int kMaxChunks = 65536;

bool hasTag(std::span<const std::uint8_t> bytes, std::size_t at, const char (&tag)[5])
{
    return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// ds64 body: u64le RIFF size, u64le data size, u64le frame count, u32le table length, table.
constexpr std::uint64_t kDs64DataSizeAt = 8;
constexpr std::uint32_t kDs64BodySize = 28;
// A format chunk is 16 to 40 bytes; one much larger is not a format chunk.
constexpr std::uint32_t kMinFormatSize = 16;
constexpr std::uint32_t kMaxFormatSize = 4096;

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

std::uint64_t le64(const std::uint8_t* p)
{
    return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
}

// What the length depends on, found by our own walk over the chunks.
struct Layout
{
    bool bigEndian = false; // RIFX
    bool rf64 = false;      // RF64 or BW64
    std::vector<std::uint8_t> format;
    std::optional<std::uint32_t> factFrames;
    std::optional<std::uint64_t> dataAt;
    std::uint64_t dataSize = 0; // the audio bytes really in the file
};

Layout inspectChunks(const SoundFile& file)
{
    Layout layout;
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    if (file.readAt(0, header) != header.size())
        return layout;
    const bool riff = hasTag(header, 0, "RIFF");
    layout.bigEndian = hasTag(header, 0, "RIFX");
    layout.rf64 = hasTag(header, 0, "RF64") || hasTag(header, 0, "BW64");
    const auto size32 = [&layout](const std::uint8_t* p) {
        return layout.bigEndian ? be32(p) : le32(p);
    };
    const std::uint64_t riffSize = size32(header.data() + kRiffSizeAt);
    std::optional<std::uint64_t> ds64DataSize;

    std::uint64_t at = kRiffHeaderSize;
    for (int i = 0; i < kMaxChunks && at + kChunkHeaderSize <= file.size(); ++i) {
        if (file.readAt(at, header) != header.size())
            break;
        const std::uint32_t size = size32(header.data() + kChunkSizeAt);
        const std::uint64_t body = at + kChunkHeaderSize;
        const std::uint64_t held = file.size() - body;
        if (hasTag(header, 0, "fmt ") && layout.format.empty() && size >= kMinFormatSize &&
            size <= kMaxFormatSize) {
            layout.format.resize(size);
            if (file.readAt(body, layout.format) != size)
                layout.format.clear();
        } else if (hasTag(header, 0, "fact") && size >= 4) {
            std::array<std::uint8_t, 4> frames{};
            if (riff && file.readAt(body, frames) == frames.size())
                layout.factFrames = le32(frames.data());
        } else if (hasTag(header, 0, "ds64") && size >= kDs64DataSizeAt + 8) {
            std::array<std::uint8_t, 8> dataSize{};
            if (file.readAt(body + kDs64DataSizeAt, dataSize) == dataSize.size())
                ds64DataSize = le64(dataSize.data());
        } else if (hasTag(header, 0, "data") && !layout.dataAt) {
            std::uint64_t declared = size;
            if (layout.rf64 && size == kUnknownSize && ds64DataSize)
                declared = *ds64DataSize;
            // A recorder that never came back to write the sizes of a RIFF file leaves a data
            // size of 0xFFFFFFFF, or 0 where the RIFF size does not account for the bytes that
            // follow: the data then runs to the end of the file.
            const bool unfinished =
                riff &&
                (size == kUnknownSize || (size == 0 && held > 0 && riffSize + 8 != file.size()));
            if (unfinished) {
                declared = std::min<std::uint64_t>(held, kUnknownSize);
                layout.factFrames.reset(); // written, if at all, with the same unfinished header
            }
            layout.dataAt = body;
            layout.dataSize = std::min(declared, held);
            if (unfinished)
                break;
        }
        const std::uint64_t extent =
            hasTag(header, 0, "data") && layout.rf64 ? layout.dataSize : size;
        if (extent >= held)
            break;
        at = body + extent + (extent & 1);
    }
    return layout;
}

void put(std::vector<std::uint8_t>& out, const char (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(tag[i]));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    put32(out, std::uint32_t(v), false);
    put32(out, std::uint32_t(v >> 32), false);
}

// libsndfile is not shown the file itself but a header of our own, with just the chunks the
// length needs, followed by the file's audio bytes. Its parsers of metadata chunks loop forever
// on some crafted sizes (a LIST or INFO chunk with a sub-chunk of 0xFFFFFFF8 bytes does), and a
// file whose sizes do not add up can lead it to such a chunk where our walk saw none; with
// only fmt, fact, ds64 and data, written by us, there is nothing for it to lose its way in.
std::vector<std::uint8_t> headerFor(const Layout& layout)
{
    const bool be = layout.bigEndian;
    std::vector<std::uint8_t> out;
    out.reserve(80 + layout.format.size());
    if (layout.rf64)
        put(out, "RF64");
    else if (be)
        put(out, "RIFX");
    else
        put(out, "RIFF");
    put32(out, 0, be); // the RIFF size, filled in below
    put(out, "WAVE");
    std::size_t ds64RiffSizeAt = 0;
    if (layout.rf64) {
        put(out, "ds64");
        put32(out, kDs64BodySize, false);
        ds64RiffSizeAt = out.size();
        put64(out, 0);
        put64(out, layout.dataSize);
        put64(out, 0); // frame count: libsndfile takes it from the data
        put32(out, 0, false);
    }
    put(out, "fmt ");
    put32(out, std::uint32_t(layout.format.size()), be);
    out.insert(out.end(), layout.format.begin(), layout.format.end());
    if (layout.format.size() & 1)
        out.push_back(0);
    if (layout.factFrames) {
        put(out, "fact");
        put32(out, 4, be);
        put32(out, *layout.factFrames, be);
    }
    put(out, "data");
    put32(out, layout.rf64 ? kUnknownSize : std::uint32_t(layout.dataSize), be);

    const std::uint64_t riffSize = out.size() - kChunkHeaderSize + layout.dataSize;
    std::vector<std::uint8_t> size;
    if (layout.rf64) {
        put32(size, kUnknownSize, false);
        std::vector<std::uint8_t> size64;
        put64(size64, riffSize);
        std::copy(size64.begin(), size64.end(), out.begin() + std::ptrdiff_t(ds64RiffSizeAt));
    } else {
        put32(size, std::uint32_t(std::min<std::uint64_t>(riffSize, kUnknownSize)), be);
    }
    std::copy(size.begin(), size.end(), out.begin() + std::ptrdiff_t(kRiffSizeAt));
    return out;
}

// What libsndfile reads through: our header, then the file's audio bytes.
struct VirtualFile
{
    const SoundFile& file;
    std::vector<std::uint8_t> header;
    std::uint64_t dataAt;
    std::uint64_t dataSize;
    sf_count_t position = 0;

    sf_count_t length() const { return sf_count_t(header.size() + dataSize); }
};

VirtualFile& virtualFile(void* user)
{
    return *static_cast<VirtualFile*>(user);
}

sf_count_t vfLength(void* user)
{
    return virtualFile(user).length();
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
        base = vf.length();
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
    if (count <= 0 || vf.position >= vf.length())
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(into);
    const auto wanted = std::uint64_t(std::min<sf_count_t>(count, vf.length() - vf.position));
    std::uint64_t done = 0;
    auto from = std::uint64_t(vf.position);
    if (from < vf.header.size()) {
        done = std::min<std::uint64_t>(wanted, vf.header.size() - from);
        std::memcpy(bytes, vf.header.data() + from, done);
        from += done;
    }
    if (done < wanted)
        done += vf.file.readAt(vf.dataAt + (from - vf.header.size()),
                               {bytes + done, std::size_t(wanted - done)});
    vf.position += sf_count_t(done);
    return sf_count_t(done);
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
    if (layout.format.empty())
        return ReadResult::none("no format chunk");
    if (!layout.dataAt)
        return ReadResult::none("no data chunk");
    // MPEG layer III (format 0x55): its frames, not libsndfile's guess from the bitrate.
    if (layout.format[0] == 0x55 && layout.format[1] == 0)
        return mpegStreamLength(file, *layout.dataAt, *layout.dataAt + layout.dataSize);
    VirtualFile vf{file, headerFor(layout), *layout.dataAt, layout.dataSize};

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
