#include "Mp3FrameWalk.h"

#include "BlockReader.h"
#include "ByteOrder.h"
#include "Mp3Limits.h"
#include "Mp3Tags.h"
#include "ReadPace.h"
#include "SoundFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace klw::media::mp3 {
namespace {

// mpg123_scan reads every frame of the file as libmpg123 plays it, with one read per header and
// per body, and one per byte where it searches. The walk does the same over large blocks of the
// file: what it takes as a frame, as a tag or as junk, and where it gives up, is libmpg123's
// (1.31, parse.c: read_frame, decode_header, wetwork), so that the counts agree on any input,
// not only on well-made files.

struct DecodedHeader
{
    int body = 0; // bytes after the 4 header bytes
    int samples = 0;
    std::size_t rateIndex = 0;
};

// Most frames of a stream differ from an earlier one in bits that change neither their size nor
// the checks they pass: the padding bit, which adds its slot, and the private bit, mode
// extension, copyright, original and emphasis, which no check looks at. Once a header is
// decoded, both of its sizes are known, and later frames whose other bits are the same are
// taken by comparing headers alone (the sync among them confirms the chain), as far as the block
// in memory holds them whole. A VBR stream changes its bitrate from frame to frame, so the
// walker keeps one decoded header for each bitrate index.
constexpr std::uint32_t kPaddingBit = 1u << 9;
// Sync, version, layer, protection, bitrate index, rate index, channel mode.
constexpr std::uint32_t kFrameBits = 0xFFFFFCC0;

struct KnownHeader
{
    std::uint32_t head = 0; // its kFrameBits; 0 matches no header
    int body[2] = {-1, -1}; // by padding; -1 where that is no frame
    int samples = 0;
    std::size_t rateIndex = 0;
};

constexpr std::size_t bitrateIndexOf(std::uint32_t head)
{
    return (head >> 12) & 15;
}

class FrameWalker
{
public:
    FrameWalker(BlockReader& bytes, std::uint64_t at)
        : m_bytes(bytes), m_at(at), m_pace(bytes.file().control(), at, bytes.end())
    {
        m_walk.end = at;
    }

