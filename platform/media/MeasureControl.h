#pragma once

#include <atomic>
#include <chrono>

namespace klw::media {

// What a measurement knows of the run that wants it: by when its answer is still of use, and
// whether the run has given up on it. The thread that waits may cancel while another measures.
// The other way, the measurement tells whether it read from the medium or the page cache.
class MeasureControl
{
public:
    using Clock = std::chrono::steady_clock;

    MeasureControl() = default; // no deadline, never cancelled
    explicit MeasureControl(Clock::time_point deadline) : m_deadline(deadline) {}
    MeasureControl(const MeasureControl&) = delete;
    MeasureControl& operator=(const MeasureControl&) = delete;

    Clock::time_point deadline() const { return m_deadline; }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

    // A read found its bytes not yet in the page cache and waited for the medium, or the file
    // system cannot tell (FUSE, network shares, tmpfs), so that the medium is all it knows of.
    bool readFromMedium() const { return m_fromMedium.load(std::memory_order_relaxed); }
    void noteMediumRead() const { m_fromMedium.store(true, std::memory_order_relaxed); }

private:
    Clock::time_point m_deadline = Clock::time_point::max();
    std::atomic<bool> m_cancelled{false};
    mutable std::atomic<bool> m_fromMedium{false};
};

} // namespace klw::media
