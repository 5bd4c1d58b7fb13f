// The benchmark of the count: the real window, offscreen, counts a folder exactly as a press of
// "Zählen" does, and the least reading an exact count needs (Floor.cpp) runs on the same files
// in turn with it: from a warm page cache, from a cold one, and with --slow FOLDER through a
// file system that answers every open and read 2 ms late. With --count FOLDER, klangwaage --count
// counts a folder warm against the same floor, in this process. Optionally times the file and
// folder lists on a folder of very many files, before anything else, so that the peak resident
// memory after it is that of a program that started and listed the folder.
//
// With --atspi LISTENER instead, the window is on the X display of the session and Qt's AT-SPI
// bridge is on: each folder is counted warm with nothing listening on the accessibility bus, then
// with LISTENER attached (atspi-listener.py, a screen reader's share of the bus). The bridge is
// chosen when the application starts, so these rows need a process of their own.
//
//   klw_bench [--runs N] [--slow FOLDER] [--count FOLDER] [--listing FOLDER] COUNTFOLDER...
//   klw_bench [--runs N] --atspi LISTENER COUNTFOLDER...

#include "Application.h"
#include "CountCommand.h"
#include "CpuTurns.h"
#include "Floor.h"
#include "MemoryFuse.h"
#include "MessageBox.h"
#include "ScreenReader.h"
#include "TWinMediaPlayer.h"
#include "Timing.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using klw::bench::median;
using klw::bench::microseconds;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds, user and system, of every thread of this process and of the children it has
// waited for: the count's workers and the window's thread alike, and a count run as a program of
// its own. Differences of it hold on a loaded machine, where wall time goes to other jobs.
double cpuSeconds()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
    }
    return total / 1e6;
}

// CPU seconds, user and system, of the calling thread alone: in a count through the window the
// window's thread, which measures nothing itself.
double threadCpuSeconds()
{
    return microseconds(CLOCK_THREAD_CPUTIME_ID) / 1e6;
}

// The times the calling thread gave up its CPU, waiting and made to by other jobs: each costs it
// a trip through the kernel's scheduler, which its CPU time holds.
struct Switches
{
    double waited = 0;
    double preempted = 0;
};

Switches threadContextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return Switches{double(usage.ru_nvcsw), double(usage.ru_nivcsw)};
}

// Wall and CPU time of one step.
struct Timed
{
    double wall = 0;
    double cpu = 0;
};

template <typename Step> Timed timed(Step step)
{
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    step();
    return Timed{secondsSince(start), cpuSeconds() - cpuStart};
}

Timed median(const std::vector<Timed>& values)
{
    std::vector<double> wall, cpu;
    for (const Timed& t : values) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    return Timed{median(wall), median(cpu)};
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The longest stretch in which the event loop did not come round: a 0-ms timer fires on every
// pass of the loop, and every processEvents() the count makes is one.
class PumpGapProbe
{
public:
    PumpGapProbe()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { mark(); });
    }

    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }

    // Milliseconds; the end counts as a last pass.
    double stop()
    {
        mark();
        m_timer.stop();
        return double(m_longestNs) / 1e6;
    }

private:
    void mark()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

