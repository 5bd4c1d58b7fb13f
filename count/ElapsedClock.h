#pragma once

#include <QtGlobal>

namespace klw {

// A monotonic clock in milliseconds.
class ElapsedClock
{
public:
    virtual ~ElapsedClock() = default;
    virtual qint64 elapsedMs() = 0;
};

} // namespace klw
