#include "Mp3FirstFrame.h"

#include "BlockReader.h"
#include "ByteOrder.h"
#include "Mp3InfoFrame.h"
#include "Mp3Limits.h"
#include "Mp3Tags.h"
#include "SoundFile.h"

#include <algorithm>
#include <limits>
#include <span>

namespace klw::media::mp3 {
namespace {

// Reads bits from the start of a span, most significant first, 1 to 24 at a time; zero bits past
// its end.
class BitReader
{
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    unsigned read(int bits)
    {
        const std::size_t byte = m_at / 8;
        std::uint32_t window = 0;
        if (byte < m_bytes.size() && m_bytes.size() - byte >= 4) {
            window = be32(&m_bytes[byte]);
        } else {
            for (std::size_t i = byte; i < byte + 4; ++i)
                window = window << 8 | (i < m_bytes.size() ? m_bytes[i] : 0u);
        }
        const unsigned value = (window << (m_at % 8)) >> (32 - bits);
        m_at += std::size_t(bits);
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

// The size of the frame whose header is at `at`: from its header, or for free format up to the
// next header of the same stream; 0 where there is none. The search starts where the walk's
// does, so that both give a free-format frame the same size.
int frameSize(BlockReader& bytes, std::uint64_t at, std::uint32_t head, const MpegHeader& h)
{
    if (h.size > 0)
        return h.size;
    const std::span<const std::uint8_t> b = bytes.at(at + 5, std::size_t(kMaxFrameBody) + 3);
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
        if ((be32(&b[i]) & kSameFreeFormatStream) == (head & kSameFreeFormatStream))
            return int(5 + i);
    }
    return 0;
}

// The run of chained frames from a header that passed the check at `at`.
struct Run
{
    int frames = 0;          // whole frames chained
    bool endsStream = false; // the chain ends at the end, at a tag, or in a frame cut short
    int largest = 0;
    std::optional<int> laterBitrateIndex;
    bool laterBitratesDiffer = false;
    std::uint64_t bytes = 0;  // of the frames chained
    std::int64_t samples = 0; // per channel, all at the stream's rate
};

// A crafted file can make every byte a header whose checks fail late: after a free-format search
// of up to kMaxFrameBody bytes, or in the frame content. Real junk holds a handful of those.
constexpr int kCostlyMisses = 1000;

// Up to `most` frames; misses: counts the costly checks that failed.
Run chainFrom(BlockReader& bytes, std::uint64_t at, std::uint64_t end, std::uint32_t firstHead,
              int& misses, int most = kConfirmingRun)
{
    Run run;
    std::uint64_t p = at;
    // Each header repeats the run bits of the one before it, except after an info frame: the
    // program that wrote the file made that frame, not its encoder, and libavformat gives it a
    // channel mode and an original bit of its own. It need only be of the audio's stream.
    std::uint32_t previous = firstHead;
    bool infoFrameFirst = false;
    while (run.frames < most) {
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
        const bool follows = run.frames == 1 && infoFrameFirst ? sameStream(head, previous)
                                                               : sameRun(head, previous);
        if (!h || !follows)
            return run;
        const int size = frameSize(bytes, p, head, *h);
        if (size == 0)
            ++misses;
        if (size < 4 + h->sideInfo || size > 4 + kMaxFrameBody ||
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
        if (run.frames == 0)
            infoFrameFirst = isInfoFrame(bytes.at(p, std::size_t(size)), *h);
        else if (!run.laterBitrateIndex)
            run.laterBitrateIndex = h->bitrateIndex;
        else if (*run.laterBitrateIndex != h->bitrateIndex)
            run.laterBitratesDiffer = true;
        run.largest = std::max(run.largest, size);
        run.bytes += std::uint64_t(size);
        run.samples += h->samples;
        ++run.frames;
        previous = head;
        p += std::uint64_t(size);
    }
    return run;
}

} // namespace

std::optional<FirstFrame> findFirstFrame(const SoundFile& file, std::uint64_t begin,
                                         std::uint64_t end)
{
    BlockReader bytes(file, end);
    return findFirstFrame(bytes, begin);
}

std::optional<FirstFrame> findFirstFrame(BlockReader& bytes, std::uint64_t begin)
{
    const std::uint64_t end = bytes.end();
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
        const std::size_t size = std::size_t(frameSize(bytes, at, head, *h));
        const std::span<const std::uint8_t> frame = bytes.at(at, size);
        if (frame.size() != size)
            return std::nullopt;
        first.bytes.assign(frame.begin(), frame.end());
        return first;
    }
    return std::nullopt;
}

std::optional<FramesSampled> sampleFrames(const SoundFile& file, std::uint64_t begin,
                                          std::uint64_t end, std::uint32_t streamHead)
{
    end = std::min(end, file.size());
    BlockReader bytes(file, end);
    int misses = 0;
    for (std::uint64_t at = begin; at < end && misses <= kCostlyMisses; ++at) {
        const std::span<const std::uint8_t> b = bytes.at(at, 4);
        if (b.size() < 4)
            return std::nullopt;
        if (b[0] != 0xFF || !sameStream(be32(b.data()), streamHead))
            continue;
        const std::uint32_t head = be32(b.data());
        const std::optional<MpegHeader> h = decodeMpegHeader(head);
        if (!h || hasReservedEmphasis(head))
            continue;
        const Run run = chainFrom(bytes, at, end, head, misses, std::numeric_limits<int>::max());
        if (run.frames >= kConfirmingRun)
            return FramesSampled{at, run.bytes, double(run.samples) / double(h->rate)};
    }
    return std::nullopt;
}

} // namespace klw::media::mp3
