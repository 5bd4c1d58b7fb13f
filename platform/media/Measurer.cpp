#include "Measurer.h"

#include <mpg123.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace klw::media {

LibraryScope::LibraryScope()
{
    // Needed by libmpg123 before 1.27, harmless after. libsndfile needs no set-up.
    if (mpg123_init() != MPG123_OK)
        throw std::runtime_error("libmpg123 cannot be initialised");
}

LibraryScope::~LibraryScope()
{
    mpg123_exit();
}

namespace {

struct Job
{
    std::string path;
    std::uint64_t generation;
};

// One worker thread. It waits for jobs until it is retired; a retired worker still finishes the
// job it is on, then leaves.
struct Worker
{
    std::condition_variable wake;
    std::optional<Job> job;
    bool busy = false;
    bool retired = false;
};

} // namespace

// Shared by the Measurer and its workers, so that a worker that comes back from a stuck
// measurement after the Measurer is gone still has somewhere to put its result.
struct Measurer::State
{
    explicit State(MeasureFunction f) : measure(std::move(f)) {}

    const MeasureFunction measure;
    std::mutex mutex;
    std::uint64_t generation = 0; // of the file last started
    std::uint64_t doneGeneration = 0;
    double seconds = 0;
    std::condition_variable done; // of the file last started
    std::shared_ptr<Worker> worker;

    static void work(std::shared_ptr<State> state, std::shared_ptr<Worker> self);
};

void Measurer::State::work(std::shared_ptr<State> state, std::shared_ptr<Worker> self)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        self->wake.wait(lock, [&] { return self->job || self->retired; });
        if (!self->job)
            return;
        const Job job = std::move(*self->job);
        self->job.reset();
        lock.unlock();
        double seconds = -1;
        try {
            seconds = state->measure(job.path);
        } catch (...) {
            seconds = -1;
        }
        lock.lock();
        if (job.generation == state->generation) {
            state->seconds = seconds;
            state->doneGeneration = job.generation;
            state->done.notify_all();
        }
        self->busy = false;
        if (self->retired)
            return;
    }
}

Measurer::Measurer() : Measurer([](const std::string& path) { return measureFile(path); }) {}

Measurer::Measurer(MeasureFunction measure) : m_state(std::make_shared<State>(std::move(measure)))
{
    auto worker = std::make_shared<Worker>();
    std::thread(State::work, m_state, worker).detach();
    m_state->worker = std::move(worker);
}

Measurer::~Measurer()
{
    // A worker stuck in a measurement is not waited for: it leaves when it comes back.
    const std::lock_guard lock(m_state->mutex);
    m_state->worker->job.reset();
    m_state->worker->retired = true;
    m_state->worker->wake.notify_one();
}

void Measurer::start(const std::string& path)
{
    const std::lock_guard lock(m_state->mutex);
    const std::uint64_t generation = ++m_state->generation;
    Job job{path, generation};
    // An idle worker, or one that has not yet taken its last job, takes this one.
    if (!m_state->worker->busy || m_state->worker->job) {
        m_state->worker->job = std::move(job);
        m_state->worker->busy = true;
        m_state->worker->wake.notify_one();
        return;
    }
    // The worker is still on an earlier file, perhaps for good: a fresh one takes this file.
    auto fresh = std::make_shared<Worker>();
    fresh->job = std::move(job);
    fresh->busy = true;
    std::thread(State::work, m_state, fresh).detach();
    m_state->worker->retired = true;
    m_state->worker = std::move(fresh);
}

double Measurer::result() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->doneGeneration == m_state->generation ? m_state->seconds : 0;
}

double Measurer::waitForResult(std::chrono::microseconds wait) const
{
    std::unique_lock lock(m_state->mutex);
    m_state->done.wait_for(lock, wait,
                           [&] { return m_state->doneGeneration == m_state->generation; });
    return m_state->doneGeneration == m_state->generation ? m_state->seconds : 0;
}

} // namespace klw::media
