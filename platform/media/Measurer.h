#pragma once

#include "Reason.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>

namespace klw::media {

class MeasureControl;

struct Measurement;

// Measures the files of a count run away from the caller's thread, in a small pool of workers.
// startAt() hands over the file at a place in the run's list, start() a file off the list; both
// return at once, and result() has no answer until the measurement of the file last started is
// done. Told the run's list, the pool measures the files after the one last started ahead, so
// that their hand-over is answered at once.
//
// - A result for an earlier file is never reported for a later one: answers belong to a place in
//   the run, not to a path, and a new list or a hand-over off the list starts afresh.
// - The file handed over goes first, and once it has waited kAloneAfter it reads alone: the
//   measurements ahead are cancelled and started again after it, so that on a slow medium the
//   pool takes no more than part of kAloneAfter from the time the file has to be read.
// - A measurement given up on is cancelled, so that its reader stops at its next read. A worker
//   stuck in a read that never returns is replaced while the pool holds fewer than mostThreads(),
//   and leaves when the read comes back. Past that none is replaced, and once no worker is free
//   a file handed over waits for one to come back: on a volume that stopped answering, past the
//   run's time limit.
class Measurer
{
public:
    // A relative path is taken from the folder open as folder: the run's, or AT_FDCWD.
    using MeasureFunction = std::function<Measurement(int folder, const std::string& path,
                                                      const MeasureControl& control)>;
    // The path of the run's file at a place in its list; called on the workers, on several at
    // once, and after the run has moved on to another list: it may only read what it holds, a
    // list that nothing changes.
    using PathAt = std::function<std::string(std::size_t index)>;

    // Workers measuring at once from the page cache: one per core the process may run on (its
    // affinity, which taskset and a container's cpuset narrow), at least two, so that one
    // file's reading overlaps another's, and at most kMostThreads. Pinned to two of eight cores
    // at load average 9 to 14, two were leaner from a warm cache than four (1.35x, 1.36x (1,000
    // files) and 1.10x (10,000) the floor's CPU time against 1.30x, 1.34x and 1.32x). On all
    // eight at load average 9 to 10 (1,000 files, three runs each), four against eight and
    // two: warm 0.38x to 0.47x the floor's wall time against 0.50x to 0.55x and 0.56x to 0.67x,
    // 1.09x to 1.17x its CPU time against 1.31x to 1.58x and 1.20x to 1.40x; cold, with twice
    // as many each, 0.55x to 0.61x its wall time against 0.51x to 0.63x and 0.64x to 0.70x. The
    // 10,000 files at load average 5 to 6, four against eight (the pool before this bound, at
    // eight also when cold): warm 0.29x and 0.37x against 0.57x and 0.43x, 1.06x and 1.11x the
    // floor's CPU time against 1.55x and 1.35x; cold 0.58x and 0.52x against 0.56x and 0.59x.
    static int defaultThreads();
    static constexpr int kMostThreads = 4;
    // Workers measuring at once while the files come from the medium rather than the page
    // cache, which the first read of a file that has to wait tells: a disk reads several files
    // at once faster than one after the other, and a worker waiting for it costs no CPU time.
    // How many reads a disk's queue takes at once does not depend on the CPUs, so neither does
    // this. Pinned to two cores, 1,000 files from a cold cache in turn with twice the pool (four),
    // eight took the count from 0.67x and 0.66x the floor's wall time to 0.59x and 0.54x (medians
    // of 6 and 5 rounds at load average 4 to 9), at 1.11x and 1.10x its CPU time against 1.18x
    // and 1.29x. Sixteen, in turn with eight, gave 0.52x against 0.54x for 9 MB more resident
    // memory, and on all eight CPUs (four workers, so eight reads before) 0.54x against 0.55x.
    static constexpr int coldThreads(int threads) { return std::max(threads, 8); }
    // Files measured ahead of the one last started at most: enough to keep the workers busy past
    // one slow file, small enough that a run of any length holds only these.
    static constexpr std::size_t kAhead = 32;
    // Files ahead that wait before an idle worker is woken for them, so that it measures them
    // in one go instead of going back to sleep after each. With this, and no wake-up of the idle
    // workers after every answer, the workers' instructions outside the readers fell from 1,880
    // to 985 a file (callgrind, 1,000 files warm and 1,000 cold); on two busy cores, where the
    // workers are rarely idle, the count's CPU time and its context switches stayed as they were.
    static constexpr std::size_t kWakeBatch = 8;
    // A wait for a result this short may run to its end after the answer came, while the files
    // after it are being measured: one wake-up then takes up to kAnswerBatch answers. The window's
    // thread waits 1 ms; pinned to two cores, 10,000 files warm, this took the count from 98.7
    // and 96.2 to 92.6 and 90.9 us of CPU time a file (1.23x and 1.15x the floor's to 1.14x),
    // and the process's context switches from about 120,000 to 103,000.
    static constexpr std::chrono::milliseconds kShortWait{1};
    // Answers done, the one waited for and those after it, that end a short wait before its
    // time: three quarters of kAhead, so that the workers still have files to measure when the
    // caller wakes to take them. Pinned to two cores, warm, this against 9 took the window's
    // thread from 104 to 133 waits a thousand files to 50 and 51 (1,000 files, load average 8 to
    // 10) and, at 10,000 files (load average 4), from 371 to 49 and from 11.6 to 6.8 us of CPU
    // time a file, the command line's thread from 100 to 52 waits and from 6.5 to 4.3 us.
    static constexpr std::size_t kAnswerBatch = 24;
    // How long a file handed over shares the medium with the measurements ahead: longer than
    // most files take even on a slow medium (a 5-minute MP3 walked through 2-ms reads takes
    // about 80 ms), short beside the time limit.
    static constexpr std::chrono::milliseconds kAloneAfter{250};
    // Threads a pool of this many workers holds at most, those left behind in measurements given
    // up on included. Each left behind holds a thread and an open file until its read returns,
    // which on a volume that stopped answering is never; unbounded, the pool started about one
    // new thread per worker for every file of a run there (58 for 16 files in the hanging FUSE
    // test), until the system refused one and the run ended with an error. While the workers read
    // from the medium, as many as the pool may be left behind beside them; from the page cache,
    // coldThreads(): a folder with a few files whose reads hang is still measured at full pace,
    // and a dead volume costs no more than that.
    static constexpr int mostThreads(int threads) { return coldThreads(threads) + threads; }

