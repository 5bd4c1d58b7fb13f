// SndfileReader (FLAC, Ogg Vorbis, Ogg Opus, AIFF) over the input as a file.
#include "FuzzInput.h"
#include "SndfileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const klw::media::SndfileReader reader;
    klw::fuzz::Run& run = klw::fuzz::run();
    run.input.fill(data, size);
    klw::media::SoundFile file = run.input.open();
    klw::fuzz::checkLength(reader.length(file));
    return 0;
}
