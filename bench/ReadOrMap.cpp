// How the MP3 frame walk's bytes are cheapest to come by: read() into a reused block, as the
// readers do, against mmap() with each of its hints. Every file given is walked from frame
// header to frame header to its end, on this thread alone, from a warm page cache and from a
// cold one (its pages dropped before each walk); the table gives CPU time (user and system) and
// wall time per file. Meant for MP3 files without an info frame, where the walk sees every frame.
//
//   klw_read_or_map [--runs N] FILE...

#include "Floor.h"
#include "Timing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using klw::bench::microseconds;

constexpr std::size_t kHead = 64 * 1024;
constexpr std::size_t kBlock = 1024 * 1024; // as BlockReader::kBlock

enum class Mode
{
    Read,
    Map,
    MapSequential,
    MapWillNeed,
    MapPopulate,
};

constexpr Mode kModes[] = {Mode::Read, Mode::Map, Mode::MapSequential, Mode::MapWillNeed,
                           Mode::MapPopulate};

const char* modeName(Mode mode)
{
    switch (mode) {
    case Mode::Read:
        return "read() 1 MiB blocks";
    case Mode::Map:
        return "mmap";
    case Mode::MapSequential:
        return "mmap MADV_SEQUENTIAL";
    case Mode::MapWillNeed:
        return "mmap MADV_WILLNEED";
    case Mode::MapPopulate:
        return "mmap MAP_POPULATE";
    }
    return "";
}

std::uint64_t walkFile(int fd, std::uint64_t size, Mode mode, std::uint8_t* block)
{
    // Every reader reads the head first, whatever comes after; read() goes on from it.
    std::size_t held = klw::bench::readAt(fd, 0, block, kHead);
    if (mode == Mode::Read) {
        std::uint64_t blockAt = 0;
        return klw::bench::walkFrameHeaders(
            0, [&](std::uint64_t offset, std::size_t count) -> const std::uint8_t* {
                if (offset < blockAt || offset + count > blockAt + held) {
                    blockAt = offset;
                    held = klw::bench::readAt(fd, offset, block, kBlock);
                    if (held < count)
                        return nullptr;
                }
                return block + (offset - blockAt);
            });
    }
    void* map = ::mmap(nullptr, size, PROT_READ,
                       MAP_PRIVATE | (mode == Mode::MapPopulate ? MAP_POPULATE : 0), fd, 0);
    if (map == MAP_FAILED)
        return 0;
    if (mode == Mode::MapSequential)
        ::madvise(map, size, MADV_SEQUENTIAL);
    if (mode == Mode::MapWillNeed)
        ::madvise(map, size, MADV_WILLNEED);
    const auto* bytes = static_cast<const std::uint8_t*>(map);
    const std::uint64_t frames = klw::bench::walkFrameHeaders(
        0, [&](std::uint64_t offset, std::size_t count) -> const std::uint8_t* {
            return offset + count <= size ? bytes + offset : nullptr;
        });
    ::munmap(map, size);
    return frames;
}

struct Figures
{
    double cpu = 0, user = 0, system = 0, wall = 0;
    std::uint64_t frames = 0;
};

Figures measure(const std::vector<std::string>& paths, int runs, Mode mode, bool cold)
{
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
    Figures sum;
    for (int run = 0; run < runs; ++run) {
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st
            {
            };
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                std::perror(path.c_str());
                std::exit(1);
            }
            if (cold)
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            rusage before{}, after{};
            ::getrusage(RUSAGE_THREAD, &before);
            const double cpu = microseconds(CLOCK_THREAD_CPUTIME_ID);
            const double wall = microseconds(CLOCK_MONOTONIC);
            sum.frames += walkFile(fd, std::uint64_t(st.st_size), mode, block.get());
            sum.wall += microseconds(CLOCK_MONOTONIC) - wall;
            sum.cpu += microseconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
            ::getrusage(RUSAGE_THREAD, &after);
            sum.user += microseconds(after.ru_utime) - microseconds(before.ru_utime);
            sum.system += microseconds(after.ru_stime) - microseconds(before.ru_stime);
            ::close(fd);
        }
    }
    const double n = double(runs) * double(paths.size());
    return {sum.cpu / n, sum.user / n, sum.system / n, sum.wall / n, sum.frames};
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            paths.push_back(arg);
    }
    if (paths.empty() || runs < 1) {
        std::fprintf(stderr, "usage: klw_read_or_map [--runs N] FILE...\n");
        return 2;
    }
    std::printf("%zu files, %d runs, one thread; per file\n", paths.size(), runs);
    std::printf("%-22s %-5s %9s %9s %9s %9s\n", "", "cache", "CPU µs", "user µs", "system µs",
                "wall µs");
    std::uint64_t frames = 0;
    for (const bool cold : {false, true}) {
        for (const Mode mode : kModes) {
            const Figures f = measure(paths, runs, mode, cold);
            std::printf("%-22s %-5s %9.1f %9.1f %9.1f %9.1f\n", modeName(mode),
                        cold ? "cold" : "warm", f.cpu, f.user, f.system, f.wall);
            // Every way must see the same frames, or it measured something else.
            if (frames != 0 && f.frames != frames) {
                std::fprintf(stderr, "klw_read_or_map: %s walked %llu frames, read() %llu\n",
                             modeName(mode), static_cast<unsigned long long>(f.frames),
                             static_cast<unsigned long long>(frames));
                return 1;
            }
            frames = f.frames;
        }
    }
    return 0;
}
