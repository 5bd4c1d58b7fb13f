#include "Measurer.h"
#include "MeasureControl.h"
#include "MidiReader.h"
#include "Mp3Reader.h"
#include "SoundFile.h"
#include "WaveReader.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace klw::media {
namespace {

// Enough for every magic number; read once and shown to every reader.
constexpr std::size_t kHeadSize = 64 * 1024;

ReadResult measure(SoundFile& file)
{
    static const WaveReader wave;
    static const MidiReader midi;
    static const Mp3Reader mp3;
    static const std::array<const FormatReader*, 3> readers{&wave, &midi, &mp3};

    std::vector<std::uint8_t> head(std::min<std::uint64_t>(kHeadSize, file.size()));
    head.resize(file.readAt(0, head));
    if (head.empty())
        return ReadResult::none("empty file");
    for (const FormatReader* reader : readers) {
        if (reader->recognises(head))
            return reader->length(file);
    }
    // MPEG audio may follow junk that no magic number describes; libmpg123 looks past it and
    // accepts real frames only.
    return mp3.length(file);
}

} // namespace

Measurement measureFile(const std::string& path, const MeasureControl& control)
{
    std::string why;
    std::optional<SoundFile> file = SoundFile::open(path, &why);
    if (!file)
        return Measurement{-1, why, false};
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
