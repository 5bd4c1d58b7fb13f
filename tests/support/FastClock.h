#pragma once

#include "ElapsedClock.h"

#include <QElapsedTimer>

namespace counttest {

// Real elapsed time × 20: the time limit for one file (7.776 s) passes after about 0.39 s of
// real time, so a file without a length is skipped quickly, while a real measurement (a few
// milliseconds) still finishes far inside the limit.
class FastClock : public klw::ElapsedClock
{
public:
    static constexpr qint64 kSpeedUp = 20;

    FastClock() { m_timer.start(); }
    qint64 elapsedMs() override { return m_timer.elapsed() * kSpeedUp; }

private:
    QElapsedTimer m_timer;
};

} // namespace counttest
