#include "Mp4Reader.h"

#include "ByteOrder.h"
#include "Mp4Fragments.h"
#include "Mp4Movie.h"
#include "ReadPace.h"
#include "SoundFile.h"

#include <algorithm>
#include <cmath>

namespace klw::media {
namespace {

using mp4::Box;
using mp4::Boxes;
using mp4::fourcc;

// Edit list (ISO/IEC 14496-12, 8.6.6): u32 entry_count, then per edit v0: u32
// segment_duration, s32 media_time, u16 rate, u16 fraction; v1: u64, s64, u16, u16. Each edit
// plays segment_duration (in the movie's time scale; 0 in a fragmented file: up to the end)
// of the media from media_time on (in the media's; -1: an empty edit, which plays no sample).
//
// The samples the edits present, in the media's time scale: nothing where the list has no
// edit that plays media, or is broken (then `broken`). A duration within one tick of the
// movie's clock, often a thousandth of a second and coarser than the media's, of the end of the
// media runs to the end of the media: an encoder that trims its delay at the start rounds the
// rest to the movie's clock.
std::optional<std::uint64_t> editedSamples(Boxes& boxes, const Box& elst, std::uint32_t movieScale,
                                           const mp4::SoundTrack& track, std::uint64_t samples,
                                           bool& broken)
{
    const std::span<const std::uint8_t> h = boxes.bytes(elst, elst.body, 8);
    if (h.size() < 8) {
        broken = true;
        return std::nullopt;
    }
    const bool v1 = h[0] == 1;
    const std::uint64_t entry = v1 ? 20 : 12;
    const std::uint64_t count = be32(h.data() + 4);
    const std::uint64_t first = elst.body + 8;
    if (elst.end < first || (elst.end - first) / entry < count) {
        broken = true;
        return std::nullopt;
    }
    std::optional<std::uint64_t> presented;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::span<const std::uint8_t> e = boxes.bytes(elst, first + i * entry, entry);
        if (e.size() < entry) {
            broken = true;
            return std::nullopt;
        }
        const std::uint64_t duration = v1 ? be64(e.data()) : be32(e.data());
        const auto mediaTime =
            v1 ? std::int64_t(be64(e.data() + 8)) : std::int32_t(be32(e.data() + 4));
        if (mediaTime < 0)
            continue;
        const std::uint64_t left = samples - std::min(samples, std::uint64_t(mediaTime));
        std::uint64_t played = left;
        if (duration != 0) {
            if (movieScale == 0) {
                broken = true;
                return std::nullopt;
            }
            const double scale = double(track.timescale) / double(movieScale);
            const double wanted = double(duration) * scale;
            if (wanted + scale <= double(left))
                played = std::uint64_t(std::floor(wanted + 0.5));
        }
        const std::optional<std::uint64_t> sum = mp4::addProduct(presented.value_or(0), 1, played);
        if (!sum) {
            broken = true;
            return std::nullopt;
        }
        presented = sum;
    }
    return presented;
}

// The samples an iTunSMPB comment leaves of the track's: less the delay, and the sound's own
// count where the track holds that many, else less the padding too.
std::uint64_t smpbSamples(const mp4::Smpb& smpb, std::uint64_t samples)
{
    const std::uint64_t left = samples - std::min(samples, smpb.delay);
    if (smpb.samples > 0)
        return std::min(left, smpb.samples);
    return left - std::min(left, smpb.padding);
}

} // namespace

bool Mp4Reader::recognises(std::span<const std::uint8_t> head) const
{
    return hasMagic(head, 4, "ftyp"); // ISO/IEC 14496-12, 4.3: the file type box comes first
}

