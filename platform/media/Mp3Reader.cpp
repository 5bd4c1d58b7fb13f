#include "Mp3Reader.h"

#include "SoundFile.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace klw::media {
namespace {

// MPEG audio frame header (ISO/IEC 11172-3 2.4.1.3; ISO/IEC 13818-3 for MPEG-2; MPEG-2.5 is the
// same with version 00), 32 bits big-endian:
//   11 sync (all set) | 2 version: 00 MPEG-2.5, 01 reserved, 10 MPEG-2, 11 MPEG-1
//   | 2 layer: 01 III, 10 II, 11 I, 00 reserved | 1 protection: 0 = a 16-bit CRC follows
//   | 4 bitrate index: 0 free format, 15 invalid | 2 rate index: 3 invalid | 1 padding
//   | 1 private | 2 channel mode: 11 mono | 2 mode extension | 1 copyright | 1 original
//   | 2 emphasis
struct FrameHeader
{
    bool mpeg1 = false;
    int layer = 0; // 1, 2 or 3
    bool crc = false;
    bool mono = false;
    long rate = 0;
};

std::optional<FrameHeader> parseFrameHeader(const std::uint8_t* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static constexpr long kMpeg1Rates[] = {44100, 48000, 32000};
    FrameHeader h;
    h.mpeg1 = version == 3;
    h.layer = 4 - layerBits;
    h.crc = (p[1] & 1) == 0;
    h.mono = (p[3] >> 6) == 3;
    h.rate = kMpeg1Rates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    return h;
}

long samplesPerFrame(const FrameHeader& h)
{
    return h.layer == 1 ? 384 : (h.layer == 3 && !h.mpeg1) ? 576 : 1152;
}

// ID3v2 (id3.org, ID3v2.4.0 structure, 3.1): "ID3", major and minor version (never 0xFF),
// flags, then the tag size as four 7-bit bytes.
bool isId3v2Header(std::span<const std::uint8_t> head)
{
    return head.size() >= 10 && std::memcmp(head.data(), "ID3", 3) == 0 && head[3] != 0xFF &&
           head[4] != 0xFF && (head[6] | head[7] | head[8] | head[9]) < 0x80;
}

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// The info frame: a first layer III frame that carries no audio but facts about the stream.
//   Xing, and "Info" as LAME calls it in CBR files: at 4 + 2 if CRC + side info (MPEG-1: 32
//   bytes, mono 17; MPEG-2 and 2.5: 17, mono 9): "Xing"/"Info", u32be flags (1 frame count,
//   2 byte count, 4 TOC, 8 quality), then the frame count and the byte count where flagged.
//   VBRI (Fraunhofer encoder): at 4 + 32: "VBRI", u16be version, delay and quality, u32be byte
//   count, u32be frame count.
// The frame count leaves the info frame out; the byte count is that of the MPEG stream.
struct InfoFrame
{
    bool vbri = false;
    std::optional<std::uint32_t> frames;
    std::optional<std::uint32_t> bytes;
};

std::optional<InfoFrame> parseInfoFrame(std::span<const std::uint8_t> frame, const FrameHeader& h)
{
    if (h.layer != 3)
        return std::nullopt;
    const std::size_t sideInfo = h.mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const std::size_t xing = 4 + (h.crc ? 2 : 0) + sideInfo;
    if (frame.size() >= xing + 8 && (std::memcmp(frame.data() + xing, "Xing", 4) == 0 ||
                                     std::memcmp(frame.data() + xing, "Info", 4) == 0)) {
        InfoFrame info;
        const std::uint32_t flags = be32(frame.data() + xing + 4);
        std::size_t at = xing + 8;
        if ((flags & 1) && frame.size() >= at + 4) {
            info.frames = be32(frame.data() + at);
            at += 4;
        }
        if ((flags & 2) && frame.size() >= at + 4)
            info.bytes = be32(frame.data() + at);
        return info;
    }
    constexpr std::size_t vbri = 4 + 32;
    if (frame.size() >= vbri + 18 && std::memcmp(frame.data() + vbri, "VBRI", 4) == 0) {
        InfoFrame info;
        info.vbri = true;
        info.bytes = be32(frame.data() + vbri + 10);
        info.frames = be32(frame.data() + vbri + 14);
        return info;
    }
    return std::nullopt;
}

// An info frame is believed only where the file can hold what it claims: a frame count above
// zero that fits the bytes after it even at the lowest bitrate (MPEG-1 layer III 32 kbit/s,
// MPEG-2 and 2.5 8 kbit/s; 144 or 72 bytes per frame per bit/s/rate), and a byte count no
// bigger than the stream. A file cut short claims more bytes than it has.
bool believable(const InfoFrame& info, const FrameHeader& h, std::uint64_t streamBytes,
                std::uint64_t infoFrameBytes)
{
    if (!info.frames || *info.frames == 0 || streamBytes < infoFrameBytes)
        return false;
    const std::uint64_t smallestFrame =
        h.mpeg1 ? 144 * 32000 / std::uint64_t(h.rate) : 72 * 8000 / std::uint64_t(h.rate);
    if (std::uint64_t(*info.frames) * smallestFrame > streamBytes - infoFrameBytes)
        return false;
    return !info.bytes || *info.bytes <= streamBytes;
}

// Past the junk libmpg123 skips before the first frame (at least 64 KiB), a search for the next
// frame gives up after this many bytes: a large file without frames is not read to its end.
constexpr long kResyncLimit = 64 * 1024;

// Before its first frame libmpg123 steps through junk a byte at a time, and behind "RIFF" it
// looks for "data" to the end of the file. Real files have their first frame well within this
// many bytes read (ID3v2 tags are skipped, not read).
constexpr std::uint64_t kOpenReadLimit = 1024 * 1024;

// libmpg123 reads the SoundFile through these, with its own position, from a buffer: it asks
// for as little as one byte at a time.
struct Source
{
    static constexpr std::size_t kBlock = 16 * 1024;

