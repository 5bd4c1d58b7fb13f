// measureFile(): the reader chosen by the input's content, as the folder scan measures a file.
#include "FuzzInput.h"
#include "SoundProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    klw::fuzz::Run& run = klw::fuzz::run();
    run.input.fill(data, size);
    const double seconds = klw::media::measureFile(run.input.path());
    if (seconds != -1 && !(std::isfinite(seconds) && seconds > 0))
        klw::fuzz::fail("measureFile() returned neither -1 nor a positive number of seconds");
    return 0;
}
