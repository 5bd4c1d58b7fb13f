#include "WaveReader.h"

#include "ByteOrder.h"
#include "Mp3Reader.h"
#include "SndfileView.h"
#include "SoundFile.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <vector>

namespace klw::media {
namespace {

// RIFF WAVE (IBM and Microsoft, multimedia programming interface and data formats, 1.0):
//   0 "RIFF" (big-endian: "RIFX"), 4 u32le size of the rest of the file, 8 "WAVE", then chunks:
//   a 4-byte id, a u32le body size and the body, padded to an even length (some writers leave
//   the pad byte out: the next id is then looked for right after the body). "fact" holds the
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

// ds64 body: u64le RIFF size, u64le data size, u64le frame count, u32le table length, table.
constexpr std::uint64_t kDs64DataSizeAt = 8;
constexpr std::uint32_t kDs64BodySize = 28;
// RIFF data sizes up to this leave room for our header within a 32-bit RIFF size.
constexpr std::uint64_t kMaxRiffDataSize = kUnknownSize - 8192;
// A format chunk is 16 to 40 bytes; one much larger is not a format chunk.
constexpr std::uint32_t kMinFormatSize = 16;
constexpr std::uint32_t kMaxFormatSize = 4096;

// A chunk id is four printable ASCII characters.
bool startsChunk(const SoundFile& file, std::uint64_t at)
{
    std::array<std::uint8_t, 4> id{};
    return file.readAt(at, id) == id.size() &&
           std::all_of(id.begin(), id.end(), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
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
    const bool riff = hasMagic(header, 0, "RIFF");
    layout.bigEndian = hasMagic(header, 0, "RIFX");
    layout.rf64 = hasMagic(header, 0, "RF64") || hasMagic(header, 0, "BW64");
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
        if (hasMagic(header, 0, "fmt ") && layout.format.empty() && size >= kMinFormatSize &&
            size <= kMaxFormatSize) {
            layout.format.resize(size);
            if (file.readAt(body, layout.format) != size)
                layout.format.clear();
        } else if (hasMagic(header, 0, "fact") && size >= 4) {
            std::array<std::uint8_t, 4> frames{};
            if (riff && file.readAt(body, frames) == frames.size())
                layout.factFrames = le32(frames.data());
        } else if (hasMagic(header, 0, "ds64") && size >= kDs64DataSizeAt + 8) {
            std::array<std::uint8_t, 8> dataSize{};
            if (file.readAt(body + kDs64DataSizeAt, dataSize) == dataSize.size())
                ds64DataSize = le64(dataSize.data());
        } else if (hasMagic(header, 0, "data") && !layout.dataAt) {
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
                declared = held;
                layout.factFrames.reset(); // written, if at all, with the same unfinished header
            }
            layout.dataAt = body;
            layout.dataSize = std::min(declared, held);
            if (unfinished)
                break;
        }
        const std::uint64_t extent =
            hasMagic(header, 0, "data") && layout.rf64 ? layout.dataSize : size;
        if (extent >= held)
            break;
        at = body + extent + (extent & 1);
        // A writer that left out the pad byte. Where no chunk header fits after the body either
        // way, the walk ends here whatever the bytes say, and reading them past the end of the
        // file would cost two system calls for nothing.
        if ((extent & 1) && at - 1 + kChunkHeaderSize <= file.size() && !startsChunk(file, at) &&
            startsChunk(file, at - 1))
            at -= 1;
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
    // An unfinished RIFF file may hold more audio than a 32-bit size can say; RF64 says it.
    const bool rf64 = layout.rf64 || (!be && layout.dataSize > kMaxRiffDataSize);
    std::vector<std::uint8_t> out;
    out.reserve(80 + layout.format.size());
    if (rf64)
        put(out, "RF64");
    else if (be)
        put(out, "RIFX");
    else
        put(out, "RIFF");
    put32(out, 0, be); // the RIFF size, filled in below
    put(out, "WAVE");
    std::size_t ds64RiffSizeAt = 0;
    if (rf64) {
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
    put32(out, rf64 ? kUnknownSize : std::uint32_t(layout.dataSize), be);

    const std::uint64_t riffSize = out.size() - kChunkHeaderSize + layout.dataSize;
    std::vector<std::uint8_t> size;
    if (rf64) {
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

// The format chunk (WAVEFORMATEX), numbers in the file's byte order: u16 format tag, u16
// channels, u32 sample rate, u32 bytes per second, u16 block align, u16 bits per sample; the
// extensible form (tag 0xFFFE) adds u16 extension size (22), u16 valid bits, u32 channel mask
// and the 16-byte GUID of the real format (ksmedia.h).
constexpr std::uint16_t kFormatPcm = 0x0001;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::size_t kChannelsAt = 2;
constexpr std::size_t kRateAt = 4;
constexpr std::size_t kBlockAlignAt = 12;
constexpr std::size_t kBitsAt = 14;
constexpr std::size_t kExtensibleSize = 40;
constexpr std::size_t kSubFormatAt = 24;
constexpr std::array<std::uint8_t, 16> kSubFormatPcm{
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// libsndfile opens no file of more channels (SF_MAX_CHANNELS in its sources).
constexpr std::uint32_t kMaxChannels = 1024;

struct PcmFrames
{
    std::uint64_t frames;
    std::uint32_t rate;
};

// Integer PCM in whole bytes per sample, the block exactly one sample per channel: libsndfile
// counts such data as its bytes divided by the block, and so do we, without opening it. Every
// other format chunk, however plausible, goes to libsndfile.
std::optional<PcmFrames> plainPcmFrames(const Layout& layout)
{
    const std::vector<std::uint8_t>& f = layout.format;
    const auto u16 = [&](std::size_t at) {
        return std::uint16_t(layout.bigEndian ? f[at] << 8 | f[at + 1] : f[at] | f[at + 1] << 8);
    };
    const auto u32 = [&](std::size_t at) {
        return layout.bigEndian ? be32(f.data() + at) : le32(f.data() + at);
    };
    const std::uint16_t tag = u16(0);
    const bool extensiblePcm =
        tag == kFormatExtensible && !layout.bigEndian && f.size() >= kExtensibleSize &&
        std::equal(kSubFormatPcm.begin(), kSubFormatPcm.end(), f.begin() + kSubFormatAt);
    // libsndfile reads no RF64 file whose format chunk has a pad byte.
    if ((tag != kFormatPcm && !extensiblePcm) || (layout.rf64 && f.size() % 2 != 0))
        return std::nullopt;
    const std::uint32_t channels = u16(kChannelsAt);
    const std::uint32_t rate = u32(kRateAt);
    const std::uint32_t blockAlign = u16(kBlockAlignAt);
    const std::uint32_t bits = u16(kBitsAt);
    if (channels == 0 || channels > kMaxChannels || rate == 0 ||
        rate > std::uint32_t(std::numeric_limits<int>::max()) ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32) || blockAlign != channels * bits / 8)
        return std::nullopt;
    return PcmFrames{layout.dataSize / blockAlign, rate};
}

bool isBlockCoded(int subformat)
{
    return subformat == SF_FORMAT_IMA_ADPCM || subformat == SF_FORMAT_MS_ADPCM ||
           subformat == SF_FORMAT_GSM610;
}

} // namespace

bool WaveReader::recognises(std::span<const std::uint8_t> head) const
{
    return (hasMagic(head, 0, "RIFF") || hasMagic(head, 0, "RIFX") || hasMagic(head, 0, "RF64") ||
            hasMagic(head, 0, "BW64")) &&
           hasMagic(head, 8, "WAVE");
}

ReadResult WaveReader::length(SoundFile& file) const
{
    std::array<std::uint8_t, kRiffHeaderSize> head{};
    if (file.readAt(0, head) != head.size() || !recognises(head))
        return ReadResult::none(Reason::NoWaveHeader);

    const Layout layout = inspectChunks(file);
    if (layout.format.empty())
        return ReadResult::none(Reason::NoFormatChunk);
    if (!layout.dataAt)
        return ReadResult::none(Reason::NoDataChunk);
    // MPEG layer III (format 0x55): its frames, not libsndfile's guess from the bitrate.
    if (layout.format[0] == 0x55 && layout.format[1] == 0)
        return mpegStreamLength(file, *layout.dataAt, *layout.dataAt + layout.dataSize);
    if (m_pcm == Pcm::counted) {
        if (const std::optional<PcmFrames> pcm = plainPcmFrames(layout)) {
            if (pcm->frames == 0)
                return ReadResult::none(Reason::NoAudio);
            return ReadResult::of(static_cast<double>(pcm->frames) / pcm->rate);
        }
    }
    const SndfileStream sound({file, headerFor(layout), *layout.dataAt, layout.dataSize});
    const std::optional<SF_INFO> opened = sound.info();
    if (!opened)
        return ReadResult::none(Reason::WaveUnreadable);
    const SF_INFO& info = *opened;

    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX && type != SF_FORMAT_RF64)
        return ReadResult::none(Reason::NotWave);
    if (info.samplerate <= 0)
        return ReadResult::none(Reason::NoSampleRate);

    sf_count_t frames = info.frames;
    if (layout.factFrames && *layout.factFrames > 0 &&
        isBlockCoded(info.format & SF_FORMAT_SUBMASK))
        frames = std::min<sf_count_t>(frames, *layout.factFrames);
    if (frames <= 0)
        return ReadResult::none(Reason::NoAudio);
    return ReadResult::of(static_cast<double>(frames) / info.samplerate);
}

} // namespace klw::media
