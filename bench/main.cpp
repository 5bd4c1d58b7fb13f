// The benchmark of the count: the real window, offscreen, counts a folder exactly as a press of
// "Zählen" does, and the least reading an exact count needs (Floor.cpp) runs on the same files
// in turn with it. Optionally times the file and folder lists on a folder of very many files.
//
//   klw_bench [--runs N] [--listing FOLDER] COUNTFOLDER...

#include "Application.h"
#include "Floor.h"
#include "MessageBox.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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

struct CountFigures
{
    std::string folder;
    int files = 0;
    double countSeconds = 0; // medians
    double floorSeconds = 0;
    double ratio = 0; // median of the ratios of runs taken in turn
    double peakMiB = 0;
    double longestGapMs = 0; // over all runs
    QString total;
};

// One error box from the count is a broken run: it would wait for a click that never comes.
[[noreturn]] void failOnBox(const klw::StopBox& box)
{
    std::fprintf(stderr, "klw_bench: error box \"%s\": %s\n", qPrintable(box.caption),
                 qPrintable(box.text));
    std::exit(1);
}

std::optional<CountFigures> benchCount(const std::string& folder, int runs)
{
    const std::vector<std::string> paths = regularFiles(folder);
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

    CountFigures figures;
    figures.folder = folder;
    figures.files = int(paths.size());
    PumpGapProbe probe;
    std::vector<double> countTimes, floorTimes, ratios;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        const std::uint64_t bytes = klw::bench::readFloor(paths);
        const double floorTime = secondsSince(start);
        if (bytes == 0)
            return std::nullopt;

        probe.start();
        start = Clock::now();
        form.Button1Click();
        const double countTime = secondsSince(start);
        figures.longestGapMs = std::max(figures.longestGapMs, probe.stop());

        const QString total = form.Panel1->text();
        if (run > 0 && total != figures.total) {
            std::fprintf(stderr, "klw_bench: run %d counted %s, the first %s\n", run + 1,
                         qPrintable(total), qPrintable(figures.total));
            return std::nullopt;
        }
        figures.total = total;
        countTimes.push_back(countTime);
        floorTimes.push_back(floorTime);
        ratios.push_back(countTime / floorTime);
    }
    figures.countSeconds = median(countTimes);
    figures.floorSeconds = median(floorTimes);
    figures.ratio = median(ratios);
    figures.peakMiB = peakResidentMiB();
    return figures;
}

struct ListingFigures
{
    int files = 0;
    double fileListMs = 0; // medians
    double intoMs = 0;
    double outOfMs = 0;
    double longestGapMs = 0;
};

