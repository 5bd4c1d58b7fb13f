#include "SndfileReader.h"

#include "OggLinks.h"
#include "SndfileView.h"
#include "SoundFile.h"

#include <algorithm>
#include <array>

namespace klw::media {
namespace {

// FLAC (Xiph.Org, FLAC format): "fLaC", then metadata blocks; STREAMINFO holds the sample count.
// Ogg (RFC 3533): pages of "OggS", version, flags, u64 granule position, serial, sequence, CRC,
//   the number of segments at byte 26 and their sizes after it; the first page's packet names
//   the codec: "\x01vorbis" (the Vorbis I format), "OpusHead" (RFC 7845). The last page's
//   granule position gives the sample count.
// AIFF (Apple, Audio Interchange File Format 1.3) and AIFF-C: "FORM", u32be size, "AIFF" or
//   "AIFC", then chunks; COMM holds the frame count.
constexpr std::size_t kOggSegmentsAt = 26;
constexpr std::size_t kOggPageHeaderSize = 27;
constexpr std::size_t kIffFormAt = 8;

enum class Kind
{
    none,
    flac,
    oggVorbis,
    oggOpus,
    oggOther,
    aiff,
    iffOther
};

Kind kindOf(std::span<const std::uint8_t> head)
{
    if (hasMagic(head, 0, "fLaC"))
        return Kind::flac;
    if (hasMagic(head, 0, "FORM"))
        return hasMagic(head, kIffFormAt, "AIFF") || hasMagic(head, kIffFormAt, "AIFC")
                   ? Kind::aiff
                   : Kind::iffOther;
    if (!hasMagic(head, 0, "OggS"))
        return Kind::none;
    if (head.size() <= kOggSegmentsAt)
        return Kind::oggOther;
    const std::size_t packetAt = kOggPageHeaderSize + head[kOggSegmentsAt];
    if (hasMagic(head, packetAt, "\x01vorbis"))
        return Kind::oggVorbis;
    if (hasMagic(head, packetAt, "OpusHead"))
        return Kind::oggOpus;
    return Kind::oggOther;
}

// What libsndfile must have found for the length to be the one the format stands for.
bool sameFormat(Kind kind, int format)
{
    const int type = format & SF_FORMAT_TYPEMASK;
    const int sub = format & SF_FORMAT_SUBMASK;
    switch (kind) {
    case Kind::flac:
        return type == SF_FORMAT_FLAC;
    case Kind::oggVorbis:
        return type == SF_FORMAT_OGG && sub == SF_FORMAT_VORBIS;
    case Kind::oggOpus:
        return type == SF_FORMAT_OGG && sub == SF_FORMAT_OPUS;
    case Kind::aiff:
        return type == SF_FORMAT_AIFF;
    default:
        return false;
    }
}

// The length of the one stream in the bytes [at, at + size) of the file: the whole file, or a
// link of a chained Ogg file. Where the header gives the sample count (FLAC, AIFF) or the last
// page its granule position (Ogg), that is the length; a FLAC stream written to a pipe, whose
// encoder could not go back to write the count, is decoded and its frames counted.
ReadResult streamLength(const SoundFile& file, std::uint64_t at, std::uint64_t size)
{
    std::array<std::uint8_t, kOggPageHeaderSize + 255 + 8> bytes{};
    const std::span head = std::span(bytes).first(std::min<std::uint64_t>(bytes.size(), size));
    const Kind kind = kindOf(head.first(file.readAt(at, head)));
    switch (kind) {
    case Kind::none:
        return ReadResult::none(Reason::NoSndfileHeader);
    case Kind::oggOther:
        return ReadResult::none(Reason::OggOtherCodec);
    case Kind::iffOther:
        return ReadResult::none(Reason::IffNotAiff);
    default:
        break;
    }
    SndfileStream sound({file, {}, at, size});
    const std::optional<SF_INFO> info = sound.info();
    if (!info || !sameFormat(kind, info->format))
        return ReadResult::none(Reason::SndfileUnreadable);
    if (info->samplerate <= 0)
        return ReadResult::none(Reason::NoSampleRate);
    if (info->frames <= 0)
        return ReadResult::none(Reason::NoAudio);
    // libsndfile's count of a FLAC stream written without one. A stream cut short counts the
    // frames that decode; one that cannot be decoded in time is estimated from the part that
    // was.
    if (info->frames == SF_COUNT_MAX) {
        const SndfileStream::Count count = sound.countFrames();
        if (count.frames <= 0)
            return ReadResult::none(count.stopped ? Reason::NoFramesInTime : Reason::NoAudio);
        double seconds = double(count.frames) / info->samplerate;
        if (count.stopped)
            seconds *= double(size) / double(std::max<std::uint64_t>(count.bytesRead, 1));
        ReadResult result = ReadResult::of(seconds);
        result.estimated = count.stopped;
        return result;
    }
    // A file cut short after its header promised the count: finding the real length would mean
    // decoding the whole file.
    if (!sound.lastFrameReadable())
        return ReadResult::none(Reason::FramesMissing);
    return ReadResult::of(static_cast<double>(info->frames) / info->samplerate);
}

} // namespace

bool SndfileReader::recognises(std::span<const std::uint8_t> head) const
{
    return kindOf(head) != Kind::none;
}

// A chained Ogg file counts every link, each at its own rate; one link of what cannot be
// counted leaves the whole without a length.
ReadResult SndfileReader::length(SoundFile& file) const
{
    std::array<std::uint8_t, 4> magic{};
    if (!hasMagic(std::span(magic).first(file.readAt(0, magic)), 0, "OggS"))
        return streamLength(file, 0, file.size());
    const OggLinks links = findOggLinks(file);
    double seconds = 0;
    for (std::size_t i = 0; i < links.starts.size(); ++i) {
        const std::uint64_t at = links.starts[i];
        const std::uint64_t end = i + 1 < links.starts.size() ? links.starts[i + 1] : file.size();
        const ReadResult link = streamLength(file, at, end - at);
        if (!link.seconds)
            return link;
        seconds += *link.seconds;
    }
    ReadResult result = ReadResult::of(seconds);
    result.estimated = links.stopped;
    return result;
}

} // namespace klw::media
