// The first counts of one process, each on its own: the benchmark's medians hide the first,
// which is what a press of "Zählen" right after the program starts costs. The real window,
// offscreen, counts FOLDER COUNTS times (or klangwaage --count does, in this process, with
// --command-line), after IDLE ms of an idle event loop once the window shows and GAP ms between
// counts. Each count's wall time, CPU time (user and system, all threads) a file, the window's
// thread's CPU time, page faults and context switches are printed. The files are not warmed.
//
//   klw_first_count [--idle MS] [--gap MS] [--counts N] [--command-line] FOLDER

#include "Application.h"
#include "CountCommand.h"
#include "MessageBox.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Usage
{
    double cpuUs = 0;       // every thread's
    double threadCpuUs = 0; // the calling thread's
    long faults = 0;
    long waited = 0;
    long preempted = 0;
};

double microseconds(timeval t)
{
    return double(t.tv_sec) * 1e6 + double(t.tv_usec);
}

Usage usageNow()
{
    rusage self{}, thread{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_THREAD, &thread);
    return Usage{microseconds(self.ru_utime) + microseconds(self.ru_stime),
                 microseconds(thread.ru_utime) + microseconds(thread.ru_stime),
                 self.ru_minflt + self.ru_majflt, self.ru_nvcsw, self.ru_nivcsw};
}

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void countOnCommandLine()
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    klw::countFolders(klw::CountRequest(), out, stderr);
    std::fclose(out);
    std::free(buffer);
}

[[noreturn]] void usage()
{
    std::fprintf(stderr, "usage: klw_first_count [--idle MS] [--gap MS] [--counts N] "
                         "[--command-line] FOLDER\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int idleMs = 0;
    int gapMs = 0;
    int counts = 3;
    bool commandLine = false;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--idle" && i + 1 < argc)
            idleMs = std::atoi(argv[++i]);
        else if (arg == "--gap" && i + 1 < argc)
            gapMs = std::atoi(argv[++i]);
        else if (arg == "--counts" && i + 1 < argc)
            counts = std::atoi(argv[++i]);
        else if (arg == "--command-line")
            commandLine = true;
        else if (!arg.empty() && arg[0] != '-' && folder.empty())
            folder = std::filesystem::absolute(arg).string();
        else
            usage();
    }
    if (folder.empty())
        usage();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const Usage started = usageNow();
    klw::TApplication app(argc, argv);
    klw::setStopBoxHook([](const klw::StopBox&) {
        std::fprintf(stderr, "klw_first_count: the count showed an error box\n");
        std::exit(1);
    });
    if (::chdir(folder.c_str()) != 0) {
        std::perror(folder.c_str());
        return 1;
    }
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    const Usage shown = usageNow();
    std::printf("start until the window shows: CPU %.0f us, %ld page faults\n",
                shown.cpuUs - started.cpuUs, shown.faults - started.faults);
    if (idleMs > 0)
        idle(idleMs);
    const int files = form.FileListBox1->count();
    for (int c = 1; c <= counts; ++c) {
        if (c > 1 && gapMs > 0)
            idle(gapMs);
        const Usage before = usageNow();
        QElapsedTimer wall;
        wall.start();
        if (commandLine)
            countOnCommandLine();
        else
            form.Button1Click();
        const double wallUs = double(wall.nsecsElapsed()) / 1e3;
        const Usage after = usageNow();
        std::printf("count %d, %d files: wall %.0f us, CPU %.1f us a file, window's thread %.0f "
                    "us, %ld page faults, %ld waits, %ld preemptions\n",
                    c, files, wallUs, (after.cpuUs - before.cpuUs) / files,
                    after.threadCpuUs - before.threadCpuUs, after.faults - before.faults,
                    after.waited - before.waited, after.preempted - before.preempted);
    }
    return 0;
}