std::vector<std::string> regularFiles(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

enum class Cache
{
    Warm,
    Cold,        // the files' pages dropped before every count and every floor
    Slow,        // through the slow medium, which caches nothing
    CommandLine, // warm, counted by klangwaage --count instead of the window
    Accessible,  // warm, the window with the AT-SPI bridge on and nothing listening
    Listened,    // the same with the screen reader's listener attached
};

const char* cacheName(Cache cache)
{
    switch (cache) {
    case Cache::Warm:
        return "warm";
    case Cache::Cold:
        return "cold";
    case Cache::Slow:
        return "slow medium";
    case Cache::CommandLine:
        return "--count warm";
    case Cache::Accessible:
        return "AT-SPI alone";
    case Cache::Listened:
        return "AT-SPI+reader";
    }
    return "";
}

struct CountFigures
{
    Cache cache = Cache::Warm;
    int files = 0;
    Timed count; // medians
    Timed floor;
    // Medians of the ratios of runs taken in turn.
    double wallRatio = 0;
    double cpuRatio = 0;
    double peakMiB = 0;
    double longestGapMs = 0; // over all runs
    double callerCpu = 0;    // CPU seconds of the thread that ran the count, median
    Switches callerSwitches; // its context switches, medians
    QString total;
    // With the listener attached: its own CPU seconds and the events it answered, medians a count,
    // and a marker's round trip with nothing before it, taken off every count.
    double readerCpu = 0;
    double readerEvents = 0;
    Timed marker;
};

// One error box from the count is a broken run: it would wait for a click that never comes.
[[noreturn]] void failOnBox(const klw::StopBox& box)
{
    std::fprintf(stderr, "klw_bench: error box \"%s\": %s\n", qPrintable(box.caption),
                 qPrintable(box.text));
    std::exit(1);
}

// Drops the files' pages from the page cache; needs no more right than reading them.
void dropCache(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// klangwaage --count on the current folder: the total it wrote, empty when it failed.
QString countOnCommandLine()
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    const int status = klw::countFolders(klw::CountRequest(), out, stderr);
    std::fclose(out);
    const QString written = QString::fromUtf8(buffer, qsizetype(size));
    std::free(buffer);
    return status == 0 ? written : QString();
}

// Counts the folder runs times in turn with the floor. With the listener attached, a count ends
// when the listener has answered its last event, so that the program's work for it is all in.
std::optional<CountFigures> benchCount(const std::string& folder, int runs, Cache cache,
                                       const QString& listener = {})
{
    const std::vector<std::string> paths = regularFiles(folder);
    if (paths.empty()) {
        std::fprintf(stderr, "klw_bench: %s holds no files\n", folder.c_str());
        return std::nullopt;
    }
    if (cache != Cache::Cold && cache != Cache::Slow)
        klw::bench::warmCache(paths);
    if (::chdir(folder.c_str()) != 0) {
        std::perror(folder.c_str());
        return std::nullopt;
    }
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    if (form.FileListBox1->count() != int(paths.size())) {
        std::fprintf(stderr, "klw_bench: %s lists %d of its %zu files\n", folder.c_str(),
                     form.FileListBox1->count(), paths.size());
        return std::nullopt;
    }
    std::optional<klw::bench::ScreenReader> reader;
    QString readerFailed;
    if (cache == Cache::Listened) {
        reader.emplace(listener);
        if (!reader->attach(form, &readerFailed)) {
            std::fprintf(stderr, "klw_bench: %s\n", qPrintable(readerFailed));
            return std::nullopt;
        }
    }

    CountFigures figures;
    figures.cache = cache;
    figures.files = int(paths.size());
    PumpGapProbe probe;
    std::vector<Timed> countTimes, floorTimes, markerTimes;
    std::vector<double> wallRatios, cpuRatios, callerCpu, callerWaited, callerPreempted, readerCpu,
        readerEvents;
    QString total;
    for (int run = 0; run < runs; ++run) {
        const auto floor = [&]() -> std::optional<Timed> {
            if (cache == Cache::Cold)
                dropCache(paths);
            std::uint64_t bytes = 0;
            const Timed t = timed([&] { bytes = klw::bench::readFloor(paths); });
            if (bytes == 0) {
                std::fprintf(stderr, "klw_bench: the floor read nothing of %s\n", folder.c_str());
                return std::nullopt;
            }
            return t;
        };
        const auto count = [&] {
            if (cache == Cache::Cold)
                dropCache(paths);
            const double readerCpuStart = reader ? reader->cpuSeconds() : 0;
            const long readerEventsStart = reader ? reader->events() : 0;
            probe.start();
            Timed t = timed([&] {
                const double callerStart = threadCpuSeconds();
                const Switches switchesStart = threadContextSwitches();
                if (cache == Cache::CommandLine)
                    total = countOnCommandLine();
                else
                    form.Button1Click();
                callerCpu.push_back(threadCpuSeconds() - callerStart);
                const Switches switchesEnd = threadContextSwitches();
                callerWaited.push_back(switchesEnd.waited - switchesStart.waited);
                callerPreempted.push_back(switchesEnd.preempted - switchesStart.preempted);
                // The probe's timer keeps an idle event loop spinning, so it ends with the count:
                // in the wait for the listener below it would burn a CPU the listener and the
                // bus need, and time that is the benchmark's, not the program's.
                figures.longestGapMs = std::max(figures.longestGapMs, probe.stop());
                if (reader && !reader->sync(form, &readerFailed))
                    reader.reset();
            });
            if (reader) {
                readerCpu.push_back(reader->cpuSeconds() - readerCpuStart);
                readerEvents.push_back(double(reader->events() - readerEventsStart));
                // The count's time holds one marker's way to the listener and back: its event,
                // the listener's calls for it and the listener's delay before it takes up events
                // (about 20 ms here, whatever the program does), none of it the count's. One more
                // marker with nothing before it measures that, and it is taken off.
                const Timed marker = timed([&] {
                    if (!reader->sync(form, &readerFailed))
                        reader.reset();
                });
                markerTimes.push_back(marker);
                t.wall -= marker.wall;
                t.cpu -= marker.cpu;
            }
            return t;
        };
        // In turn, and each first every other run, so that neither always meets what the
        // other left behind.
        std::optional<Timed> floorTime;
        Timed countTime;
        if (run % 2 == 0) {
            floorTime = floor();
            countTime = count();
        } else {
            countTime = count();
            floorTime = floor();
        }
        if (!floorTime)
            return std::nullopt;
        if (cache == Cache::Listened && !reader) {
            std::fprintf(stderr, "klw_bench: %s\n", qPrintable(readerFailed));
            return std::nullopt;
        }

        if (cache != Cache::CommandLine)
            total = form.Panel1->text();
        if (total.isEmpty()) {
            std::fprintf(stderr, "klw_bench: %s in %s\n",
                         cache == Cache::CommandLine ? "klangwaage --count failed"
                                                     : "the count showed no total",
                         folder.c_str());
            return std::nullopt;
        }
        if (run > 0 && total != figures.total) {
            std::fprintf(stderr, "klw_bench: run %d counted %s, the first %s\n", run + 1,
                         qPrintable(total), qPrintable(figures.total));
            return std::nullopt;
        }
        figures.total = total;
        countTimes.push_back(countTime);
        floorTimes.push_back(*floorTime);
        wallRatios.push_back(countTime.wall / floorTime->wall);
        cpuRatios.push_back(countTime.cpu / floorTime->cpu);
    }
    figures.count = median(countTimes);
    figures.floor = median(floorTimes);
    figures.wallRatio = median(wallRatios);
    figures.cpuRatio = median(cpuRatios);
    figures.callerCpu = median(callerCpu);
    figures.callerSwitches = {median(callerWaited), median(callerPreempted)};
    figures.peakMiB = peakResidentMiB();
    if (reader) {
        figures.readerCpu = median(readerCpu);
        figures.readerEvents = median(readerEvents);
        figures.marker = median(markerTimes);
    }
    return figures;
}

// The folder's files in memory behind the slow medium, mounted on a folder of its own. Copies
// with the same bytes share them, so that the medium holds little more than the distinct files.
class SlowMedium
{
public:
    static constexpr auto kLatency = std::chrono::milliseconds(2);

    explicit SlowMedium(const std::string& folder)
    {
        QString why;
        if (!hostile::MemoryFuse::available(&why)) {
            m_why = why.toStdString();
            return;
        }
        m_fuse = std::make_unique<hostile::MemoryFuse>(QFile::encodeName(m_mount.path()));
        if (!m_fuse->isMounted()) {
            m_why = "cannot mount " + m_mount.path().toStdString();
            return;
        }
        std::vector<QByteArray> distinct;
        for (const std::string& path : regularFiles(folder)) {
            QFile file(QString::fromStdString(path));
            // A medium short of a file would count fewer files than the folder holds.
            if (!file.open(QIODevice::ReadOnly)) {
                m_why = "cannot read " + path + ": " + file.errorString().toStdString();
                return;
            }
            QByteArray bytes = file.readAll();
            const auto same = std::find(distinct.begin(), distinct.end(), bytes);
            if (same == distinct.end())
                distinct.push_back(bytes);
            else
                bytes = *same;
            m_fuse->addFile(QFile::encodeName(QFileInfo(file).fileName()), bytes);
        }
        m_fuse->setLatency(kLatency);
    }

    bool isMounted() const { return m_why.empty(); }
    std::string why() const { return m_why; }
    std::string folder() const { return m_mount.path().toStdString(); }

private:
    QTemporaryDir m_mount;
    std::unique_ptr<hostile::MemoryFuse> m_fuse;
    std::string m_why;
};

struct ListingFigures
{
    int files = 0;
    double fileListMs = 0; // medians
    double intoMs = 0;
    double outOfMs = 0;
    double longestGapMs = 0;
    double peakMiB = 0; // of the process from its start to the listing's end
};

// Each step as the window takes it: the handler's work, then the event loop's pass that lays
// out and paints the result. The folder is read on a worker while the window goes on serving
// events, so the step's length and the longest stretch without an event differ.
double timeStepMs(const std::function<void()>& step, PumpGapProbe& gaps, double& longestGapMs)
{
    QElapsedTimer clock;
    clock.start();
    gaps.start();
    klw::runHandler(step);
    QCoreApplication::processEvents();
    longestGapMs = std::max(longestGapMs, gaps.stop());
    return double(clock.nsecsElapsed()) / 1e6;
}

std::optional<ListingFigures> benchListing(const std::string& folder, int runs)
{
    const QByteArray big = QFile::encodeName(QDir(QString::fromStdString(folder)).absolutePath());
    const QByteArray parent =
        QFile::encodeName(QFileInfo(QString::fromStdString(folder)).absoluteDir().absolutePath());
    if (::chdir(parent.constData()) != 0) {
        std::perror(parent.constData());
        return std::nullopt;
    }
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    ListingFigures figures;
    PumpGapProbe gaps;
    double& gap = figures.longestGapMs;
    std::vector<double> fileList, into, outOf;
    for (int run = 0; run < runs; ++run) {
        into.push_back(timeStepMs([&] { form.DirectoryListBox1->setDirectory(big); }, gaps, gap));
        if (form.FileListBox1->directory() != big) {
            std::fprintf(stderr, "klw_bench: the file list shows %s, not %s\n",
                         form.FileListBox1->directory().constData(), big.constData());
            return std::nullopt;
        }
        figures.files = form.FileListBox1->count();
        fileList.push_back(timeStepMs([&] { form.FileListBox1->readFolder(); }, gaps, gap));
        outOf.push_back(
            timeStepMs([&] { form.DirectoryListBox1->setDirectory(parent); }, gaps, gap));
        if (form.FileListBox1->directory() != parent) {
            std::fprintf(stderr, "klw_bench: the file list shows %s, not %s\n",
                         form.FileListBox1->directory().constData(), parent.constData());
            return std::nullopt;
        }
    }
    figures.fileListMs = median(fileList);
    figures.intoMs = median(into);
    figures.outOfMs = median(outOf);
    figures.peakMiB = peakResidentMiB();
    return figures;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// What the count must reach against the floor, by condition: the wall ratio where the machine
// is otherwise idle, the CPU ratio on any machine.
struct Targets
{
    std::optional<double> wall;
    std::optional<double> cpu;
};

Targets targetsOf(Cache cache)
{
    switch (cache) {
    case Cache::Warm:
    case Cache::CommandLine:
        return {0.5, 1.0};
    case Cache::Cold:
        return {0.6, std::nullopt};
    case Cache::Slow:
        return {0.25, std::nullopt};
    case Cache::Accessible:
    case Cache::Listened:
        // Measured against each other instead, see printCount().
        return {};
    }
    return {};
}

void printCount(const std::vector<CountFigures>& all)
{
    // Wall: files a second and the ratio; CPU: user and system microseconds per file, of every
    // thread, and the ratio.
    std::printf("%-13s %6s %9s %9s %6s %10s %10s %6s %9s %9s  %s\n", "condition", "files",
                "files/s", "floor f/s", "wall", "CPU us/f", "floor us/f", "CPU", "peak RSS",
                "max gap", "total");
    for (const CountFigures& f : all) {
        // The command line has no event loop to keep going.
        char gap[16] = "-";
        if (f.cache != Cache::CommandLine)
            std::snprintf(gap, sizeof gap, "%6.1f ms", f.longestGapMs);
        std::printf("%-13s %6d %9.0f %9.0f %5.2fx %10.1f %10.1f %5.2fx %6.1f MB %9s  %s\n",
                    cacheName(f.cache), f.files, f.files / f.count.wall, f.files / f.floor.wall,
                    f.wallRatio, f.count.cpu / f.files * 1e6, f.floor.cpu / f.files * 1e6,
                    f.cpuRatio, f.peakMiB, gap, qPrintable(f.total.trimmed()));
    }
    std::printf("peak RSS: of the process from its start to the end of the row\n");
    // The part of the count's CPU time that is the window's own (the command line's caller's).
    std::printf("CPU time of the thread that ran the count, a file:");
    for (std::size_t i = 0; i < all.size(); ++i)
        std::printf("%s %s %.1f us", i ? "," : "", cacheName(all[i].cache),
                    all[i].callerCpu / all[i].files * 1e6);
    std::printf("\n");
    std::printf("its context switches, waiting + made to, a thousand files:");
    for (std::size_t i = 0; i < all.size(); ++i)
        std::printf("%s %s %.0f + %.0f", i ? "," : "", cacheName(all[i].cache),
                    all[i].callerSwitches.waited / all[i].files * 1e3,
                    all[i].callerSwitches.preempted / all[i].files * 1e3);
    std::printf("\n");
    for (const CountFigures& f : all) {
        if (f.cache == Cache::Listened)
            std::printf("%s: timed until the listener had answered the count's last event, less a "
                        "marker's round trip with nothing before it (%.1f ms, %.2f ms CPU); the "
                        "listener's own CPU time is not in the row: %.1f us a file, %.0f events "
                        "a count\n",
                        cacheName(f.cache), f.marker.wall * 1e3, f.marker.cpu * 1e3,
                        f.readerCpu / f.files * 1e6, f.readerEvents);
    }
    std::printf("\n");
    const CountFigures* smallWarm = nullptr;
    const CountFigures* largeWarm = nullptr;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const CountFigures& f = all[i];
        const Targets target = targetsOf(f.cache);
        if (target.wall) {
            std::printf("target %s %d files: count at most %.2fx the floor's wall time (idle "
                        "machine): %.2fx, %s\n",
                        cacheName(f.cache), f.files, *target.wall, f.wallRatio,
                        verdict(f.wallRatio <= *target.wall));
        }
        if (target.cpu) {
            std::printf("target %s %d files: count at most %.2fx the floor's CPU time: %.2fx, %s\n",
                        cacheName(f.cache), f.files, *target.cpu, f.cpuRatio,
                        verdict(f.cpuRatio <= *target.cpu));
        }
        if (f.cache != Cache::CommandLine)
            std::printf("target %s %d files: longest pump gap under 50 ms: %.1f ms, %s\n",
                        cacheName(f.cache), f.files, f.longestGapMs,
                        verdict(f.longestGapMs < 50.0));
        // Each row with the listener follows the same folder's row without it.
        if (f.cache == Cache::Listened && i > 0 && all[i - 1].cache == Cache::Accessible) {
            const CountFigures& without = all[i - 1];
            const double wall = f.count.wall / without.count.wall;
            const double cpu = f.count.cpu / without.count.cpu;
            std::printf("target %s %d files: count at most 1.10x its time with nothing listening: "
                        "wall %.2fx, %s; CPU %.2fx, %s\n",
                        cacheName(f.cache), f.files, wall, verdict(wall <= 1.1), cpu,
                        verdict(cpu <= 1.1));
        }
        if (f.cache == Cache::Warm) {
            if (!smallWarm || f.files < smallWarm->files)
                smallWarm = &f;
            if (!largeWarm || f.files > largeWarm->files)
                largeWarm = &f;
        }
    }
    if (largeWarm) {
        std::printf("target %d files: peak resident memory under 100 MB: %.1f MB, %s\n",
                    largeWarm->files, largeWarm->peakMiB, verdict(largeWarm->peakMiB < 100.0));
    }
    // Per-file cost from the smallest folder to the largest; a tenth more is noise.
    if (smallWarm && largeWarm && smallWarm != largeWarm) {
        const double smallUs = smallWarm->count.wall / smallWarm->files * 1e6;
        const double largeUs = largeWarm->count.wall / largeWarm->files * 1e6;
        std::printf("target per-file cost flat: %.1f us at %d files, %.1f us at %d (%.2fx), %s\n",
                    smallUs, smallWarm->files, largeUs, largeWarm->files, largeUs / smallUs,
                    verdict(largeUs <= smallUs * 1.1));
    }
}

void printListing(const ListingFigures& f)
{
    std::printf("%-28s %7s %10s %10s %10s %9s %9s\n", "listing", "files", "file list", "into",
                "out of", "max gap", "peak RSS");
    std::printf("%-28s %7d %7.1f ms %7.1f ms %7.1f ms %6.1f ms %6.1f MB\n", "file and folder lists",
                f.files, f.fileListMs, f.intoMs, f.outOfMs, f.longestGapMs, f.peakMiB);
    std::printf("peak RSS: of the process from its start to the end of the listing, its first "
                "step\n");
    std::printf("\ntarget %d files listed in under 1 s: %.1f ms, %s\n", f.files, f.intoMs,
                verdict(f.intoMs < 1000.0));
    std::printf("target %d files: the file list shows within 300 ms of changing into the folder: "
                "%.1f ms, %s\n",
                f.files, f.intoMs, verdict(f.intoMs <= 300.0));
    std::printf("target the window answers within 100 ms while changing into and out of it: "
                "%.1f ms, %s\n",
                f.longestGapMs, verdict(f.longestGapMs <= 100.0));
    std::printf("target %d files: peak resident memory under 100 MB: %.1f MB, %s\n", f.files,
                f.peakMiB, verdict(f.peakMiB < 100.0));
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: klw_bench [--runs N] [--slow FOLDER] [--count FOLDER] [--listing FOLDER] "
                 "COUNTFOLDER...\n"
                 "       klw_bench [--runs N] --atspi LISTENER COUNTFOLDER...\n");
    std::exit(2);
}

