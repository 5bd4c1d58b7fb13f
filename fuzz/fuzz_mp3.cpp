// Mp3Reader over the input as a file.
#include "FuzzInput.h"
#include "Mp3Reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made once and reused for every input of the run.
    static const klw::media::Mp3Reader reader;
    klw::fuzz::Run& run = klw::fuzz::run();
    run.input.fill(data, size);
    klw::media::SoundFile file = run.input.open();
    // The content check runs on the raw bytes for its crashes alone; its answer is ignored.
    reader.recognises({data, size});
    klw::fuzz::checkLength(reader.length(file));
    return 0;
}
