/*
 * Bounds a blocking job by time: a detached thread runs it, and the caller waits on a condition
 * variable until the job reports or the limit passes.
 */
#include "RunWithin.h"

#include "FolderListing.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace klw {

int runWithin(std::chrono::milliseconds limit, std::function<int()> job)
{
    struct Outcome
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        int error = 0;
    };
    // Shared with the thread, so a job that outlives the wait still has a live mutex and flag to
    // write to.
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, job = std::move(job)] {
        const int error = job();
        const std::lock_guard lock(outcome->mutex);
        outcome->error = error;
        outcome->done = true;
        outcome->finished.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    if (!outcome->finished.wait_for(lock, limit, [&] { return outcome->done; }))
        throwFolderError(ETIMEDOUT);
    return outcome->error;
}

} // namespace klw