    explicit Source(const SoundFile& f) : file(f), block(std::make_unique<std::uint8_t[]>(kBlock))
    {
    }

    const SoundFile& file;
    off_t position = 0;
    std::unique_ptr<std::uint8_t[]> block;
    std::uint64_t blockAt = 0;
    std::size_t blockSize = 0;
    // Bytes libmpg123 may still read; past them the file ends for it.
    std::uint64_t allowance = std::numeric_limits<std::uint64_t>::max();
};

mpg123_ssize_t sourceRead(void* handle, void* into, std::size_t count)
{
    auto& source = *static_cast<Source*>(handle);
    auto* out = static_cast<std::uint8_t*>(into);
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, source.allowance));
    std::size_t done = 0;
    while (done < count) {
        const auto at = static_cast<std::uint64_t>(source.position);
        if (at < source.blockAt || at >= source.blockAt + source.blockSize) {
            if (count - done >= Source::kBlock) { // a frame body larger than the buffer
                const std::size_t got = source.file.readAt(at, {out + done, count - done});
                source.position += static_cast<off_t>(got);
                done += got;
                break;
            }
            source.blockAt = at;
            source.blockSize = source.file.readAt(at, {source.block.get(), Source::kBlock});
            if (source.blockSize == 0)
                break;
        }
        const std::size_t offset = static_cast<std::size_t>(at - source.blockAt);
        const std::size_t n = std::min(count - done, source.blockSize - offset);
        std::memcpy(out + done, source.block.get() + offset, n);
        source.position += static_cast<off_t>(n);
        done += n;
    }
    source.allowance -= std::min<std::uint64_t>(done, source.allowance);
    return static_cast<mpg123_ssize_t>(done);
}

off_t sourceSeek(void* handle, off_t offset, int whence)
{
    auto& source = *static_cast<Source*>(handle);
    off_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = source.position;
        break;
    case SEEK_END:
        // libmpg123 looks for an ID3v1 tag at the end: the end as it is now, since a file that
        // shrank since it was opened would otherwise give a short read there and no length.
        base = static_cast<off_t>(source.file.currentSize());
        break;
    default:
        return -1;
    }
    if (offset > std::numeric_limits<off_t>::max() - base || base + offset < 0)
        return -1;
    source.position = base + offset;
    return source.position;
}

using Handle = std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)>;

Handle makeHandle()
{
    int error = MPG123_OK;
    Handle handle(mpg123_new(nullptr, &error), &mpg123_delete);
    if (!handle)
        return handle;
    // QUIET: libmpg123 would tell stderr about every broken file. GAPLESS: the encoder delay and
    // padding of the LAME tag come off the length. SKIP_ID3V2: tags are skipped unread.
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2,
                 0);
    mpg123_param(handle.get(), MPG123_RESYNC_LIMIT, kResyncLimit, 0);
    if (mpg123_replace_reader_handle(handle.get(), sourceRead, sourceSeek, nullptr) != MPG123_OK)
        handle.reset();
    return handle;
}

