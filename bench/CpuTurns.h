#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <sched.h>

namespace klw::bench {

// Work on one thread run on each of the CPUs the thread may use in turn, so that it is timed on
// all of them as the count's workers are, not on whichever one the scheduler chose: the CPUs of
// a virtual machine differ in speed by up to a fifth, and not steadily.
class CpuTurns
{
public:
    // The CPUs the calling thread may use now, in order.
    CpuTurns();
    // Gives the thread all of them back.
    ~CpuTurns();
    CpuTurns(const CpuTurns&) = delete;
    CpuTurns& operator=(const CpuTurns&) = delete;

    std::size_t cpus() const { return m_cpus.size(); }

    // Pins the calling thread to the turn-th of its CPUs; throws std::system_error where the
    // kernel refuses, rather than time the turn on a CPU nobody chose.
    void pin(std::size_t turn);

private:
    cpu_set_t m_allowed;
    std::vector<int> m_cpus;
    bool m_pinned = false;
};

// The CPUs the calling thread may use.
inline std::size_t allowedCpus()
{
    return CpuTurns().cpus();
}

// Calls work(first, last) for the index ranges of [0, count) in order, one for each of the
// calling thread's CPUs (fewer for fewer indices, none empty), on that CPU, their sizes apart
// by one at most. One turn a CPU, not many short ones: in this virtual machine each move to
// another CPU cost about 0.2 ms of CPU time beyond the floor's own, most likely the caches it
// leaves behind: 5% more for the floor of 1,000 files in turns of 80, 2% in halves.
template <typename Work> void inTurnOnEachCpu(std::size_t count, Work work)
{
    CpuTurns turns;
    const std::size_t shares = std::min(turns.cpus(), count);
    for (std::size_t turn = 0; turn < shares; ++turn) {
        turns.pin(turn);
        work(count * turn / shares, count * (turn + 1) / shares);
    }
}

} // namespace klw::bench
