#include "Measurer.h"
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

double measureFile(const std::string& path)
{
    std::optional<SoundFile> file = SoundFile::open(path);
    if (!file)
        return -1;
    const ReadResult result = measure(*file);
    if (!result.seconds || !std::isfinite(*result.seconds) || *result.seconds <= 0)
        return -1;
    return *result.seconds;
}

} // namespace klw::media
