#include "SndfileReader.h"

#include "SndfileView.h"
#include "SoundFile.h"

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

} // namespace

bool SndfileReader::recognises(std::span<const std::uint8_t> head) const
{
    return kindOf(head) != Kind::none;
}

ReadResult SndfileReader::length(SoundFile& file) const
{
    std::array<std::uint8_t, kOggPageHeaderSize + 255 + 8> head{};
    const Kind kind = kindOf(std::span(head).first(file.readAt(0, head)));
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
    SndfileStream sound({file, {}, 0, file.size()});
    const std::optional<SF_INFO> info = sound.info();
    if (!info || !sameFormat(kind, info->format))
        return ReadResult::none(Reason::SndfileUnreadable);
    if (info->samplerate <= 0)
        return ReadResult::none(Reason::NoSampleRate);
    if (info->frames <= 0)
        return ReadResult::none(Reason::NoAudio);
    // libsndfile's count of a FLAC stream written without one.
    if (info->frames == SF_COUNT_MAX)
        return ReadResult::none(Reason::NoSampleCount);
    // A file cut short after its header promised the count: finding the real length would mean
    // decoding the whole file.
    if (!sound.lastFrameReadable())
        return ReadResult::none(Reason::FramesMissing);
    return ReadResult::of(static_cast<double>(info->frames) / info->samplerate);
}

} // namespace klw::media