// The machine the figures come from: the CPUs this process may run on (a taskset narrows them)
// and how busy the machine was as it started.
void printMachine()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int allowed = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : -1;
    double load[3] = {};
    if (::getloadavg(load, 3) != 3)
        std::fill(std::begin(load), std::end(load), NAN);
    std::printf("on %d of the machine's %ld CPUs; load average %.2f %.2f %.2f at start\n", allowed,
                ::sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
}

// Counts each folder with nothing listening, then, once every folder is done, with the listener
// attached: the bridge may go on sending what a listener once registered for after it left, so
// none may have listened before a row without it. The rows come out in pairs, each folder's
// without and with.
bool benchListened(const std::vector<std::string>& folders, int runs, const QString& listener,
                   std::vector<CountFigures>& counted)
{
    std::vector<CountFigures> alone;
    for (const std::string& folder : folders) {
        std::optional<CountFigures> figures = benchCount(folder, runs, Cache::Accessible);
        if (!figures)
            return false;
        alone.push_back(*figures);
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::optional<CountFigures> figures =
            benchCount(folders[i], runs, Cache::Listened, listener);
        if (!figures)
            return false;
        counted.push_back(alone[i]);
        counted.push_back(*figures);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Lines in order with Qt's warnings on stderr, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 5;
    std::string listing;
    std::string slow;
    std::string commandLine;
    std::string listener;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs < 1)
                usage();
        } else if (arg == "--slow" && i + 1 < argc) {
            slow = std::filesystem::absolute(argv[++i]).string();
        } else if (arg == "--count" && i + 1 < argc) {
            commandLine = std::filesystem::absolute(argv[++i]).string();
        } else if (arg == "--listing" && i + 1 < argc) {
            listing = std::filesystem::absolute(argv[++i]).string();
        } else if (arg == "--atspi" && i + 1 < argc) {
            listener = std::filesystem::absolute(argv[++i]).string();
        } else if (!arg.empty() && arg[0] != '-') {
            folders.push_back(std::filesystem::absolute(arg).string());
        } else {
            usage();
        }
    }
    if (folders.empty() && listing.empty() && slow.empty() && commandLine.empty())
        usage();
    if (!listener.empty() &&
        (folders.empty() || !listing.empty() || !slow.empty() || !commandLine.empty()))
        usage();

    if (listener.empty()) {
        // The window is real but never on a screen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        // Only the X11 platform has the AT-SPI bridge; on for every client, as a screen reader
        // would have the desktop switch it on.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "klw_bench: --atspi needs an X display (DISPLAY)\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }
    klw::TApplication app(argc, argv);
    klw::setStopBoxHook(failOnBox);

    printMachine();
    // The count's workers run on every CPU of the set, and so does the floor, a share on each.
    const std::size_t cpus = klw::bench::allowedCpus();
    std::printf("median of %d runs, the floor and the count in turn; %d measuring threads; the "
                "floor on %s; wall and CPU time (user + system, all threads) of each\n\n",
                runs, TWinMediaPlayer::measuringThreads(),
                cpus == 1 ? "its one CPU"
                          : ("each of the " + std::to_string(cpus) +
                             " CPUs in turn, an equal share of the files on each")
                                .c_str());
    // First, so that the peak resident memory after it is the listing's alone.
    std::optional<ListingFigures> listed;
    if (!listing.empty()) {
        listed = benchListing(listing, runs);
        if (!listed)
            return 1;
    }
    std::vector<CountFigures> counted;
    if (!listener.empty()) {
        if (!benchListened(folders, runs, QString::fromStdString(listener), counted))
            return 1;
    } else {
        for (const Cache cache : {Cache::Warm, Cache::Cold}) {
            for (const std::string& folder : folders) {
                std::optional<CountFigures> figures = benchCount(folder, runs, cache);
                if (!figures)
                    return 1;
                counted.push_back(*figures);
            }
        }
    }
    if (!commandLine.empty()) {
        std::optional<CountFigures> figures = benchCount(commandLine, runs, Cache::CommandLine);
        if (!figures)
            return 1;
        counted.push_back(*figures);
    }
    if (!slow.empty()) {
        const SlowMedium medium(slow);
        if (medium.isMounted()) {
            std::optional<CountFigures> figures = benchCount(medium.folder(), runs, Cache::Slow);
            // Out of the mount, so that it can be unmounted.
            if (::chdir("/") != 0) {
                std::perror("klw_bench: cd /");
                return 1;
            }
            if (!figures)
                return 1;
            counted.push_back(*figures);
        } else {
            std::printf("slow medium left out: %s\n\n", medium.why().c_str());
        }
    }
    if (!counted.empty())
        printCount(counted);
    if (listed) {
        if (!counted.empty())
            std::printf("\n");
        printListing(*listed);
    }
    return 0;
}