    Walk run()
    {
        int checkedReads = m_bytes.reads();
        for (;;) {
            takeKnownFrames();
            const std::optional<DecodedHeader> frame = nextFrame();
            if (!frame)
                break;
            if (m_bytes.at(m_at, std::size_t(frame->body)).size() < std::size_t(frame->body))
                break; // cut short: libmpg123 does not count it
            m_at += std::uint64_t(frame->body);
            ++m_walk.count.frames;
            m_walk.count.samples += frame->samples;
            m_walk.samples[frame->rateIndex] += frame->samples;
            m_walk.frameBytes += 4 + std::uint64_t(frame->body);
            m_walk.end = m_at;
            if (m_bytes.reads() != checkedReads) {
                checkedReads = m_bytes.reads();
                if (m_pace.cannotFinish(m_at)) {
                    m_walk.stoppedAt = m_at;
                    break;
                }
            }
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
    // that is up to kMaxFrameBody bytes searched five times per frame. Real files fail a handful.
    static constexpr int kFreeFormatMisses = 1000;

    BlockReader& m_bytes;
    std::uint64_t m_at; // libmpg123's reading position
    ReadPace m_pace;
    int m_freeFormatBody = -1; // of the stream's free-format frames without padding, once known
    int m_freeFormatMisses = 0;
    std::array<KnownHeader, 16> m_known{}; // by bitrate index
    Walk m_walk;

    // The frames from the reading position on whose headers are known, as far as the block
    // holds them whole; the first that is not is left to nextFrame().
    void takeKnownFrames()
    {
        const std::span<const std::uint8_t> block = m_bytes.held(m_at);
        const std::uint8_t* p = block.data();
        const std::uint8_t* const end = p + block.size();
        // Counted here and added once: the walk's members would be stored for every frame.
        std::int64_t frames = 0;
        SamplesByRate samples{};
        while (end - p >= 4) {
            const std::uint32_t head = be32(p);
            const KnownHeader& known = m_known[bitrateIndexOf(head)];
            if ((head & kFrameBits) != known.head)
                break;
            const int body = known.body[(head & kPaddingBit) ? 1 : 0];
            if (body < 0 || end - p - 4 < body)
                break;
            ++frames;
            samples[known.rateIndex] += known.samples;
            p += 4 + body;
        }
        if (frames == 0)
            return;
        const auto bytes = std::uint64_t(p - block.data());
        m_at += bytes;
        m_walk.end = m_at;
        m_walk.count.frames += frames;
        m_walk.frameBytes += bytes;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            m_walk.count.samples += samples[i];
            m_walk.samples[i] += samples[i];
        }
    }

    // Keeps a header just decoded as a frame for the frames that repeat it. Free-format frames
    // are left out: their size is the stream's, not the header's.
    void keep(std::uint32_t head)
    {
        KnownHeader& known = m_known[bitrateIndexOf(head)];
        if ((head & kFrameBits) == known.head)
            return;
        known = KnownHeader{};
        const std::uint32_t bare = head & kFrameBits;
        const std::optional<MpegHeader> h = decodeMpegHeader(bare);
        if (!h || h->size == 0)
            return;
        known.head = bare;
        known.samples = h->samples;
        known.rateIndex = h->rateIndex;
        for (const int padded : {0, 1}) {
            int guesses = 0;
            DecodedHeader frame;
            if (decode(bare | (padded ? kPaddingBit : 0), guesses, frame) == Outcome::frame)
                known.body[padded] = frame.body;
        }
    }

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
                keep(head);
                return frame;
            case Outcome::end:
                return std::nullopt;
            case Outcome::notFrame:
                break;
            }
            // ID3v1: libmpg123 goes on after it.
            if ((head & 0xFFFFFF00) == 0x54414700) {
                m_at += kId3v1Size - 4;
                continue;
            }
            // ID3v2: the checks of id3v2Size(), but a header that fails them is passed over, as
            // libmpg123 passes it, where the search for the first frame looks through it.
            if ((head & 0xFFFFFF00) == 0x49443300) {
                if ((head & 0xFF) == 0xFF)
                    continue;
                constexpr std::size_t kRest = kId3v2HeaderSize - 4;
                const std::span<const std::uint8_t> b = m_bytes.at(m_at, kRest);
                if (b.size() < kRest)
                    return std::nullopt;
                m_at += kRest;
                if (b[0] == 0xFF || ((b[2] | b[3] | b[4] | b[5]) & 0x80))
                    continue;
                m_at += std::uint64_t(b[2]) << 21 | std::uint64_t(b[3]) << 14 |
                        std::uint64_t(b[4]) << 7 | b[5];
                if (b[1] & 0x10)
                    m_at += 10;
                continue;
            }
            // APEv2: libmpg123 skips the size after the 32 bytes, or goes on one byte after "A"
            // where it is not a tag.
            if (head == 0x41504554) {
                constexpr std::size_t kRest = kApeFooterSize - 4;
                const std::span<const std::uint8_t> b = m_bytes.at(m_at, kRest);
                if (b.size() < kRest || std::memcmp(b.data(), "AGEX", 4) != 0 ||
                    le32(&b[4]) != kApeVersion ||
                    std::any_of(b.begin() + 20, b.end(), [](std::uint8_t x) { return x != 0; })) {
                    m_at -= 3;
                    continue;
                }
                m_at += kRest + std::uint64_t(le32(&b[8]));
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
                if (passesHeaderCheck(head))
                    return true;
            }
        }
    }

    Outcome decode(std::uint32_t head, int& freeFormatGuesses, DecodedHeader& frame)
    {
        const std::optional<MpegHeader> h = decodeMpegHeader(head);
        if (!h)
            return Outcome::notFrame;
        frame.rateIndex = h->rateIndex;
        frame.samples = h->samples;
        int body = h->size - 4;
        if (h->size == 0) {
            const int padding = h->padding ? 1 : 0;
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
        if (h->layer == 3 && body < h->sideInfo)
            return Outcome::notFrame;
        if (body > kMaxFrameBody)
            return Outcome::notFrame;
        frame.body = body;
        return Outcome::frame;
    }

    // The body of a free-format frame: up to the next header of the same stream within
    // kMaxFrameBody bytes. The search starts at the second byte after this header because
    // libmpg123's does: it reads the four bytes after the header and shifts in one more before
    // it compares (parse.c: guess_freeformat_framesize). Where the file ends first, libmpg123
    // has read to its end and stops.
    Outcome guessFreeFormatBody(std::uint32_t head, int& body)
    {
        const std::uint64_t from = m_at + 1;
        const std::span<const std::uint8_t> b = m_bytes.at(from, std::size_t(kMaxFrameBody) + 3);
        const std::size_t candidates = b.size() >= 4 ? b.size() - 3 : 0;
        const std::uint8_t* p = b.data();
        const std::uint8_t* const last = p + candidates;
        while (p < last) {
            p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, std::size_t(last - p)));
            if (!p)
                break;
            if ((be32(p) & kSameFreeFormatStream) == (head & kSameFreeFormatStream)) {
                body = int(from + std::uint64_t(p - b.data()) - m_at);
                return Outcome::frame;
            }
            ++p;
        }
        if (candidates < std::size_t(kMaxFrameBody))
            return Outcome::end;
        if (++m_freeFormatMisses > kFreeFormatMisses) {
            m_walk.gaveUp = true;
            return Outcome::end;
        }
        return Outcome::notFrame;
    }
};

} // namespace

double Walk::seconds() const
{
    double total = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        total += double(samples[i]) / double(kMpegRates[i]);
    return total;
}

Walk walkFrames(const SoundFile& file, std::uint64_t at, std::uint64_t end)
{
    BlockReader bytes(file, end);
    return walkFrames(bytes, at);
}

Walk walkFrames(BlockReader& bytes, std::uint64_t at)
{
    return FrameWalker(bytes, at).run();
}

} // namespace klw::media::mp3
