#include "Mp3FrameWalk.h"

#include "ByteOrder.h"
#include "MeasureControl.h"
#include "Mp3Tags.h"
#include "SoundFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>

namespace klw::media::mp3 {
namespace {

// mpg123_scan reads every frame of the file as libmpg123 plays it, with one read per header and
// per body, and one per byte where it searches. The walk does the same over large blocks of the
// file: what it takes as a frame, as a tag or as junk, and where it gives up, is libmpg123's
// (1.31, parse.c: read_frame, decode_header, wetwork), so that the counts agree on any input,
// not only on well-made files.

// Largest frame body libmpg123 reads (MAXFRAMESIZE); larger frames are junk to it.
constexpr int kMaxBody = 3456;

// The bytes of [begin, end) in blocks, read forward with a little room to step back.
class BlockReader
{
public:
    static constexpr std::size_t kBlock = 128 * 1024;
    static constexpr std::size_t kBehind = 64; // libmpg123 steps back at most 31 bytes

    BlockReader(const SoundFile& file, std::uint64_t end)
        : m_file(file), m_end(end), m_bytes(std::make_unique<std::uint8_t[]>(kBlock))
    {
    }

    // Up to count bytes (at most kBlock - kBehind) from offset; fewer only at the end. Valid
    // until the next call.
    std::span<const std::uint8_t> at(std::uint64_t offset, std::size_t count)
    {
        const std::uint64_t end = m_start + m_size;
        if (offset < m_start || (offset + count > end && !(m_atEnd && offset <= end))) {
            m_start = offset - std::min<std::uint64_t>(offset, kBehind);
            const std::size_t wanted =
                std::size_t(std::min<std::uint64_t>(kBlock, m_end - std::min(m_start, m_end)));
            m_size = m_file.readAt(m_start, {m_bytes.get(), wanted});
            m_atEnd = m_size < kBlock;
            ++m_reads;
        }
        const std::uint64_t from = std::min(offset - m_start, std::uint64_t(m_size));
        return {m_bytes.get() + from, std::min<std::size_t>(count, m_size - from)};
    }

    int reads() const { return m_reads; }

private:
    const SoundFile& m_file;
    std::uint64_t m_end;
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::uint64_t m_start = 0;
    std::size_t m_size = 0;
    bool m_atEnd = false;
    int m_reads = 0;
};

// Whether a walk can still finish well inside its measurement's deadline at the pace it has read
// so far. A quarter of the time left when the walk started is kept for the answer to reach the
// count, and the pace is judged once an eighth of it has passed (the first blocks often come
// from the cache).
class Pace
{
public:
    using Clock = MeasureControl::Clock;

    Pace(const MeasureControl& control, std::uint64_t from, std::uint64_t to)
        : m_deadline(control.deadline()), m_start(Clock::now()), m_from(from), m_to(to)
    {
    }

    bool cannotFinish(std::uint64_t at) const
    {
        if (m_deadline == Clock::time_point::max())
            return false;
        const Clock::time_point now = Clock::now();
        const Clock::duration budget = m_deadline - m_start;
        if (budget <= Clock::duration::zero() || now >= m_deadline - budget / 4)
            return true;
        const Clock::duration spent = now - m_start;
        if (spent < budget / 8 || at <= m_from)
            return false;
        const double rest = double(m_to - std::min(at, m_to)) / double(at - m_from);
        return now + std::chrono::duration_cast<Clock::duration>(spent * rest) >
               m_deadline - budget / 4;
    }

private:
    Clock::time_point m_deadline;
    Clock::time_point m_start;
    std::uint64_t m_from;
    std::uint64_t m_to;
};

struct DecodedHeader
{
    int body = 0; // bytes after the 4 header bytes
    int samples = 0;
    std::size_t rateIndex = 0;
};

class FrameWalker
{
public:
    FrameWalker(const SoundFile& file, std::uint64_t at, std::uint64_t end)
        : m_bytes(file, end), m_at(at), m_pace(file.control(), at, end)
    {
    }