// One handle per thread, opened anew for each file: making one costs about as much as opening
// a file with it.
mpg123_handle* threadHandle()
{
    thread_local Handle handle(nullptr, &mpg123_delete);
    if (!handle)
        handle = makeHandle();
    return handle.get();
}

// One stream of the file; opening again starts over with the flags changed.
class Stream
{
public:
    explicit Stream(const SoundFile& file) : m_source(file), m_handle(threadHandle()) {}
    ~Stream()
    {
        if (m_handle)
            mpg123_close(m_handle);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool valid() const { return m_handle != nullptr; }
    mpg123_handle* get() const { return m_handle; }

    // Opens at the start of the file and parses up to the first frame, which libmpg123 only
    // accepts when a valid frame header follows it.
    bool open(bool ignoreInfoFrame)
    {
        mpg123_param(m_handle, ignoreInfoFrame ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS,
                     MPG123_IGNORE_INFOFRAME, 0);
        m_source.position = 0;
        m_source.allowance = kOpenReadLimit;
        if (mpg123_open_handle(m_handle, &m_source) != MPG123_OK)
            return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        const bool opened = mpg123_getformat(m_handle, &rate, &channels, &encoding) == MPG123_OK;
        m_source.allowance = std::numeric_limits<std::uint64_t>::max();
        return opened;
    }

private:
    Source m_source;
    mpg123_handle* m_handle;
};

// The first frame as libmpg123 found it, with the info frame read as a frame.
struct FirstFrame
{
    std::uint64_t at = 0;
    std::vector<std::uint8_t> bytes;
};

std::optional<FirstFrame> openFirstFrame(Stream& stream, const SoundFile& file)
{
    if (!stream.valid() || !stream.open(true))
        return std::nullopt;
    mpg123_frameinfo2 info{};
    if (mpg123_info2(stream.get(), &info) != MPG123_OK || info.framesize < 4)
        return std::nullopt;
    const off_t at = mpg123_framepos(stream.get());
    if (at < 0)
        return std::nullopt;
    FirstFrame first{static_cast<std::uint64_t>(at),
                     std::vector<std::uint8_t>(static_cast<std::size_t>(info.framesize))};
    if (file.readAt(first.at, first.bytes) != first.bytes.size())
        return std::nullopt;
    return first;
}

// ---- The frame walk ---------------------------------------------------------------------------
// mpg123_scan reads every frame of the file as libmpg123 plays it, with one read (a call into
// our Source) per header and per body, and one per byte where it searches. The walk does the
// same over large blocks of the file: what it takes as a frame, as a tag or as junk, and where it
// gives up, is libmpg123's (1.31, parse.c: read_frame, decode_header, wetwork), so that the
// counts agree on any input, not only on well-made files.

// Largest frame body libmpg123 reads (MAXFRAMESIZE); larger frames are junk to it.
constexpr int kMaxBody = 3456;

// Bitrates in kbit/s by [MPEG-2 or 2.5][layer - 1][bitrate index] (ISO/IEC 11172-3 2.4.2.3,
// ISO/IEC 13818-3 2.4.2.3); index 0 is free format, 15 invalid.
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// Sample rates by rate index: MPEG-1, MPEG-2, MPEG-2.5 (the reserved version 01 is read as
// MPEG-2.5, as libmpg123 reads it).
constexpr std::array<long, 9> kRates{44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// What a header must hold before libmpg123 decodes it: sync, a layer, a bitrate index other
// than 15 and a rate index other than 3.
bool passesCheck(std::uint32_t head)
{
    return (head & 0xFFE00000) == 0xFFE00000 && ((head >> 17) & 3) != 0 &&
           ((head >> 12) & 15) != 15 && ((head >> 10) & 3) != 3;
}

// A free-format frame ends where the next header of the same stream begins: sync, version,
// layer, bitrate index, rate index and channel mode all equal.
constexpr std::uint32_t kSameStreamMask = 0xFFFEFCC0;

struct DecodedHeader
{
    int body = 0; // bytes after the 4 header bytes
    int samples = 0;
    std::size_t rateIndex = 0;
};

// Per-channel samples of the frames, by rate index.
using SamplesByRate = std::array<std::int64_t, kRates.size()>;

struct Walk
{
    detail::FrameCount count;
    SamplesByRate samples{};
    bool gaveUp = false;
};

// The file in blocks, read forward with a little room to step back.
class BlockReader
{
public:
    static constexpr std::size_t kBlock = 128 * 1024;
    static constexpr std::size_t kBehind = 64; // libmpg123 steps back at most 31 bytes

    explicit BlockReader(const SoundFile& file)
        : m_file(file), m_bytes(std::make_unique<std::uint8_t[]>(kBlock))
    {
    }

    // Up to count bytes (at most kBlock - kBehind) from offset; fewer only at the end of the
    // file. Valid until the next call.
    std::span<const std::uint8_t> at(std::uint64_t offset, std::size_t count)
    {
        const std::uint64_t end = m_start + m_size;
        if (offset < m_start || (offset + count > end && !(m_atEnd && offset <= end))) {
            m_start = offset - std::min<std::uint64_t>(offset, kBehind);
            m_size = m_file.readAt(m_start, {m_bytes.get(), kBlock});
            m_atEnd = m_size < kBlock;
        }
        const std::uint64_t from = std::min(offset - m_start, std::uint64_t(m_size));
        return {m_bytes.get() + from, std::min<std::size_t>(count, m_size - from)};
    }

private:
    const SoundFile& m_file;
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::uint64_t m_start = 0;
    std::size_t m_size = 0;
    bool m_atEnd = false;
};

class FrameWalker
{
public:
    // freeFormatBody: the body of a free-format first frame less its padding byte, else -1.
    FrameWalker(const SoundFile& file, std::uint64_t firstAt, int freeFormatBody)
        : m_bytes(file), m_at(firstAt), m_freeFormatBody(freeFormatBody)
    {
    }

    Walk run()
    {
        while (std::optional<DecodedHeader> frame = nextFrame()) {
            if (m_bytes.at(m_at, std::size_t(frame->body)).size() < std::size_t(frame->body))
                break; // cut short: libmpg123 does not count it
            m_at += std::uint64_t(frame->body);
            ++m_walk.count.frames;
            m_walk.count.samples += frame->samples;
            m_walk.samples[frame->rateIndex] += frame->samples;
        }
        return m_walk;
    }

private:
    enum class Outcome
    {
        frame,
        notFrame,
        end
    };

    // A crafted stream can make every free-format header fail its search for the next header:
    // that is up to kMaxBody bytes searched five times per frame. Real files fail a handful.
    static constexpr int kFreeFormatMisses = 1000;

    BlockReader m_bytes;
    std::uint64_t m_at; // libmpg123's reading position
    int m_freeFormatBody;
    int m_freeFormatMisses = 0;
    Walk m_walk;

    bool readHeader(std::uint32_t& head)
    {
        const std::span<const std::uint8_t> b = m_bytes.at(m_at, 4);
        if (b.size() < 4)
            return false;
        head = be32(b.data());
        m_at += 4;
        return true;
    }

    // The header of the next frame, past tags and junk, with the reading position after it;
    // nullopt where libmpg123 stops.
    std::optional<DecodedHeader> nextFrame()
    {
        int freeFormatGuesses = 0; // libmpg123 guesses at most five times per frame
        std::uint32_t head = 0;
        bool fresh = true;
        for (;;) {
            if (fresh && !readHeader(head))
                return std::nullopt;
            fresh = true;
            DecodedHeader frame;
            switch (decode(head, freeFormatGuesses, frame)) {
            case Outcome::frame:
                return frame;
            case Outcome::end:
                return std::nullopt;
            case Outcome::notFrame:
                break;
            }
            // ID3v1 (id3.org, ID3v1): "TAG" and 125 bytes; libmpg123 goes on after it.
            if ((head & 0xFFFFFF00) == 0x54414700) {
                m_at += 124;
                continue;
            }
            // ID3v2 (id3.org, ID3v2.4.0 structure, 3.1): "ID3", major and minor version,
            // flags (0x10: a 10-byte footer follows), a syncsafe size. A bad one is passed over.
            if ((head & 0xFFFFFF00) == 0x49443300) {
                if ((head & 0xFF) == 0xFF)
                    continue;
                const std::span<const std::uint8_t> b = m_bytes.at(m_at, 6);
                if (b.size() < 6)
                    return std::nullopt;
                m_at += 6;
                if (b[0] == 0xFF || ((b[2] | b[3] | b[4] | b[5]) & 0x80))
                    continue;
                m_at += std::uint64_t(b[2]) << 21 | std::uint64_t(b[3]) << 14 |
                        std::uint64_t(b[4]) << 7 | b[5];
                if (b[1] & 0x10)
                    m_at += 10;
                continue;
            }
            // APEv2 header or footer: "APETAGEX", u32le version 2000, u32le size of the items
            // and the footer, u32le item count, u32le flags, 8 zero bytes. libmpg123 skips the
            // size after the 32 bytes, or goes on one byte after "A" where it is not a tag.
            if (head == 0x41504554) {
                const std::span<const std::uint8_t> b = m_bytes.at(m_at, 28);
                if (b.size() < 28 || std::memcmp(b.data(), "AGEX", 4) != 0 || le32(&b[4]) != 2000 ||
                    std::any_of(b.begin() + 20, b.end(), [](std::uint8_t x) { return x != 0; })) {
                    m_at -= 3;
                    continue;
                }
                m_at += 28 + std::uint64_t(le32(&b[8]));
                continue;
            }
            if (!resync(head))
                return std::nullopt;
            fresh = false;
        }
    }

    // Shifts in a byte at a time until the last four pass the header check.
    bool resync(std::uint32_t& head)
    {
        long tries = 0;
        for (;;) {
            const std::span<const std::uint8_t> b = m_bytes.at(m_at, 4096);
            if (b.empty())
                return false;
            for (const std::uint8_t byte : b) {
                if (++tries >= kResyncLimit)
                    return false;
                head = head << 8 | byte;
                ++m_at;
                if (passesCheck(head))
                    return true;
            }
        }
    }

    static std::uint32_t le32(const std::uint8_t* p)
    {
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
               std::uint32_t(p[0]);
    }

    Outcome decode(std::uint32_t head, int& freeFormatGuesses, DecodedHeader& frame)
    {
        if (!passesCheck(head))
            return Outcome::notFrame;
        const int layer = 4 - int((head >> 17) & 3);
        const unsigned version = (head >> 19) & 3;
        const int lsf = (version & 2) ? ((version & 1) ? 0 : 1) : 1;
        const unsigned rateBits = (head >> 10) & 3;
        frame.rateIndex = (version & 2) ? rateBits + 3 * unsigned(lsf) : 6 + rateBits;
        const long rate = kRates[frame.rateIndex];
        const int bitrateIndex = int((head >> 12) & 15);
        const int padding = int((head >> 9) & 1);
        const bool mono = ((head >> 6) & 3) == 3;
        const bool crc = ((head >> 16) & 1) == 0;

        int body = 0;
        const bool freeFormat = bitrateIndex == 0;
        if (freeFormat) {
            if (m_freeFormatBody < 0) {
                if (++freeFormatGuesses > 5)
                    return Outcome::notFrame;
                const Outcome guessed = guessFreeFormatBody(head, body);
                if (guessed != Outcome::frame)
                    return guessed;
                m_freeFormatBody = body - padding;
            } else {
                body = m_freeFormatBody + padding;
            }
        }
        const int kbps = kBitrates[lsf][layer - 1][bitrateIndex];
        switch (layer) {
        case 1:
            if (!freeFormat)
                body = int(((long(kbps) * 12000 / rate + padding) << 2) - 4);
            frame.samples = 384;
            break;
        case 2:
            if (!freeFormat)
                body = int(long(kbps) * 144000 / rate + padding - 4);
            frame.samples = 1152;
            break;
        default: {
            const int sideInfo = (lsf ? (mono ? 9 : 17) : (mono ? 17 : 32)) + (crc ? 2 : 0);
            if (!freeFormat)
                body = int(long(kbps) * 144000 / (rate << lsf) + padding - 4);
            if (body < sideInfo)
                return Outcome::notFrame;
            frame.samples = lsf ? 576 : 1152;
            break;
        }
        }
        if (body > kMaxBody)
            return Outcome::notFrame;
        frame.body = body;
        return Outcome::frame;
    }

    // The body of a free-format frame: up to the next header of the same stream within
    // kMaxBody bytes, searched from the second byte after this header. Where the file ends
    // first, libmpg123 has read to its end and stops.
    Outcome guessFreeFormatBody(std::uint32_t head, int& body)
    {
        const std::uint64_t from = m_at + 1;
        const std::span<const std::uint8_t> b = m_bytes.at(from, std::size_t(kMaxBody) + 3);
        const std::size_t candidates = b.size() >= 4 ? b.size() - 3 : 0;
        const std::uint8_t* p = b.data();
        const std::uint8_t* const last = p + candidates;
        while (p < last) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, std::size_t(last - p)));
            if (!p)
                break;
            if ((be32(p) & kSameStreamMask) == (head & kSameStreamMask)) {
                body = int(from + std::uint64_t(p - b.data()) - m_at);
                return Outcome::frame;
            }
            ++p;
        }
        if (candidates < std::size_t(kMaxBody))
            return Outcome::end;
        if (++m_freeFormatMisses > kFreeFormatMisses) {
            m_walk.gaveUp = true;
            return Outcome::end;
        }
        return Outcome::notFrame;
    }
};

