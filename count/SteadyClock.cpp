/*
 * Milliseconds since steady_clock's arbitrary epoch: only differences between readings carry
 * meaning.
 */
#include "SteadyClock.h"

#include <chrono>

namespace klw {

qint64 SteadyClock::elapsedMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace klw