    Walk run()
    {
        int checkedReads = m_bytes.reads();
        while (std::optional<DecodedHeader> frame = nextFrame()) {
            if (m_bytes.at(m_at, std::size_t(frame->body)).size() < std::size_t(frame->body))
                break; // cut short: libmpg123 does not count it
            m_at += std::uint64_t(frame->body);
            ++m_walk.count.frames;
            m_walk.count.samples += frame->samples;
            m_walk.samples[frame->rateIndex] += frame->samples;
            m_walk.frameBytes += 4 + std::uint64_t(frame->body);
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
    // that is up to kMaxBody bytes searched five times per frame. Real files fail a handful.
    static constexpr int kFreeFormatMisses = 1000;

    BlockReader m_bytes;
    std::uint64_t m_at; // libmpg123's reading position
    Pace m_pace;
    int m_freeFormatBody = -1; // of the stream's free-format frames without padding, once known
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
            if ((be32(p) & kSameFreeFormatStream) == (head & kSameFreeFormatStream)) {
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

// The size of the frame whose header is at `at`: from its header, or for free format up to the
// next header of the same stream; 0 where there is none.
int frameSize(BlockReader& bytes, std::uint64_t at, std::uint32_t head, const MpegHeader& h)
{
    if (h.size > 0)
        return h.size;
    const std::span<const std::uint8_t> b = bytes.at(at + 5, std::size_t(kMaxBody) + 3);
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
        if ((be32(&b[i]) & kSameFreeFormatStream) == (head & kSameFreeFormatStream))
            return int(5 + i);
    }
    return 0;
}

// Reads bits from the start of a span, most significant first; zero bits past its end.
class BitReader
{
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    unsigned read(int bits)
    {
        unsigned value = 0;
        for (int i = 0; i < bits; ++i, ++m_at) {
            const std::size_t byte = m_at / 8;
            const unsigned bit = byte < m_bytes.size() ? (m_bytes[byte] >> (7 - m_at % 8)) & 1 : 0;
            value = value << 1 | bit;
        }
        return value;
    }
    void skip(int bits) { m_at += std::size_t(bits); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Whether what follows the header can be a frame's audio data. A layer I frame holds no
// forbidden value (ISO/IEC 11172-3 2.4.2.5, 2.4.3.2): no bit allocation of 15, no scalefactor
// index of 63, no sample code of all ones (left out so that samples never imitate a sync). No
// layer III granule has more than the 288 pairs of big values that 576 lines hold (2.4.1.7;
// ISO/IEC 13818-3 2.4.1.7 at the lower rates). Machine code and tables of repeated values that
// chain like frames fail this; a frame of silence does not. Layer II is left to the chain.
bool plausibleStart(std::span<const std::uint8_t> frame, const MpegHeader& h)
{
    BitReader bits(frame);
    bits.skip(32 + (h.crc ? 16 : 0));
    const unsigned mode = frame.size() >= 4 ? frame[3] >> 6 : 0;
    const int channels = h.mono ? 1 : 2;
    if (h.layer == 1) {
        // Above the bound of joint stereo both channels share an allocation and the samples.
        const int bound = mode == 1 ? 4 + 4 * int((frame[3] >> 4) & 3) : 32;
        unsigned allocation[32][2] = {};
        for (int subband = 0; subband < 32; ++subband) {
            for (int ch = 0; ch < channels; ++ch) {
                if (ch == 0 || subband < bound)
                    allocation[subband][ch] = bits.read(4);
                else
                    allocation[subband][ch] = allocation[subband][0];
                if (allocation[subband][ch] == 15)
                    return false;
            }
        }
        for (int subband = 0; subband < 32; ++subband) {
            for (int ch = 0; ch < channels; ++ch) {
                if (allocation[subband][ch] != 0 && bits.read(6) == 63)
                    return false;
            }
        }
        for (int sample = 0; sample < 12; ++sample) {
            for (int subband = 0; subband < 32; ++subband) {
                for (int ch = 0; ch < (subband < bound ? channels : 1); ++ch) {
                    const int width = int(allocation[subband][ch]) + 1;
                    if (width > 1 && bits.read(width) == (1u << width) - 1)
                        return false;
                }
            }
        }
        return true;
    }
    if (h.layer != 3)
        return true;
    // Side information: main_data_begin and private bits, per channel scfsi (MPEG-1), then per
    // granule and channel part2_3_length (12 bits), big_values (9) and the rest of the entry.
    bits.skip(h.mpeg1 ? 9 + (h.mono ? 5 : 3) + 4 * channels : 8 + (h.mono ? 1 : 2));
    const int granules = h.mpeg1 ? 2 : 1;
    const int rest = h.mpeg1 ? 59 - 21 : 63 - 21;
    for (int entry = 0; entry < granules * channels; ++entry) {
        bits.skip(12);
        if (bits.read(9) > 288)
            return false;
        bits.skip(rest);
    }
    return true;
}

// The run of chained frames from a header that passed the check at `at`.
struct Run
{
    int frames = 0;          // whole frames chained
    bool endsStream = false; // the chain ends at the end, at a tag, or in a frame cut short
    int largest = 0;
    std::optional<int> laterBitrateIndex;
    bool laterBitratesDiffer = false;
};

// A crafted file can make every byte a header whose checks fail late: after a free-format search
// of up to kMaxBody bytes, or in the frame content. Real junk holds a handful of those.
constexpr int kCostlyMisses = 1000;

// misses: counts the costly checks that failed.
Run chainFrom(BlockReader& bytes, std::uint64_t at, std::uint64_t end, std::uint32_t firstHead,
              int& misses)
{
    Run run;
    std::uint64_t p = at;
    while (run.frames < kConfirmingRun) {
        if (p == end || (run.frames > 0 && startsWithTag(bytes.at(p, 8)))) {
            run.endsStream = true;
            return run;
        }
        const std::span<const std::uint8_t> b = bytes.at(p, 4);
        if (b.size() < 4) {
            run.endsStream = true; // a header cut short by the end
            return run;
        }
        const std::uint32_t head = be32(b.data());
        const std::optional<MpegHeader> h = decodeMpegHeader(head);
        if (!h || (head & kStreamBits) != (firstHead & kStreamBits))
            return run;
        const int size = frameSize(bytes, p, head, *h);
        if (size == 0)
            ++misses;
        if (size < 4 + h->sideInfo || size > 4 + kMaxBody ||
            (h->size == 0 && size < frameSizeAt(*h, 1)))
            return run;
        if (p + std::uint64_t(size) > end) {
            run.endsStream = true;
            return run;
        }
        if (!plausibleStart(bytes.at(p, std::size_t(size)), *h)) {
            ++misses;
            return run;
        }
        if (run.frames > 0) {
            if (!run.laterBitrateIndex)
                run.laterBitrateIndex = h->bitrateIndex;
            else if (*run.laterBitrateIndex != h->bitrateIndex)
                run.laterBitratesDiffer = true;
        }
        run.largest = std::max(run.largest, size);
        ++run.frames;
        p += std::uint64_t(size);
    }
    return run;
}

} // namespace

std::optional<FirstFrame> findFirstFrame(const SoundFile& file, std::uint64_t begin,
                                         std::uint64_t end)
{
    end = std::min(end, file.size());
    BlockReader bytes(file, end);
    std::uint64_t start = begin;
    while (start < end) {
        const std::optional<std::uint64_t> tag = id3v2Size(bytes.at(start, kId3v2HeaderSize));
        if (!tag)
            break;
        start += *tag;
    }
    int misses = 0;
    for (std::uint64_t at = start;
         at < end && at - start <= std::uint64_t(kResyncLimit) && misses <= kCostlyMisses; ++at) {
        const std::span<const std::uint8_t> b = bytes.at(at, 4);
        if (b.size() < 4)
            return std::nullopt;
        if (b[0] != 0xFF)
            continue;
        const std::uint32_t head = be32(b.data());
        const std::optional<MpegHeader> h = decodeMpegHeader(head);
        if (!h || h->reservedVersion || hasReservedEmphasis(head))
            continue;
        const Run run = chainFrom(bytes, at, end, head, misses);
        if (run.frames == 0 || !(run.frames == kConfirmingRun || (run.endsStream && at == start)))
            continue;
        FirstFrame first;
        first.at = at;
        first.header = *h;
        first.largestInRun = run.largest;
        if (!run.laterBitratesDiffer)
            first.runBitrateIndex = run.laterBitrateIndex;
        first.bytes.resize(std::size_t(frameSize(bytes, at, head, *h)));
        if (file.readAt(at, first.bytes) != first.bytes.size())
            return std::nullopt;
        return first;
    }
    return std::nullopt;
}

bool frameEndsAt(const SoundFile& file, std::uint64_t begin, std::uint64_t end,
                 std::uint32_t firstHead, int bitrateIndex)
{
    const MpegHeader stream = *decodeMpegHeader(firstHead);
    const int size = frameSizeAt(stream, bitrateIndex);
    for (const int frame : {size, size + (stream.layer == 1 ? 4 : 1)}) {
        std::array<std::uint8_t, 4> head{};
        if (size == 0 || end - begin < std::uint64_t(frame) ||
            file.readAt(end - std::uint64_t(frame), head) != head.size())
            continue;
        const std::optional<MpegHeader> h = decodeMpegHeader(be32(head.data()));
        if (h && (be32(head.data()) & kStreamBits) == (firstHead & kStreamBits) &&
            h->bitrateIndex == bitrateIndex && h->size == frame)
            return true;
    }
    return false;
}

double Walk::seconds() const
{
    double total = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        total += double(samples[i]) / double(kMpegRates[i]);
    return total;
}

Walk walkFrames(const SoundFile& file, std::uint64_t at, std::uint64_t end)
{
    return FrameWalker(file, at, std::min(end, file.size())).run();
}

} // namespace klw::media::mp3