Walk walkFrom(const SoundFile& file, const FirstFrame& first)
{
    const std::uint32_t head = be32(first.bytes.data());
    const int padding = int((head >> 9) & 1);
    const bool freeFormat = ((head >> 12) & 15) == 0;
    const int body = int(first.bytes.size()) - 4;
    return FrameWalker(file, first.at, freeFormat ? body - padding : -1).run();
}

std::size_t rateIndexOf(std::uint32_t head)
{
    const unsigned version = (head >> 19) & 3;
    const unsigned rateBits = (head >> 10) & 3;
    return (version & 2) ? rateBits + ((version & 1) ? 0 : 3) : 6 + rateBits;
}

ReadResult ofSamples(off_t samples, long rate, const char* what)
{
    if (samples <= 0)
        return ReadResult::none(what);
    return ReadResult::of(static_cast<double>(samples) / static_cast<double>(rate));
}

// Each rate's samples at their own rate: a stream may change its rate between frames.
ReadResult ofSamples(const SamplesByRate& samples, const char* what)
{
    double seconds = 0;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        seconds += static_cast<double>(samples[i]) / static_cast<double>(kRates[i]);
        total += samples[i];
    }
    if (total <= 0)
        return ReadResult::none(what);
    return ReadResult::of(seconds);
}

} // namespace

