// measureFile(): the reader chosen by the input's content, as the folder scan measures a file;
// then the same content behind an ID3v2 tag, which the probe looks behind for content other
// than MPEG audio.
#include "FuzzInput.h"
#include "SoundProbe.h"

#include <vector>

namespace {

void measure(const std::uint8_t* data, std::size_t size)
{
    klw::fuzz::Run& run = klw::fuzz::run();
    run.input.fill(data, size);
    const double seconds = klw::media::measureFile(run.input.path());
    if (seconds != -1 && !(std::isfinite(seconds) && seconds > 0))
        klw::fuzz::fail("measureFile() returned neither -1 nor a positive number of seconds");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // ID3v2.4, no flags, 22 bytes of padding after the header.
    static constexpr std::uint8_t kTag[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 22};
    measure(data, size);
    std::vector<std::uint8_t> tagged(kTag, kTag + sizeof kTag);
    tagged.resize(sizeof kTag + 22);
    tagged.insert(tagged.end(), data, data + size);
    measure(tagged.data(), tagged.size());
    return 0;
}
