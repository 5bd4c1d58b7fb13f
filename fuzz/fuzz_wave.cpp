// WaveReader over the input as a file, checked against libsndfile: plain PCM counted from its
// chunks must give exactly the length libsndfile gives for it.
#include "FuzzInput.h"
#include "WaveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const klw::media::WaveReader reader;
    static const klw::media::WaveReader library(klw::media::WaveReader::Pcm::byLibrary);
    klw::fuzz::Run& run = klw::fuzz::run();
    run.input.fill(data, size);
    klw::media::SoundFile file = run.input.open();
    const klw::media::ReadResult counted = reader.length(file);
    klw::fuzz::checkLength(counted);
    if (counted.seconds != library.length(file).seconds)
        klw::fuzz::fail("plain PCM counted from its chunks differs from libsndfile's count");
    return 0;
}
