#include "CpuTurns.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace klw::bench {

CpuTurns::CpuTurns()
{
    CPU_ZERO(&m_allowed);
    if (::sched_getaffinity(0, sizeof m_allowed, &m_allowed) != 0)
        throw std::system_error(errno, std::generic_category(), "the thread's CPUs");
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &m_allowed))
            m_cpus.push_back(cpu);
    }
}

CpuTurns::~CpuTurns()
{
    // Only where the thread was pinned: a thread that kept its CPUs has nothing to give back.
    // One left on a CPU of its own would time all that follows there, so the run ends.
    if (m_pinned && ::sched_setaffinity(0, sizeof m_allowed, &m_allowed) != 0) {
        std::perror("giving the thread its CPUs back");
        std::abort();
    }
}

void CpuTurns::pin(std::size_t turn)
{
    const int cpu = m_cpus.at(turn);
    m_pinned = true;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "pinning the thread to CPU " + std::to_string(cpu));
}

} // namespace klw::bench
