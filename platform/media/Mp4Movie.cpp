#include "Mp4Movie.h"

#include "ByteOrder.h"

#include <array>
#include <charconv>
#include <limits>
#include <string_view>

namespace klw::media::mp4 {
namespace {

// The full boxes read here (ISO/IEC 14496-12), each body after version and flags:
//   mvhd, mdhd  v0: u32 creation, u32 modification, u32 timescale, u32 duration
//               v1: u64 creation, u64 modification, u32 timescale, u64 duration
//   tkhd        v0: u32 creation, u32 modification, u32 track_ID; v1: u64, u64, u32 track_ID
//   hdlr        u32 pre_defined, u32 handler_type ("soun" for sound)
//   stts        u32 entry_count, then u32 sample_count, u32 sample_delta per entry
//   trex        u32 track_ID, u32 default_sample_description_index, u32 default_sample_duration,
//               u32 default_sample_size
// Only the boxes on the way to these are opened: moov/trak/mdia/minf/stbl, moov/trak/edts,
// moov/mvex and moov/udta/meta/ilst.
constexpr std::size_t kTimescaleV0 = 8;
constexpr std::size_t kTimescaleV1 = 16;
constexpr std::size_t kTrackIdV0 = 8;
constexpr std::size_t kTrackIdV1 = 16;
constexpr std::size_t kHandlerAt = 4;
constexpr std::size_t kSttsEntry = 8;
constexpr std::size_t kTrexDurationAt = 8;
constexpr std::size_t kTrexSizeAt = 12;

// A full box's fields: nothing where the body is shorter than they are.
class Fields
{
public:
    Fields(Boxes& boxes, const Box& box) : m_bytes(boxes.bytes(box, box.body, 64)) {}
    bool has(std::size_t at, std::size_t size) const
    {
        return m_bytes.size() >= kFullBoxHeader + at + size;
    }
    int version() const { return m_bytes.empty() ? -1 : m_bytes[0]; }
    std::optional<std::uint32_t> u32(std::size_t at) const
    {
        if (!has(at, 4))
            return std::nullopt;
        return be32(m_bytes.data() + kFullBoxHeader + at);
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

std::optional<std::uint32_t> timescaleOf(Boxes& boxes, const Box& box)
{
    const Fields f(boxes, box);
    return f.u32(f.version() == 1 ? kTimescaleV1 : kTimescaleV0);
}

// The sample table's durations added up; nothing where the table is broken.
std::optional<std::uint64_t> sttsTotal(Boxes& boxes, const Box& stts)
{
    const std::optional<std::uint32_t> entries = Fields(boxes, stts).u32(0);
    const std::uint64_t first = stts.body + kFullBoxHeader + 4;
    if (!entries || stts.end < first || (stts.end - first) / kSttsEntry < *entries)
        return std::nullopt;
    std::uint64_t total = 0;
    std::uint64_t at = first;
    const std::uint64_t last = first + std::uint64_t(*entries) * kSttsEntry;
    while (at < last) {
        const std::size_t want = std::size_t(
            std::min<std::uint64_t>(last - at, Boxes::kMaxRead / kSttsEntry * kSttsEntry));
        const std::span<const std::uint8_t> b = boxes.bytes(stts, at, want);
        if (b.size() < want)
            return std::nullopt;
        for (std::size_t i = 0; i < want; i += kSttsEntry) {
            const std::optional<std::uint64_t> sum =
                addProduct(total, be32(b.data() + i), be32(b.data() + i + 4));
            if (!sum)
                return std::nullopt;
            total = *sum;
        }
        at += want;
    }
    return total;
}

// The iTunSMPB text: " 00000000 00000840 000001CA 00000000003F1F00 ...".
std::optional<Smpb> parseSmpb(std::string_view text)
{
    std::array<std::uint64_t, 4> fields{};
    for (std::uint64_t& field : fields) {
        if (text.empty() || text.front() != ' ')
            return std::nullopt;
        text.remove_prefix(1);
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), field, 16);
        if (error != std::errc() || end == text.data())
            return std::nullopt;
        text.remove_prefix(std::size_t(end - text.data()));
    }
    return Smpb{fields[1], fields[2], fields[3]};
}

// A "----" item of the iTunes metadata: "mean" and "name" (full boxes holding text), "data"
// (u32 type, u32 locale, the value).
std::optional<Smpb> smpbOf(Boxes& boxes, const Box& item)
{
    constexpr std::string_view kName = "iTunSMPB";
    constexpr std::size_t kDataValueAt = 8;
    constexpr std::size_t kMaxText = 256;
    const std::optional<Box> name = boxes.child(item, fourcc("name"));
    const std::optional<Box> data = boxes.child(item, fourcc("data"));
    if (!name || !data)
        return std::nullopt;
    const std::span<const std::uint8_t> n = boxes.bytes(*name, name->body + kFullBoxHeader, 64);
    if (std::string_view(reinterpret_cast<const char*>(n.data()), n.size()) != kName)
        return std::nullopt;
    const std::span<const std::uint8_t> v = boxes.bytes(*data, data->body + kDataValueAt, kMaxText);
    return parseSmpb(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}

std::optional<Smpb> findSmpb(Boxes& boxes, const Box& moov)
{
    const std::optional<Box> udta = boxes.child(moov, fourcc("udta"));
    const std::optional<Box> meta = udta ? boxes.child(*udta, fourcc("meta")) : std::nullopt;
    if (!meta)
        return std::nullopt;
    // A full box in ISO/IEC 14496-12, a plain one in QuickTime files: its first child, "hdlr",
    // right after the header tells the two apart.
    const std::span<const std::uint8_t> h = boxes.bytes(*meta, meta->body, 8);
    const bool plain = h.size() == 8 && be32(h.data() + 4) == fourcc("hdlr");
    const std::optional<Box> ilst =
        boxes.child(*meta, meta->body + (plain ? 0 : kFullBoxHeader), fourcc("ilst"));
    std::optional<Smpb> smpb;
    if (ilst) {
        boxes.eachChild(*ilst, ilst->body, [&](const Box& item) {
            if (item.type == fourcc("----"))
                smpb = smpbOf(boxes, item);
            return !smpb;
        });
    }
    return smpb;
}

// The track, where it is one of sound, with its sample table read; broken where it is a
// sound track whose boxes the length needs cannot be read.
std::optional<SoundTrack> soundTrack(Boxes& boxes, const Box& trak, bool& broken)
{
    const std::optional<Box> mdia = boxes.child(trak, fourcc("mdia"));
    const std::optional<Box> hdlr = mdia ? boxes.child(*mdia, fourcc("hdlr")) : std::nullopt;
    if (!hdlr || Fields(boxes, *hdlr).u32(kHandlerAt) != fourcc("soun"))
        return std::nullopt;
    const std::optional<Box> tkhd = boxes.child(trak, fourcc("tkhd"));
    const std::optional<Box> mdhd = boxes.child(*mdia, fourcc("mdhd"));
    const std::optional<Box> minf = boxes.child(*mdia, fourcc("minf"));
    const std::optional<Box> stbl = minf ? boxes.child(*minf, fourcc("stbl")) : std::nullopt;
    const std::optional<Box> stts = stbl ? boxes.child(*stbl, fourcc("stts")) : std::nullopt;
    std::optional<std::uint32_t> id;
    if (tkhd) {
        const Fields f(boxes, *tkhd);
        id = f.u32(f.version() == 1 ? kTrackIdV1 : kTrackIdV0);
    }
    const std::optional<std::uint32_t> timescale = mdhd ? timescaleOf(boxes, *mdhd) : std::nullopt;
    const std::optional<std::uint64_t> samples = stts ? sttsTotal(boxes, *stts) : std::nullopt;
    if (!id || !timescale || !samples) {
        broken = true;
        return std::nullopt;
    }
    SoundTrack track;
    track.id = *id;
    track.timescale = *timescale;
    track.samples = *samples;
    if (const std::optional<Box> edts = boxes.child(trak, fourcc("edts")))
        track.editList = boxes.child(*edts, fourcc("elst"));
    return track;
}

} // namespace

std::optional<std::uint64_t> addProduct(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (c != 0 && b > (kMax - a) / c)
        return std::nullopt;
    return a + b * c;
}

Movie readMovie(Boxes& boxes, const Box& moov)
{
    Movie movie;
    if (const std::optional<Box> mvhd = boxes.child(moov, fourcc("mvhd")))
        movie.timescale = timescaleOf(boxes, *mvhd).value_or(0);
    const bool whole = boxes.eachChild(moov, moov.body, [&](const Box& trak) {
        if (trak.type == fourcc("trak"))
            movie.sound = soundTrack(boxes, trak, movie.broken);
        return !movie.sound && !movie.broken;
    });
    if (!whole)
        movie.broken = true;
    if (!movie.sound)
        return movie;
    if (const std::optional<Box> mvex = boxes.child(moov, fourcc("mvex"))) {
        boxes.eachChild(*mvex, mvex->body, [&](const Box& trex) {
            const Fields f(boxes, trex);
            if (trex.type == fourcc("trex") && f.u32(0) == movie.sound->id) {
                movie.sound->fragmentSampleDuration = f.u32(kTrexDurationAt).value_or(0);
                movie.sound->fragmentSampleSize = f.u32(kTrexSizeAt).value_or(0);
            }
            return true;
        });
    }
    movie.smpb = findSmpb(boxes, moov);
    return movie;
}

} // namespace klw::media::mp4