// Where the length comes from, in the track's own time scale:
//   1. the durations of its samples: the sample table in the movie box, and the track runs of
//      the movie fragments after it, added up;
//   2. less what the edit list leaves out of them (the encoder's delay at the start, its
//      padding at the end), where it does;
//   3. otherwise less what an iTunSMPB comment says the encoder added, where there is one.
// This is what a decoder that follows the container plays: AAC's 1024 (or 2112) samples of
// delay are never heard, and the last frame's padding neither, where the sample table or the
// comment says so. A file cut in its media data has no length, as one whose header counts
// frames that are not there; a fragmented one counts the samples whose bytes are there.
ReadResult Mp4Reader::length(SoundFile& file) const
{
    Boxes boxes(file);
    const std::uint64_t end = file.size();
    const ReadPace pace(file.control(), 0, end);
    int checkedReads = boxes.reads();
    std::optional<mp4::Movie> movie;
    std::uint64_t fragments = 0;
    bool fragmented = false;
    bool cut = false;
    bool samplesLost = false;
    bool damaged = false;
    bool stopped = false;
    std::uint64_t at = 0;
    while (at < end) {
        const std::optional<Box> box = boxes.at(at, end);
        if (!box) {
            damaged = true;
            break;
        }
        if (box->end > end) {
            // The file ends inside this box: media data cut short has lost samples of the
            // table's, where they are not in fragments, whose samples past the end do not count.
            cut = true;
            samplesLost = box->type == fourcc("mdat") && !fragmented;
            break;
        }
        if (box->type == fourcc("moov") && !movie) {
            movie = mp4::readMovie(boxes, *box);
        } else if (box->type == fourcc("moof") && movie && movie->sound) {
            const std::optional<std::uint64_t> samples =
                mp4::fragmentDuration(boxes, *box, *movie->sound, end);
            const std::optional<std::uint64_t> sum =
                samples ? mp4::addProduct(fragments, 1, *samples) : std::nullopt;
            if (!sum)
                return ReadResult::none(Reason::Mp4Unreadable);
            fragments = *sum;
            fragmented = true;
        }
        at = box->end;
        if (boxes.reads() != checkedReads) {
            checkedReads = boxes.reads();
            if (at < end && pace.cannotFinish(at)) {
                stopped = true;
                break;
            }
        }
    }
    // Without a movie box, a file cut short lost it; one that is not cut holds no movie (a HEIF
    // picture is such a file).
    if (!movie)
        return ReadResult::none(cut       ? Reason::Mp4WithoutMovie
                                : damaged ? Reason::Mp4Unreadable
                                          : Reason::Mp4File);
    if (movie->broken)
        return ReadResult::none(Reason::Mp4Unreadable);
    if (!movie->sound)
        return ReadResult::none(Reason::Mp4File);
    const mp4::SoundTrack& track = *movie->sound;
    if (track.timescale == 0)
        return ReadResult::none(Reason::NoSampleRate);
    if (samplesLost)
        return ReadResult::none(Reason::FramesMissing);
    const std::optional<std::uint64_t> all = mp4::addProduct(track.samples, 1, fragments);
    if (!all)
        return ReadResult::none(Reason::Mp4Unreadable);
    // Fragments not walked in time: the rest of the file holds as many samples a byte.
    std::uint64_t samples = *all;
    if (stopped) {
        const double estimate = double(*all) * double(end) / double(at);
        samples = estimate < 0x1p64 ? std::uint64_t(estimate) : ~std::uint64_t(0);
    }

    bool broken = false;
    std::optional<std::uint64_t> presented;
    if (track.editList)
        presented = editedSamples(boxes, *track.editList, movie->timescale, track, samples, broken);
    if (broken)
        return ReadResult::none(Reason::Mp4Unreadable);
    if (movie->smpb && (!presented || *presented == samples))
        presented = smpbSamples(*movie->smpb, samples);
    const std::uint64_t played = presented.value_or(samples);
    if (played == 0)
        return ReadResult::none(Reason::NoAudio);
    ReadResult result = ReadResult::of(double(played) / double(track.timescale));
    result.estimated = stopped;
    return result;
}

} // namespace klw::media
