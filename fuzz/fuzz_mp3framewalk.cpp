// The MP3 reader against libmpg123 on the same bytes. From where libmpg123 finds the first
// frame, the frame walk and mpg123_scan must count the same frames and samples; and the
// reader's length must be one of the two that libmpg123 confirms: the frames counted (the info
// frame left out) or libmpg123's reading of the info frame, where it reads one.
#include "ByteOrder.h"
#include "FuzzInput.h"
#include "Mp3FirstFrame.h"
#include "Mp3FrameWalk.h"
#include "Mp3InfoFrame.h"
#include "Mp3Reader.h"
#include "Mpg123Reference.h"

#include <cinttypes>

namespace {

using namespace klw::media;

// A header libmpg123 would take for a free-format frame.
bool freeFormatHeaderAt(const std::uint8_t* p)
{
    const std::uint32_t head = be32(p);
    return passesHeaderCheck(head) && ((head >> 12) & 15) == 0;
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9 * std::max(1.0, std::abs(b));
}

// The walk from libmpg123's first frame against mpg123_scan.
void compareWalk(const SoundFile& file, const mpg123ref::Scan& scan, const std::uint8_t* data)
{
    // Not compared: a walk that gives up on a crafted free-format search, and junk before the
    // first frame with a free-format header in it. libmpg123 may keep a frame size it found
    // there for later free-format headers; the walk only knows the first frame.
    for (std::uint64_t at = 0; at + 4 <= scan.firstAt; ++at) {
        if (freeFormatHeaderAt(data + at))
            return;
    }
    const mp3::Walk walk = mp3::walkFrames(file, scan.firstAt, file.size());
    if (walk.gaveUp || walk.count == scan.count)
        return;
    std::fprintf(stderr,
                 "walk: %" PRId64 " frames, %" PRId64 " samples; scan: %" PRId64 " frames, %" PRId64
                 " samples\n",
                 walk.count.frames, walk.count.samples, scan.count.frames, scan.count.samples);
    klw::fuzz::fail("the frame walk and mpg123_scan count differently");
}

// The reader's length against the sources libmpg123 confirms, where both start at one frame.
void compareLength(SoundFile& file, const mpg123ref::Scan& scan)
{
    const std::optional<mp3::FirstFrame> first = mp3::findFirstFrame(file, 0, file.size());
    const ReadResult result = Mp3Reader().length(file);
    if (!first) {
        if (result.seconds)
            klw::fuzz::fail("a length without a confirmed first frame");
        return;
    }
    if (first->at != scan.firstAt || !result.seconds)
        return;
    const mp3::Walk walk = mp3::walkFrames(file, first->at, file.size());
    if (walk.gaveUp)
        return;
    const std::optional<InfoFrame> info = parseInfoFrame(first->bytes, first->header);
    const double rate = double(first->header.rate);
    const double walked = walk.seconds() - (info ? first->header.samples / rate : 0);
    // libmpg123 does not read VBRI frames: nothing to hold a believed one against.
    if (near(*result.seconds, walked) || (info && info->kind == InfoFrame::Kind::vbri))
        return;
    // Where libmpg123 takes no info frame (it has checks of its own), there is nothing to hold
    // a believed one against either.
    const std::optional<mp3::FrameCount> claimed = mpg123ref::infoFrameLength(file);
    if (!claimed || near(*result.seconds,
                         (info && info->gapless ? double(claimed->samples)
                                                : double(claimed->frames * first->header.samples)) /
                             rate))
        return;
    // libmpg123's samples do not always follow from its own frame count: on an MPEG-2 stream
    // whose frames after the info frame were mangled it gave 72 frames and 81,472 samples, as
    // if each frame held 1,152. Where it reads the same frame count as we do, that count at the
    // first frame's samples per frame, less the gapless trim, is what it confirms.
    if (info && info->frames && claimed->frames == std::int64_t(*info->frames)) {
        const double trim = info->gapless ? info->gapless->delay + info->gapless->padding : 0;
        if (near(*result.seconds, (double(claimed->frames) * first->header.samples - trim) / rate))
            return;
    }
    std::fprintf(stderr,
                 "length %.9f s; frames counted %.9f s; libmpg123's info frame %" PRId64
                 " frames, %" PRId64 " samples\n",
                 *result.seconds, walked, claimed ? claimed->frames : -1,
                 claimed ? claimed->samples : -1);
    klw::fuzz::fail("the length is neither the frames counted nor the info frame's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    klw::fuzz::Run& run = klw::fuzz::run();
    run.input.fill(data, size);
    SoundFile file = run.input.open();
    const std::optional<mpg123ref::Scan> scan = mpg123ref::scanFrames(file);
    if (!scan) {
        if (Mp3Reader().length(file).seconds && !mp3::findFirstFrame(file, 0, size))
            klw::fuzz::fail("a length without a confirmed first frame");
        return 0;
    }
    compareWalk(file, *scan, data);
    // The reader as the probe calls it, with the first bytes already read: half of them here, so
    // that its blocks go on from the head as they do in files larger than it.
    file.setHead({data, size / 2});
    compareLength(file, *scan);
    return 0;
}
