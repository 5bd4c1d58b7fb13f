/*
 * Keeps the process-wide choice of when lists read the start folder, WhenMade by default.
 */
#include "StartReading.h"

namespace klw {

namespace {
StartReading g_startReading = StartReading::WhenMade;
}

void setStartReading(StartReading when)
{
    g_startReading = when;
}

StartReading startReading()
{
    return g_startReading;
}

} // namespace klw
