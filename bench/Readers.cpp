// What the readers spend per file, type by type, against the floor on the same files: every file
// of a folder measured by measureFile() as a worker of the count measures it, and read by the
// floor (Floor.cpp), on this thread alone, from a warm page cache. The files are grouped as the
// benchmark's mix is made: MP3 with an info frame at the start, MP3 without, WAVE, MIDI. Per type
// the table gives CPU time (user and system) per file of both and their ratio, the medians over
// the runs, the two alternating which goes first. With --type only that group is read, with
// --side only the count's or the floor's side of it: for a run under callgrind or strace. Given
// more than one CPU, both sides read an equal share of their files on each of them in turn
// (CpuTurns.h); it is meant to run pinned to one.
//
//   klw_readers [--runs N] [--type NAME] [--side count|floor] FOLDER

#include "CpuTurns.h"
#include "Floor.h"
#include "MeasureControl.h"
#include "Mp3InfoFrame.h"
#include "Mp3Tags.h"
#include "MpegHeader.h"
#include "SoundProbe.h"
#include "Timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using klw::bench::median;
using klw::bench::microseconds;

enum class Side
{
    Both,
    Count,
    Floor,
};

// The mix's type of a file, by its name and, for MP3, by whether its first frame after an ID3v2
// tag is an info frame with a frame count.
std::string typeOf(const std::filesystem::path& path)
{
    const std::string ext = path.extension().string();
    if (ext == ".wav")
        return "WAVE";
    if (ext == ".mid")
        return "MIDI";
    if (ext != ".mp3")
        return "other";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "other";
    std::vector<std::uint8_t> head(64 * 1024);
    head.resize(klw::bench::readAt(fd, 0, head.data(), head.size()));
    ::close(fd);
    std::size_t at = 0;
    if (const auto tag = klw::media::mp3::id3v2Size(head))
        at = std::size_t(std::min<std::uint64_t>(*tag, head.size()));
    if (head.size() - at >= 4) {
        const auto h = klw::media::decodeMpegHeader(klw::media::be32(&head[at]));
        if (h && h->size > 0 && std::size_t(h->size) <= head.size() - at) {
            const auto info = klw::media::parseInfoFrame({&head[at], std::size_t(h->size)}, *h);
            if (info && info->frames && *info->frames != 0)
                return "MP3 info frame";
        }
    }
    return "MP3 walked";
}

// CPU time of this thread: in total from its clock, exact to the nanosecond; user and system
// from getrusage, which splits it only to a tick, so the split is summed over all runs.
struct Cost
{
    double total = 0;
    double user = 0;
    double system = 0;
};

template <typename Work> Cost timed(Work work)
{
    rusage before{}, after{};
    ::getrusage(RUSAGE_THREAD, &before);
    const double start = microseconds(CLOCK_THREAD_CPUTIME_ID);
    work();
    const double total = microseconds(CLOCK_THREAD_CPUTIME_ID) - start;
    ::getrusage(RUSAGE_THREAD, &after);
    return {total, microseconds(after.ru_utime) - microseconds(before.ru_utime),
            microseconds(after.ru_stime) - microseconds(before.ru_stime)};
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::string only;
    Side side = Side::Both;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--type" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--side" && i + 1 < argc) {
            const std::string s = argv[++i];
            side = s == "count" ? Side::Count : s == "floor" ? Side::Floor : Side::Both;
        } else {
            folder = arg;
        }
    }
    if (folder.empty() || runs < 1) {
        std::fprintf(stderr,
                     "usage: klw_readers [--runs N] [--type NAME] [--side count|floor] FOLDER\n");
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::map<std::string, std::vector<std::string>> byType;
    for (const auto& file : files) {
        const std::string type = typeOf(file);
        if (only.empty() || type == only)
            byType[type].push_back(file.string());
    }

    const klw::media::MeasureControl control;
    std::printf("%-15s %6s %9s %9s %9s %9s %9s %9s %6s\n", "type", "files", "count µs", "user",
                "system", "floor µs", "user", "system", "CPU");
    for (const auto& [type, paths] : byType) {
        klw::bench::warmCache(paths);
        std::vector<double> count, floor, ratio;
        Cost countSum, floorSum;
        double seconds = -1;
        for (int run = 0; run < runs; ++run) {
            Cost c, f;
            double total = 0;
            const auto measure = [&] {
                c = timed([&] {
                    klw::bench::inTurnOnEachCpu(paths.size(), [&](std::size_t first,
                                                                  std::size_t last) {
                        for (std::size_t i = first; i < last; ++i)
                            total +=
                                std::max(0.0, klw::media::measureFile(paths[i], control).seconds);
                    });
                });
            };
            const auto readFloor = [&] {
                std::uint64_t bytes = 0;
                f = timed([&] { bytes = klw::bench::readFloor(paths); });
                if (bytes == 0)
                    std::fprintf(stderr, "klw_readers: the floor read nothing of %s\n",
                                 type.c_str());
            };
            if (run % 2 == 0) {
                if (side != Side::Floor)
                    measure();
                if (side != Side::Count)
                    readFloor();
            } else {
                if (side != Side::Count)
                    readFloor();
                if (side != Side::Floor)
                    measure();
            }
            // Every run must give the same total, or it measured something else.
            if (side != Side::Floor && seconds >= 0 && total != seconds) {
                std::fprintf(stderr, "klw_readers: %s gave %.6f s, before %.6f s\n", type.c_str(),
                             total, seconds);
                return 1;
            }
            seconds = total;
            const double n = double(paths.size());
            count.push_back(c.total / n);
            floor.push_back(f.total / n);
            ratio.push_back(f.total > 0 ? c.total / f.total : 0);
            for (auto [sum, cost] : {std::pair{&countSum, c}, std::pair{&floorSum, f}}) {
                sum->user += cost.user;
                sum->system += cost.system;
            }
        }
        // The split of each median in the shares of user and system time over all runs.
        const auto share = [](const Cost& sum, double of, bool user) {
            const double all = sum.user + sum.system;
            return all > 0 ? of * (user ? sum.user : sum.system) / all : 0;
        };
        const double c = median(count), f = median(floor);
        std::printf("%-15s %6zu %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %5.2fx\n", type.c_str(),
                    paths.size(), c, share(countSum, c, true), share(countSum, c, false), f,
                    share(floorSum, f, true), share(floorSum, f, false), median(ratio));
    }
    return 0;
}
