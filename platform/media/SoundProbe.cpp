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
    const char* reason;
};
constexpr std::array<Signature, 7> kOtherContent{{
    {4, "ftyp", "MP4 file: no reader for its audio"}, // ISO/IEC 14496-12 file type box
    {0, "\177ELF", "ELF program or library, not sound"},
    {0, "PK\x03\x04", "ZIP archive, not sound"},
    {0, "PK\x05\x06", "ZIP archive, not sound"},
    {0, "\x89PNG\r\n\x1A\n", "PNG picture, not sound"},
    {0, "\xFF\xD8\xFF", "JPEG picture, not sound"},
    {0, "%PDF-", "PDF document, not sound"},
}};

const char* otherContent(std::span<const std::uint8_t> head)
{
    for (const Signature& s : kOtherContent) {
        if (hasMagic(head, s.at, s.magic))
            return s.reason;
    }
    return nullptr;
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
        return ReadResult::none("empty file");
    for (const FormatReader* reader : readers) {
        if (reader->recognises(head))
            return reader->length(file);
    }
    if (const char* reason = otherContent(head))
        return ReadResult::none(reason);
    if (midiHeaderAt(head))
        return midi.length(file);
    return mp3.length(file);
}

} // namespace

Measurement measureFile(const std::string& path, const MeasureControl& control)
{
    std::string why;
    int error = 0;
    std::optional<SoundFile> file = SoundFile::open(path, &why, &error);
    if (!file)
        return Measurement{-1, why, false, error};
    file->setControl(&control);
    const ReadResult result = measure(*file);
    if (control.cancelled())
        return Measurement{-1, "cancelled", false};
    if (!result.seconds || !std::isfinite(*result.seconds) || *result.seconds <= 0)
        return Measurement{-1, result.reason.empty() ? "no length" : result.reason, false};
    return Measurement{*result.seconds, {}, result.estimated};
}

double measureFile(const std::string& path)
{
    const MeasureControl unlimited;
    return measureFile(path, unlimited).seconds;
}

} // namespace klw::media
