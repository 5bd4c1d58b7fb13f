#pragma once

#include "ElapsedClock.h"

namespace klw {

// The system's monotonic clock: elapsed time, never moved by a change of the wall clock, so
// that a run past midnight or across a clock change still waits out exactly its time limit.
class SteadyClock : public ElapsedClock
{
public:
    qint64 elapsedMs() override;
};

} // namespace klw
