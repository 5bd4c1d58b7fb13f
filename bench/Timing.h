#pragma once

#include <algorithm>
#include <vector>

#include <sys/time.h>
#include <time.h>

namespace klw::bench {

// The benchmark's tools read clocks and rusage in microseconds and report medians.

inline double microseconds(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

inline double microseconds(const timeval& t)
{
    return double(t.tv_sec) * 1e6 + double(t.tv_usec);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace klw::bench
