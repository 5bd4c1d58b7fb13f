#include "SoundProbe.h"

#include "MeasureControl.h"
#include "MidiReader.h"
#include "Mp3Reader.h"
#include "SndfileReader.h"
#include "SoundFile.h"
#include "WaveReader.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace klw::media {
namespace {

// Enough for every magic number; read once and shown to every reader.
constexpr std::size_t kHeadSize = 64 * 1024;

// What a folder of sound files also holds, by its magic number. None of it has a reader here,
// and none of it need go through the MP3 reader's search for a first frame.
struct Signature
{
    std::size_t at;
    std::string_view magic;
    Reason reason;
};
constexpr std::array<Signature, 7> kOtherContent{{
    {4, "ftyp", Reason::Mp4File}, // ISO/IEC 14496-12 file type box
    {0, "\177ELF", Reason::Executable},
    {0, "PK\x03\x04", Reason::ZipArchive},
    {0, "PK\x05\x06", Reason::ZipArchive},
    {0, "\x89PNG\r\n\x1A\n", Reason::PngPicture},
    {0, "\xFF\xD8\xFF", Reason::JpegPicture},
    {0, "%PDF-", Reason::PdfDocument},
}};

std::optional<Reason> otherContent(std::span<const std::uint8_t> head)
{
    for (const Signature& s : kOtherContent) {
        if (hasMagic(head, s.at, s.magic))
            return s.reason;
    }
    return std::nullopt;
}

// The order: the readers whose magic number sits at the start, then the contents that have no
// reader, then a MIDI header after a short lead-in, and last MPEG audio after junk that no
// magic number describes, which the MP3 reader must confirm.
ReadResult measure(SoundFile& file)
{
    static const WaveReader wave;
    static const MidiReader midi;
    static const SndfileReader sndfile;
    static const Mp3Reader mp3;
    static const std::array<const FormatReader*, 4> readers{&wave, &midi, &sndfile, &mp3};

    std::vector<std::uint8_t> head(std::min<std::uint64_t>(kHeadSize, file.size()));
    head.resize(file.readAt(0, head));
    if (head.empty())
        return ReadResult::none(Reason::EmptyFile);
    for (const FormatReader* reader : readers) {
        if (reader->recognises(head))
            return reader->length(file);
    }
    if (const std::optional<Reason> reason = otherContent(head))
        return ReadResult::none(*reason);
    if (midiHeaderAt(head))
        return midi.length(file);
    return mp3.length(file);
}

} // namespace

Measurement measureFile(const std::string& path, const MeasureControl& control)
{
    Reason why = Reason::Unknown;
    int error = 0;
    std::optional<SoundFile> file = SoundFile::open(path, &why, &error);
    if (!file)
        return Measurement{-1, why, false, error};
    file->setControl(&control);
    const ReadResult result = measure(*file);
    if (control.cancelled())
        return Measurement{-1, Reason::Cancelled, false};
    if (file->readError() != 0)
        return Measurement{-1, Reason::ReadFailed, false, file->readError()};
    if (!result.seconds || !std::isfinite(*result.seconds) || *result.seconds <= 0)
        return Measurement{-1, result.reason == Reason::Unknown ? Reason::NoLength : result.reason,
                           false, result.detail};
    return Measurement{*result.seconds, Reason::Unknown, result.estimated};
}

double measureFile(const std::string& path)
{
    const MeasureControl unlimited;
    return measureFile(path, unlimited).seconds;
}

} // namespace klw::media
