#include "Mp4Fragments.h"

#include "ByteOrder.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace klw::media::mp4 {
namespace {

// Movie fragments (ISO/IEC 14496-12, 8.8): after the movie box, "moof" boxes each with a "traf"
// per track, whose "tfhd" names the track and whose "trun" boxes list its samples:
//   tfhd  flags, u32 track_ID, then as flagged: u64 base_data_offset (0x01), u32
//         sample_description_index (0x02), u32 default_sample_duration (0x08), u32
//         default_sample_size (0x10), u32 default_sample_flags (0x20); 0x010000: no samples
//   trun  flags, u32 sample_count, then as flagged: s32 data_offset (0x001), u32
//         first_sample_flags (0x004); per sample, as flagged: u32 duration (0x100), u32 size
//         (0x200), u32 flags (0x400), u32 composition time offset (0x800)
// A sample without a duration or size of its own takes the track fragment's default, else the
// movie's (trex). A run's data starts at the track fragment's base plus its data offset, or,
// without one, where the run before it ends; a track fragment without a base offset of its own
// has the movie fragment's first byte for its base, as the first one always has.
constexpr std::uint32_t kTfhdBaseOffset = 0x01;
constexpr std::uint32_t kTfhdDescription = 0x02;
constexpr std::uint32_t kTfhdDuration = 0x08;
constexpr std::uint32_t kTfhdSize = 0x10;
constexpr std::uint32_t kTfhdDurationIsEmpty = 0x010000;
constexpr std::uint32_t kTrunDataOffset = 0x001;
constexpr std::uint32_t kTrunFirstFlags = 0x004;
constexpr std::uint32_t kTrunDuration = 0x100;
constexpr std::uint32_t kTrunSize = 0x200;
constexpr std::uint32_t kTrunPerSample = 0xF00;

std::uint32_t flagsOf(std::span<const std::uint8_t> fullBox)
{
    return be24(fullBox.data() + 1);
}

struct Defaults
{
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
};

// Where the track fragment's samples are read: its base, where the next run's data starts, and
// the end of the file, past which no sample is counted.
constexpr std::uint64_t kPastEnd = std::numeric_limits<std::uint64_t>::max();

struct Data
{
    std::uint64_t base = 0;
    std::uint64_t next = 0;
    std::uint64_t fileEnd = 0;
};

// The durations of one track run's samples; nothing where it claims more than it holds.
std::optional<std::uint64_t> runDuration(Boxes& boxes, const Box& trun, const Defaults& defaults,
                                         Data& data)
{
    const std::span<const std::uint8_t> h = boxes.bytes(trun, trun.body, 12);
    if (h.size() < 8)
        return std::nullopt;
    const std::uint32_t flags = flagsOf(h);
    const std::uint64_t count = be32(h.data() + 4);
    if (flags & kTrunDataOffset) {
        if (h.size() < 12)
            return std::nullopt;
        const auto offset = std::int64_t(std::int32_t(be32(h.data() + 8)));
        if (offset < 0 ? std::uint64_t(-offset) > data.base : data.base > kPastEnd - offset)
            return std::nullopt;
        data.next = data.base + std::uint64_t(offset);
    }
    const std::uint64_t record = 4 * std::uint64_t(std::popcount(flags & kTrunPerSample));
    std::uint64_t at =
        trun.body + 8 + ((flags & kTrunDataOffset) ? 4 : 0) + ((flags & kTrunFirstFlags) ? 4 : 0);
    if (at > trun.end || (record != 0 && (trun.end - at) / record < count))
        return std::nullopt;
    if (record == 0) {
        // Every sample alike: those whose bytes are there.
        std::uint64_t whole = count;
        if (defaults.size != 0) {
            const std::uint64_t room = data.fileEnd - std::min(data.fileEnd, data.next);
            whole = std::min(count, room / defaults.size);
            data.next += whole * defaults.size;
        }
        return mp4::addProduct(0, whole, defaults.duration);
    }
    const std::size_t sizeAt = (flags & kTrunDuration) ? 4 : 0;
    // Whole records a read at a time.
    const std::size_t perRead = std::size_t(Boxes::kMaxRead / record * record);
    std::uint64_t total = 0;
    for (std::uint64_t left = count * record; left > 0;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(left, perRead));
        const std::span<const std::uint8_t> b = boxes.bytes(trun, at, want);
        if (b.size() < want)
            return std::nullopt;
        for (std::size_t i = 0; i < want; i += std::size_t(record)) {
            const std::uint64_t size =
                (flags & kTrunSize) ? be32(b.data() + i + sizeAt) : defaults.size;
            if (size > data.fileEnd - std::min(data.fileEnd, data.next)) {
                data.next = kPastEnd;
                return total;
            }
            data.next += size;
            const std::optional<std::uint64_t> sum = mp4::addProduct(
                total, 1, (flags & kTrunDuration) ? be32(b.data() + i) : defaults.duration);
            if (!sum)
                return std::nullopt;
            total = *sum;
        }
        at += want;
        left -= want;
    }
    return total;
}

