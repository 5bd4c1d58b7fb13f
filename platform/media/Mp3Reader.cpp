#include "Mp3Reader.h"

#include "BlockReader.h"
#include "ByteOrder.h"
#include "Mp3Estimate.h"
#include "Mp3FirstFrame.h"
#include "Mp3FrameWalk.h"
#include "Mp3InfoFrame.h"
#include "Mp3Tags.h"
#include "SoundFile.h"

#include <array>
#include <cmath>

namespace klw::media {
namespace {

// Whether a frame of the stream at this bitrate ends right at `end`, as the last frame of a
// constant-bitrate stream that ends there does.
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
        if (h && sameStream(be32(head.data()), firstHead) && h->bitrateIndex == bitrateIndex &&
            h->size == frame)
            return true;
    }
    return false;
}

// An info frame is believed when the stream agrees with it, within two of the run's largest
// frames: its byte count, where it has one, matches the stream's bytes up to the end of the
// audio, and its frame count is either the encoder's own record (the LAME tag's CRC holds
// together with a matching byte count) or ends, at the bitrate the frames after it share, where
// the audio ends with a frame of that bitrate. A frame count the stream cannot hold (more,
// fewer, a stream cut short or glued to another) fails one of these; gapless data larger than
// the claimed samples is not the encoder's.
bool believed(const InfoFrame& info, const mp3::FirstFrame& first, const SoundFile& file,
              std::uint64_t audioEnd)
{
    const std::uint64_t streamBytes = audioEnd - first.at;
    if (!info.frames || *info.frames == 0)
        return false;
    const std::int64_t samples = std::int64_t(*info.frames) * first.header.samples;
    if (info.gapless && info.gapless->delay + info.gapless->padding >= samples)
        return false;
    const auto near = [&](double bytes) {
        return std::abs(bytes - double(streamBytes)) <= 2.0 * first.largestInRun;
    };
    if (info.bytes && !near(*info.bytes))
        return false;
    if (info.bytes && info.tagIntact)
        return true;
    if (!first.runBitrateIndex || *first.runBitrateIndex == 0)
        return false;
    return near(double(first.bytes.size()) +
                double(*info.frames) * meanFrameSize(first.header, *first.runBitrateIndex)) &&
           frameEndsAt(file, first.at, audioEnd, be32(first.bytes.data()), *first.runBitrateIndex);
}

// The info frame's frames, less the encoder delay and padding where the LAME tag gives them.
double infoFrameSeconds(const InfoFrame& info, const MpegHeader& stream)
{
    std::int64_t samples = std::int64_t(*info.frames) * stream.samples;
    if (info.gapless)
        samples -= info.gapless->delay + info.gapless->padding;
    return double(samples) / double(stream.rate);
}

} // namespace

bool Mp3Reader::recognises(std::span<const std::uint8_t> head) const
{
    if (mp3::id3v2Size(head))
        return true;
    if (head.size() < 4)
        return false;
    const std::optional<MpegHeader> h = decodeMpegHeader(be32(head.data()));
    return h && !h->reservedVersion;
}

ReadResult Mp3Reader::length(SoundFile& file) const
{
    return mpegStreamLength(file, 0, file.size());
}

// Where the length comes from, most exact and cheapest first:
//   1. the info frame (Xing, Info, VBRI) of a confirmed first frame, where the stream agrees
//      with it: its frame count times the samples per frame, less the LAME tag's encoder delay
//      and padding where there is one; exact to the sample, read from the first frames and the
//      end of the file alone, where the audio ends at the end of the file or before an ID3v1 or
//      APEv2 tag;
//   2. the same info frame, where the stream agrees with it up to the last frame the frame walk
//      reaches: other tags or padding after the audio (Lyrics3, an ID3v2 tag at the end, zero
//      bytes) cost a walk of the file, but not the gapless trim;
//   3. otherwise every frame counted by the frame walk, each at its own rate: exact in what the
//      file really holds. The info frame carries no audio and is not counted; its gapless data
//      was made for its own count, so it is not used either;
//   4. where the walk cannot finish well inside the measurement's time limit (a long file on
//      slow media): the frames walked, and the rest of the audio from frames sampled across it
//      (at the walked frames' mean size where no sample finds any), marked as estimated.
// The bitrate alone never gives a length: a stream without a confirmed first frame has none.
ReadResult mpegStreamLength(SoundFile& file, std::uint64_t begin, std::uint64_t end)
{
    // The walk goes on through the blocks the search for the first frame read.
    mp3::BlockReader bytes(file, end);
    const std::optional<mp3::FirstFrame> first = mp3::findFirstFrame(bytes, begin);
    if (!first)
        return ReadResult::none(Reason::NoMpegFrames);
    const std::uint64_t audioEnd = mp3::endOfAudio(file, first->at, end);
    const std::optional<InfoFrame> info = parseInfoFrame(first->bytes, first->header);
    // An info frame speaks for frames that were not read. In a file that shrinks while it is
    // read they may be gone once the end was found: the info frame is then held against what
    // the walk finds. Where one read of the head held the whole file, every byte the answer
    // rests on was there at once.
    const bool readWhole = !file.head().empty() && file.head().size() == file.size();
    if (info && believed(*info, *first, file, audioEnd) &&
        (readWhole || file.currentSize() >= audioEnd))
        return ReadResult::of(infoFrameSeconds(*info, first->header));

    mp3::Walk walk = mp3::walkFrames(bytes, first->at);
    if (walk.gaveUp)
        return ReadResult::none(Reason::FramesUncountable);
    // The walk read every frame it counted: they were in the file when it was read, and the
    // answer from them is the file's as it was then, whatever it became since.
    if (info && !walk.stoppedAt && walk.end != audioEnd && believed(*info, *first, file, walk.end))
        return ReadResult::of(infoFrameSeconds(*info, first->header));
    double seconds = walk.seconds();
    if (walk.stoppedAt) {
        if (walk.frameBytes == 0)
            return ReadResult::none(Reason::NoFramesInTime);
        const std::uint64_t to = std::min(audioEnd, file.currentSize());
        const std::uint64_t from = std::min(*walk.stoppedAt, to);
        seconds += mp3::estimateSeconds(file, from, to, be32(first->bytes.data()))
                       .value_or(seconds * double(to - from) / double(walk.frameBytes));
    }
    if (info)
        seconds -= double(first->header.samples) / double(first->header.rate);
    if (seconds <= 0)
        return ReadResult::none(Reason::NoAudioFrames);
    ReadResult result = ReadResult::of(seconds);
    result.estimated = walk.stoppedAt.has_value();
    return result;
}

} // namespace klw::media
