#include "AdtsReader.h"

#include "AdtsHeader.h"
#include "BlockReader.h"
#include "Mp3FirstFrame.h"
#include "Mp3Limits.h"
#include "Mp3Tags.h"
#include "ReadPace.h"
#include "SoundFile.h"

namespace klw::media {
namespace {

using mp3::BlockReader;

// Whether frames of the stream chain from `at`: mp3::kConfirmingRun headers each where the frame
// before ends (a random header passes once in 2^28 of the 28 bits a stream repeats), or fewer
// that reach the end of the audio exactly, as a short sound does.
bool confirmed(BlockReader& bytes, std::uint64_t at, std::uint64_t end, std::uint32_t stream)
{
    for (int frames = 0; frames < mp3::kConfirmingRun; ++frames) {
        if (at == end)
            return frames > 0;
        const std::optional<AdtsHeader> h = decodeAdtsHeader(bytes.at(at, kAdtsHeaderSize));
        if (!h || h->stream != stream || std::uint64_t(h->frameLength) > end - at)
            return false;
        at += std::uint64_t(h->frameLength);
    }
    return true;
}

// The next confirmed frame of the stream after junk at `at`, within the resync limit.
std::optional<std::uint64_t> resync(BlockReader& bytes, std::uint64_t at, std::uint64_t end,
                                    std::uint32_t stream)
{
    const std::uint64_t last = at + std::min<std::uint64_t>(end - at, mp3::kResyncLimit);
    for (std::uint64_t p = at + 1; p < last; ++p) {
        const std::span<const std::uint8_t> b = bytes.at(p, kAdtsHeaderSize);
        if (b.size() < kAdtsHeaderSize)
            break;
        if (b[0] != 0xFF)
            continue;
        const std::optional<AdtsHeader> h = decodeAdtsHeader(b);
        if (h && h->stream == stream && confirmed(bytes, p, end, stream))
            return p;
    }
    return std::nullopt;
}

} // namespace

bool AdtsReader::recognises(std::span<const std::uint8_t> head) const
{
    return decodeAdtsHeader(head).has_value();
}

// Every frame from the first to the end of the audio (before an ID3v1 or APEv2 tag), each at the
// stream's rate; junk between frames is passed over, as decoders do, up to the resync limit. A
// frame cut short by the end is not counted. Where the walk cannot finish well inside the
// measurement's deadline, the rest of the audio counts at the mean size of the frames walked,
// marked as estimated.
ReadResult AdtsReader::length(SoundFile& file) const
{
    const std::uint64_t end = mp3::endOfAudio(file, 0, file.size());
    BlockReader bytes(file, end);
    const std::optional<AdtsHeader> first = decodeAdtsHeader(bytes.at(0, kAdtsHeaderSize));
    if (!first || !confirmed(bytes, 0, end, first->stream))
        return ReadResult::none(Reason::NoAdtsFrames);
    const ReadPace pace(file.control(), 0, end);
    int checkedReads = bytes.reads();
    std::int64_t samples = 0;
    std::uint64_t frameBytes = 0;
    bool stopped = false;
    std::uint64_t at = 0;
    while (at < end) {
        const std::optional<AdtsHeader> h = decodeAdtsHeader(bytes.at(at, kAdtsHeaderSize));
        if (!h || h->stream != first->stream) {
            const std::optional<std::uint64_t> next = resync(bytes, at, end, first->stream);
            if (!next)
                break;
            at = *next;
            continue;
        }
        if (std::uint64_t(h->frameLength) > end - at)
            break;
        samples += h->samples;
        frameBytes += std::uint64_t(h->frameLength);
        at += std::uint64_t(h->frameLength);
        if (bytes.reads() != checkedReads) {
            checkedReads = bytes.reads();
            if (at < end && pace.cannotFinish(at)) {
                stopped = true;
                break;
            }
        }
    }
    double seconds = double(samples) / double(first->rate);
    if (stopped)
        seconds += seconds * double(end - at) / double(frameBytes);
    ReadResult result = ReadResult::of(seconds);
    result.estimated = stopped;
    return result;
}

} // namespace klw::media