// The durations of the track's samples in one track fragment: 0 in another track's.
std::optional<std::uint64_t> trackFragmentDuration(Boxes& boxes, const Box& moof, const Box& traf,
                                                   const SoundTrack& track, std::uint64_t fileEnd)
{
    const std::optional<Box> tfhd = boxes.child(traf, fourcc("tfhd"));
    const std::span<const std::uint8_t> h =
        tfhd ? boxes.bytes(*tfhd, tfhd->body, 32) : std::span<const std::uint8_t>();
    if (h.size() < 8)
        return std::nullopt;
    const std::uint32_t flags = flagsOf(h);
    if (be32(h.data() + 4) != track.id || (flags & kTfhdDurationIsEmpty))
        return 0;
    Defaults defaults{track.fragmentSampleDuration, track.fragmentSampleSize};
    Data data{moof.at, moof.at, fileEnd};
    std::size_t at = 8;
    const auto field = [&](std::uint32_t flag, std::size_t size) -> std::optional<std::size_t> {
        if (!(flags & flag))
            return std::nullopt;
        const std::size_t here = at;
        at += size;
        return here;
    };
    const std::optional<std::size_t> base = field(kTfhdBaseOffset, 8);
    field(kTfhdDescription, 4);
    const std::optional<std::size_t> duration = field(kTfhdDuration, 4);
    const std::optional<std::size_t> size = field(kTfhdSize, 4);
    if (h.size() < at)
        return std::nullopt;
    if (base)
        data.base = data.next = be64(h.data() + *base);
    if (duration)
        defaults.duration = be32(h.data() + *duration);
    if (size)
        defaults.size = be32(h.data() + *size);

    std::optional<std::uint64_t> total = 0;
    const bool whole = boxes.eachChild(traf, traf.body, [&](const Box& trun) {
        if (trun.type != fourcc("trun"))
            return true;
        const std::optional<std::uint64_t> run = runDuration(boxes, trun, defaults, data);
        total = run ? mp4::addProduct(*total, 1, *run) : std::nullopt;
        return total.has_value();
    });
    return whole ? total : std::nullopt;
}

} // namespace

std::optional<std::uint64_t> fragmentDuration(Boxes& boxes, const Box& moof,
                                              const SoundTrack& track, std::uint64_t fileEnd)
{
    std::optional<std::uint64_t> total = 0;
    const bool whole = boxes.eachChild(moof, moof.body, [&](const Box& traf) {
        if (traf.type != fourcc("traf"))
            return true;
        const std::optional<std::uint64_t> samples =
            trackFragmentDuration(boxes, moof, traf, track, fileEnd);
        total = samples ? mp4::addProduct(*total, 1, *samples) : std::nullopt;
        return total.has_value();
    });
    return whole ? total : std::nullopt;
}

} // namespace klw::media::mp4