    // limit: how long the run waits for a file after its hand-over. Throws std::system_error
    // when no worker can be started.
    explicit Measurer(std::chrono::milliseconds limit);
    // Measures with the given function instead of measureFile(); for tests.
    Measurer(std::chrono::milliseconds limit, MeasureFunction measure,
             int threads = defaultThreads());
    ~Measurer();
    Measurer(const Measurer&) = delete;
    Measurer& operator=(const Measurer&) = delete;

    // The files a run will hand over by their places, in its order. Nothing is measured ahead
    // before the first of them is handed over. Whatever was measured for an earlier list is
    // given up. Relative paths are opened from the folder open as folder (AT_FDCWD: the current
    // one), through a handle of the measurer's own that stays open while any worker may still
    // open through it: the caller may close its own at once. Throws std::system_error when no
    // handle is left to take.
    void expect(std::size_t count, PathAt pathAt, int folder = AT_FDCWD);
    // The run is over: what it has not got yet is given up. The file last started keeps its
    // answer.
    void endRun();

    // The run's file at this place in the list; throws std::out_of_range for a place that is
    // not on it. A file off the list, measured alone. Both throw std::system_error when no
    // worker is free and none can be started.
    void startAt(std::size_t index);
    void start(const std::string& path);
    // The answer for the file last started, once it is there.
    std::optional<Measurement> result();
    // result(), once the measurement of the file last started is done or the wait has passed.
    // A wait of kShortWait or less may run to its end after the answer came.
    std::optional<Measurement> waitForResult(std::chrono::microseconds wait);

private:
    // prepare: what each worker does as it starts, or nothing.
    Measurer(std::chrono::milliseconds limit, MeasureFunction measure, int threads,
             void (*prepare)() noexcept);

    struct List;
    struct Slot;
    struct State;
    std::shared_ptr<State> m_state;
};

// One file's answer.
struct Measurement
{
    double seconds = -1;             // > 0 when the file has a length, else -1
    Reason reason = Reason::Unknown; // why it has none
    bool estimated = false; // inferred from the part of the file that could be read in time
    // The reason's number, where it has one: a failed open's or read's system error, an unknown
    // MIDI format.
    int detail = 0;
};

} // namespace klw::media
