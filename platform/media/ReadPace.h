#pragma once

#include "MeasureControl.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace klw::media {

// Whether a pass over the bytes [from, to) of a file can still finish well inside its
// measurement's deadline at the pace it has read so far: the rule of the MP3 frame walk. A
// quarter of the time left when the pass started is kept for the answer to reach the count, and
// the pace is judged once an eighth of it has passed (the first blocks often come from the
// cache).
class ReadPace
{
public:
    using Clock = MeasureControl::Clock;

    ReadPace(const MeasureControl& control, std::uint64_t from, std::uint64_t to)
        : m_deadline(control.deadline()), m_start(Clock::now()), m_from(from), m_to(to)
    {
    }

    bool cannotFinish(std::uint64_t at) const
    {
        if (m_deadline == Clock::time_point::max())
            return false;
        const Clock::time_point now = Clock::now();
        const Clock::duration budget = m_deadline - m_start;
        if (budget <= Clock::duration::zero() || now >= m_deadline - budget / 4)
            return true;
        const Clock::duration spent = now - m_start;
        if (spent < budget / 8 || at <= m_from)
            return false;
        const double rest = double(m_to - std::min(at, m_to)) / double(at - m_from);
        return now + std::chrono::duration_cast<Clock::duration>(spent * rest) >
               m_deadline - budget / 4;
    }

private:
    Clock::time_point m_deadline;
    Clock::time_point m_start;
    std::uint64_t m_from;
    std::uint64_t m_to;
};

} // namespace klw::media