// Each step as the window takes it: the handler's work, then the event loop's pass that lays
// out and paints the result.
double timeStepMs(const std::function<void()>& step)
{
    QElapsedTimer clock;
    clock.start();
    klw::runHandler(step);
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

std::optional<ListingFigures> benchListing(const std::string& folder, int runs)
{
    const QByteArray big = QFile::encodeName(QDir(QString::fromStdString(folder)).absolutePath());
    const QByteArray parent = QFile::encodeName(
        QFileInfo(QString::fromStdString(folder)).absoluteDir().absolutePath());
    if (::chdir(parent.constData()) != 0) {
        std::perror(parent.constData());
        return std::nullopt;
    }
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    ListingFigures figures;
    std::vector<double> fileList, into, outOf;
    for (int run = 0; run < runs; ++run) {
        into.push_back(timeStepMs([&] { form.DirectoryListBox1->setDirectory(big); }));
        if (form.FileListBox1->directory() != big)
            return std::nullopt;
        figures.files = form.FileListBox1->count();
        fileList.push_back(timeStepMs([&] { form.FileListBox1->readFolder(); }));
        outOf.push_back(timeStepMs([&] { form.DirectoryListBox1->setDirectory(parent); }));
        if (form.FileListBox1->directory() != parent)
            return std::nullopt;
        figures.longestGapMs = std::max({figures.longestGapMs, into.back(), fileList.back(),
                                         outOf.back()});
    }
    figures.fileListMs = median(fileList);
    figures.intoMs = median(into);
    figures.outOfMs = median(outOf);
    return figures;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void printCount(const std::vector<CountFigures>& all)
{
    std::printf("%-28s %7s %10s %10s %7s %9s %9s  %s\n", "count folder", "files", "files/s",
                "floor f/s", "ratio", "peak RSS", "max gap", "total");
    for (const CountFigures& f : all) {
        const std::string name = std::filesystem::path(f.folder).filename().string();
        std::printf("%-28s %7d %10.0f %10.0f %6.2fx %6.1f MB %6.1f ms %s\n", name.c_str(),
                    f.files, f.files / f.countSeconds, f.files / f.floorSeconds, f.ratio,
                    f.peakMiB, f.longestGapMs, qPrintable(f.total.trimmed()));
    }
    std::printf("\n");
    for (const CountFigures& f : all) {
        std::printf("target %d files: count at most 2x the floor: %.2fx, %s\n", f.files, f.ratio,
                    verdict(f.ratio <= 2.0));
        std::printf("target %d files: peak resident memory under 150 MB: %.1f MB, %s\n", f.files,
                    f.peakMiB, verdict(f.peakMiB < 150.0));
        std::printf("target %d files: longest pump gap within 100 ms: %.1f ms, %s\n", f.files,
                    f.longestGapMs, verdict(f.longestGapMs <= 100.0));
    }
    // Per-file cost from the smallest folder to the largest; a tenth more is noise.
    if (all.size() >= 2) {
        const CountFigures& small = all.front();
        const CountFigures& large = all.back();
        const double smallUs = small.countSeconds / small.files * 1e6;
        const double largeUs = large.countSeconds / large.files * 1e6;
        std::printf("target per-file cost does not grow: %.1f us at %d files, %.1f us at %d "
                    "(%.2fx), %s\n",
                    smallUs, small.files, largeUs, large.files, largeUs / smallUs,
                    verdict(largeUs <= smallUs * 1.1));
    }
}

void printListing(const ListingFigures& f)
{
    std::printf("\n%-28s %7s %10s %10s %10s %9s\n", "listing", "files", "file list",
                "into", "out of", "max gap");
    std::printf("%-28s %7d %7.1f ms %7.1f ms %7.1f ms %6.1f ms\n", "file and folder lists",
                f.files, f.fileListMs, f.intoMs, f.outOfMs, f.longestGapMs);
    std::printf("\ntarget %d files listed in under 1 s: %.1f ms, %s\n", f.files, f.intoMs,
                verdict(f.intoMs < 1000.0));
    std::printf("target the window answers within 100 ms while changing into and out of it: "
                "%.1f ms, %s\n",
                f.longestGapMs, verdict(f.longestGapMs <= 100.0));
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: klw_bench [--runs N] [--listing FOLDER] COUNTFOLDER...\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    // Lines in order with Qt's warnings on stderr, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 5;
    std::string listing;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs < 1)
                usage();
        } else if (arg == "--listing" && i + 1 < argc) {
            listing = std::filesystem::absolute(argv[++i]).string();
        } else if (!arg.empty() && arg[0] != '-') {
            folders.push_back(std::filesystem::absolute(arg).string());
        } else {
            usage();
        }
    }
    if (folders.empty() && listing.empty())
        usage();

    // The window is real but never on a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    klw::TApplication app(argc, argv);
    klw::setStopBoxHook(failOnBox);

    std::printf("median of %d runs, warm cache; the floor and the count run in turn\n\n", runs);
    std::vector<CountFigures> counted;
    for (const std::string& folder : folders) {
        std::optional<CountFigures> figures = benchCount(folder, runs);
        if (!figures)
            return 1;
        counted.push_back(*figures);
    }
    if (!counted.empty())
        printCount(counted);
    if (!listing.empty()) {
        const std::optional<ListingFigures> figures = benchListing(listing, runs);
        if (!figures)
            return 1;
        printListing(*figures);
    }
    return 0;
}
