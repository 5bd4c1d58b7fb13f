// The MP3 reader's frame walk against mpg123_scan on the same bytes: both must count the same
// frames and samples.
#include "FuzzInput.h"
#include "Mp3Reader.h"

#include <cinttypes>

namespace {

// A header libmpg123 would take for a free-format frame.
bool freeFormatHeaderAt(const std::uint8_t* p)
{
    const std::uint32_t head =
        std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return (head & 0xFFE00000) == 0xFFE00000 && ((head >> 17) & 3) != 0 &&
           ((head >> 12) & 15) == 0 && ((head >> 10) & 3) != 3;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace klw::media::detail;
    klw::fuzz::Run& run = klw::fuzz::run();
    run.input.fill(data, size);
    const klw::media::SoundFile file = run.input.open();
    const std::optional<FrameWalk> walk = walkFrames(file);
    const std::optional<FrameCount> scan = scanFrames(file);

    // Not compared: a walk that gave up on a crafted free-format search, and junk before the
    // first frame with a free-format header in it. libmpg123 may keep a frame size it found
    // there for later free-format headers; the walk only knows the first frame.
    if (walk && walk->gaveUp)
        return 0;
    if (walk) {
        for (std::uint64_t at = 0; at + 4 <= walk->firstAt && at + 4 <= size; ++at) {
            if (freeFormatHeaderAt(data + at))
                return 0;
        }
    }
    const std::optional<FrameCount> walked =
        walk ? std::optional<FrameCount>(walk->count) : std::nullopt;
    if (walked != scan) {
        std::fprintf(stderr,
                     "walk: %" PRId64 " frames, %" PRId64 " samples; scan: %" PRId64
                     " frames, %" PRId64 " samples\n",
                     walked ? walked->frames : -1, walked ? walked->samples : -1,
                     scan ? scan->frames : -1, scan ? scan->samples : -1);
        klw::fuzz::fail("the frame walk and mpg123_scan count differently");
    }
    return 0;
}
