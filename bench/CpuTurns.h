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
    // Files a turn: two periods of the benchmark's folders (make-folders.sh), so that every turn
    // holds the same mix of types and lengths. A turn of them takes about 5 ms of CPU time warm;
    // a move to another CPU took 12 to 54 us of it in this virtual machine (24 to 82 us of wall
    // time), so that the moves cost about 1% at most, twice as much with turns of one period.
    static constexpr std::size_t kFilesATurn = 80;

    // The CPUs the calling thread may use now, in order.
    CpuTurns();
    // Gives the thread all of them back.
    ~CpuTurns();
    CpuTurns(const CpuTurns&) = delete;
    CpuTurns& operator=(const CpuTurns&) = delete;

    std::size_t cpus() const { return m_cpus.size(); }

    // Pins the calling thread to the next of its CPUs, round and round; throws std::system_error
    // where the kernel refuses, rather than time the turn on a CPU nobody chose.
    void pinToNext();

private:
    cpu_set_t m_allowed;
    std::vector<int> m_cpus;
    std::size_t m_next = 0;
};

// The CPUs the calling thread may use.
inline std::size_t allowedCpus()
{
    return CpuTurns().cpus();
}

// Calls work(first, last) for the index ranges of [0, count), kFilesATurn at a time and in
// order, the i-th on the i-th of the calling thread's CPUs in turn.
template <typename Work> void inTurnOnEachCpu(std::size_t count, Work work)
{
    CpuTurns turns;
    for (std::size_t first = 0; first < count; first += CpuTurns::kFilesATurn) {
        turns.pinToNext();
        work(first, std::min(count, first + CpuTurns::kFilesATurn));
    }
}

} // namespace klw::bench