namespace detail {

std::optional<FrameWalk> walkFrames(const SoundFile& file)
{
    Stream stream(file);
    const std::optional<FirstFrame> first = openFirstFrame(stream, file);
    if (!first)
        return std::nullopt;
    const Walk walk = walkFrom(file, *first);
    return FrameWalk{first->at, walk.count, walk.gaveUp};
}

std::optional<FrameCount> scanFrames(const SoundFile& file)
{
    Stream stream(file);
    if (!openFirstFrame(stream, file) || mpg123_scan(stream.get()) != MPG123_OK)
        return std::nullopt;
    return FrameCount{mpg123_framelength(stream.get()), mpg123_length(stream.get())};
}

} // namespace detail

bool Mp3Reader::recognises(std::span<const std::uint8_t> head) const
{
    return isId3v2Header(head) || (head.size() >= 4 && parseFrameHeader(head.data()));
}

// Where the length comes from, most exact and cheapest first:
//   1. the sample count of the LAME tag (the info frame's frame count less the encoder delay and
//      padding), which libmpg123 applies with MPG123_GAPLESS: exact to the sample;
//   2. the frame count of an info frame without gapless data (Xing, Info, VBRI) times the
//      samples per frame: exact to the frame, read from the first frame alone;
//   3. otherwise, or where the info frame claims more than the file can hold, every frame
//      counted by the frame walk (reading the whole file), each at its own rate: exact in what
//      the file really holds. The info frame carries no audio and is not counted; its gapless
//      data was made for the count it claims, so it is not used either.
// The bitrate never estimates a length.
ReadResult Mp3Reader::length(SoundFile& file) const
{
    Stream stream(file);
    if (!stream.valid())
        return ReadResult::none("libmpg123 cannot make a handle");
    const std::optional<FirstFrame> first = openFirstFrame(stream, file);
    if (!first)
        return ReadResult::none("no MPEG audio frames");
    const std::optional<FrameHeader> header = parseFrameHeader(first->bytes.data());
    if (!header)
        return ReadResult::none("no MPEG audio frames");
    const long spf = samplesPerFrame(*header);

    const std::optional<InfoFrame> info = parseInfoFrame(first->bytes, *header);
    if (info && believable(*info, *header, file.size() - first->at, first->bytes.size())) {
        if (info->vbri) // libmpg123 does not read VBRI
            return ofSamples(off_t(*info->frames) * spf, header->rate, "no audio frames");
        if (stream.open(false) && mpg123_framelength(stream.get()) == off_t(*info->frames))
            return ofSamples(mpg123_length(stream.get()), header->rate, "no audio samples");
    }

    Walk walk = walkFrom(file, *first);
    if (walk.gaveUp)
        return ReadResult::none("the frames cannot be counted");
    if (info)
        walk.samples[rateIndexOf(be32(first->bytes.data()))] -= spf;
    return ofSamples(walk.samples, "no audio frames");
}

} // namespace klw::media
