#include "Mp3Estimate.h"

#include "MeasureControl.h"
#include "Mp3FirstFrame.h"
#include "Mp3Limits.h"
#include "MpegHeader.h"
#include "SoundFile.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace klw::media::mp3 {
namespace {

// What one sample reads at least: more than five of the largest frames at 44.1 kHz, 40 frames
// of a VBR stream at 192 kbit/s, about a second. More samples that read less follow a stream's
// bitrate better than fewer that read more: on VBR streams of 47 and 141 MB whose sound changes
// between silence, tones and noise every 5 to 60 seconds, 128 samples of 8 KiB came within 5%
// from each of eight points where a walk could stop, 64 of 16 KiB within 14%; the mean of the
// part walked was off by up to 22%.
constexpr std::uint64_t kSampleBytes = 8 * 1024;
// Samples spread over the stretch first, then more where the bitrate steps from one steady
// stretch to another, up to kMostSamples in all: 1.25 MiB, read in 65 ms from a medium of
// 20 MB/s. A step is found to within a sample.
constexpr int kFirstSamples = 128;
constexpr int kMostSamples = 160;
// No more samples once no gap between two of them can be off by more than this share.
constexpr double kCloseEnough = 0.001;
// Samples of one constant bitrate differ by the frames' padding, less than 1% at 32 kbit/s.
constexpr double kSameRate = 0.02;

// A sample: the seconds per byte of its frames, at the middle of them.
struct Point
{
    double at = 0;
    double secondsPerByte = 0;
};

// The seconds of [from, to) with the seconds per byte taken as a line between two neighbouring
// samples, and as the nearest sample's before the first and after the last.
double integrate(const std::vector<Point>& points, double from, double to)
{
    double seconds = (points.front().at - from) * points.front().secondsPerByte +
                     (to - points.back().at) * points.back().secondsPerByte;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        seconds += (points[i + 1].at - points[i].at) *
                   (points[i].secondsPerByte + points[i + 1].secondsPerByte) / 2;
    return seconds;
}

// How far the seconds of the gap after point i can be off: the line between its ends against a
// change anywhere in it.
double doubt(const std::vector<Point>& points, std::size_t i)
{
    return (points[i + 1].at - points[i].at) *
           std::abs(points[i + 1].secondsPerByte - points[i].secondsPerByte) / 2;
}

// Whether two samples are of one bitrate: within what the padding of frames makes of it.
bool sameRate(const Point& a, const Point& b)
{
    return std::abs(a.secondsPerByte - b.secondsPerByte) <=
           kSameRate * std::max(a.secondsPerByte, b.secondsPerByte);
}

// Whether the gap after point i lies between two stretches of steady bitrate: each of its ends
// agrees with the sample on its other side, or has none there.
bool stepBetweenSteadyStretches(const std::vector<Point>& points, std::size_t i)
{
    return (i == 0 || sameRate(points[i - 1], points[i])) &&
           (i + 2 == points.size() || sameRate(points[i + 1], points[i + 2]));
}

} // namespace

std::optional<double> estimateSeconds(const SoundFile& file, std::uint64_t from, std::uint64_t to,
                                      std::uint32_t streamHead)
{
    if (to <= from)
        return 0.0;
    // The samples take at most half the time left, so that the answer still reaches the count.
    using Clock = MeasureControl::Clock;
    const MeasureControl& control = file.control();
    const Clock::time_point deadline = control.deadline();
    const Clock::time_point now = Clock::now();
    const Clock::time_point stopBy = deadline == Clock::time_point::max() || deadline <= now
                                         ? deadline
                                         : now + (deadline - now) / 2;
    // A sample must hold a confirming run after the part of a frame it starts in: of frames at
    // the top bitrate (index 14), or of the largest free-format frames.
    const std::optional<MpegHeader> stream = decodeMpegHeader(streamHead);
    const std::uint64_t largestFrame = stream && stream->size > 0
                                           ? std::uint64_t(frameSizeAt(*stream, 14)) + 4
                                           : std::uint64_t(4 + kMaxFrameBody);
    const std::uint64_t window =
        std::max(kSampleBytes, std::uint64_t(kConfirmingRun + 1) * largestFrame);
    int taken = 0;
    const auto mayTakeMore = [&] {
        return taken < kMostSamples && !control.cancelled() && Clock::now() < stopBy;
    };
    const auto sample = [&](std::uint64_t start) -> std::optional<Point> {
        ++taken;
        const std::optional<FramesSampled> frames =
            sampleFrames(file, start, std::min(to, start + window), streamHead);
        if (!frames || frames->bytes == 0)
            return std::nullopt;
        return Point{double(frames->at) + double(frames->bytes) / 2,
                     frames->seconds / double(frames->bytes)};
    };

    // One sample in each of `spread` equal parts, at a place in it drawn at random: evenly
    // spaced samples can fall in step with a stream that repeats itself, as a loop does. The draw
    // depends on the stretch alone, so that a file gets the same estimate each time.
    const std::uint64_t stretch = to - from;
    const int spread = int(std::clamp<std::uint64_t>(stretch / window, 1, kFirstSamples));
    const std::uint64_t part = stretch / std::uint64_t(spread);
    const std::uint64_t room = part - std::min(part, window);
    std::minstd_rand draw(std::uint32_t(from ^ to ^ (to >> 32)));
    std::vector<Point> points;
    for (int i = 0; i < spread && mayTakeMore(); ++i) {
        const std::uint64_t start = from + part * std::uint64_t(i) + draw() % (room + 1);
        if (const std::optional<Point> p = sample(start))
            points.push_back(*p);
    }
    if (points.empty())
        return std::nullopt;

    // settled[i]: no sample in the gap after point i tells more (it holds no frames, or it is
    // narrower than a sample).
    std::vector<bool> settled(points.size() - 1, false);
    while (mayTakeMore()) {
        std::optional<std::size_t> widest;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            if (!settled[i] && stepBetweenSteadyStretches(points, i) &&
                (!widest || doubt(points, i) > doubt(points, *widest)))
                widest = i;
        }
        if (!widest ||
            doubt(points, *widest) <= kCloseEnough * integrate(points, double(from), double(to)))
            break;
        const std::size_t i = *widest;
        const double middle = (points[i].at + points[i + 1].at) / 2;
        const std::uint64_t start =
            std::uint64_t(std::max(double(from), middle - double(window) / 2));
        const std::optional<Point> p = sample(start);
        if (!p || p->at <= points[i].at || p->at >= points[i + 1].at) {
            settled[i] = true;
            continue;
        }
        points.insert(points.begin() + std::ptrdiff_t(i) + 1, *p);
        settled.insert(settled.begin() + std::ptrdiff_t(i) + 1, false);
    }
    return integrate(points, double(from), double(to));
}

} // namespace klw::media::mp3
