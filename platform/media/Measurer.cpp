#include "Measurer.h"

#include "MeasureControl.h"
#include "SoundProbe.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace klw::media {

// The run's list, for the workers that measure its files: how a file's path is made, and the
// folder it is opened from, closed with the last of them.
struct Measurer::List
{
    List(PathAt at, int handle) : pathAt(std::move(at)), folder(handle) {}
    ~List()
    {
        if (folder != AT_FDCWD)
            ::close(folder);
    }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    const PathAt pathAt;
    const int folder; // a handle of the list's own, or AT_FDCWD
};

// One file of the run, from the moment it is queued until the run has passed it.
struct Measurer::Slot
{
    enum class Stage
    {
        Queued,
        Measuring,
        Done,
    };

    std::size_t index = 0;
    // A file of the run's list has its path made by the worker that measures it, away from the
    // lock; a file off the list has it here.
    bool listed = false;
    std::string path;
    Stage stage = Stage::Queued;
    std::shared_ptr<MeasureControl> control; // of the measurement under way
    Measurement result;
};

// Shared by the Measurer and its workers, so that a worker that comes back from a stuck
// measurement after the Measurer is gone still has somewhere to go.
struct Measurer::State
{
    using Clock = MeasureControl::Clock;

    State(std::chrono::milliseconds l, MeasureFunction f, int threads, void (*p)() noexcept)
        : limit(l), measure(std::move(f)), poolSize(threads), prepare(p)
    {
    }

    const std::chrono::milliseconds limit;
    const MeasureFunction measure;
    const int poolSize;
    // What a worker does as it starts, before it takes the lock; none for a measure function of
    // a test's.
    void (*const prepare)() noexcept;

    std::mutex mutex;
    std::condition_variable wake; // the workers
    std::condition_variable done; // for the file last started

    // The run's list. A worker keeps the list it makes a path from until it has measured the
    // file.
    std::size_t count = 0;
    std::shared_ptr<const List> list;
    // The file last started and the files ahead of it, in the run's order.
    std::deque<std::shared_ptr<Slot>> slots;
    Clock::time_point handedOver;
    bool alone = false; // the file last started reads without measurements ahead

    // Workers waiting for a file, those measuring one the run still wants, and those on a
    // measurement given up on, which leave when it returns unless the pool is short of them.
    int idle = 0;
    int wanted = 0;
    int givenUp = 0;
    bool closing = false;
    // The last measurement to come back read from the medium, not the page cache: the files
    // ahead are read by coldThreads(poolSize) workers instead of poolSize.
    bool cold = false;
    // The caller waits for the file last started and will look again by itself within
    // kShortWait.
    bool shortWait = false;

    // Measurements under way at most before one of a file ahead starts; the file last started
    // takes any idle worker.
    int size() const { return cold ? coldThreads(poolSize) : poolSize; }

    bool isCurrent(const Slot& slot) const
    {
        return !slots.empty() && slots.front().get() == &slot;
    }

    void giveUp(Slot& slot)
    {
        if (slot.stage == Slot::Stage::Measuring) {
            slot.control->cancel();
            slot.control.reset();
            --wanted;
            ++givenUp;
        }
        slot.stage = Slot::Stage::Queued;
    }

    void giveUpAll()
    {
        for (const auto& slot : slots) {
            if (slot->stage != Slot::Stage::Done)
                giveUp(*slot);
        }
    }

    std::shared_ptr<Slot> nextToMeasure() const
    {
        for (const auto& slot : slots) {
            if (slot->stage != Slot::Stage::Queued)
                continue;
            if (isCurrent(*slot))
                return slot;
            return alone || wanted >= size() ? nullptr : slot;
        }
        return nullptr;
    }

    // The file last started has waited long enough beside the others: it reads alone until
    // it is done, and the others start again after it.
    void letCurrentReadAlone()
    {
        if (alone || slots.empty() || slots.front()->stage != Slot::Stage::Measuring ||
            Clock::now() - handedOver < kAloneAfter)
            return;
        alone = true;
        for (auto it = slots.begin() + 1; it != slots.end(); ++it) {
            if ((*it)->stage == Slot::Stage::Measuring)
                giveUp(**it);
        }
    }

    // Throws std::system_error only when no worker is left for the file last started.
    void keepPoolFull(std::shared_ptr<State> self)
    {
        while (idle + wanted < size() && idle + wanted + givenUp < mostThreads(poolSize)) {
            try {
                std::thread(serve, self).detach();
            } catch (const std::system_error&) {
                if (idle + wanted == 0)
                    throw;
                break;
            }
            ++idle;
        }
    }

    std::size_t queued() const
    {
        return std::size_t(std::count_if(slots.begin(), slots.end(), [](const auto& slot) {
            return slot->stage == Slot::Stage::Queued;
        }));
    }

    // The run has gone past the file last started.
    void passCurrent()
    {
        if (slots.empty())
            return;
        if (slots.front()->stage != Slot::Stage::Done)
            giveUp(*slots.front());
        slots.pop_front();
    }

    // Returns whether a worker is to be woken, which the caller does once it has let go of the
    // lock: woken under it, the worker would only wait for the lock in turn.
    [[nodiscard]] bool startFront(const std::shared_ptr<State>& self)
    {
        handedOver = Clock::now();
        alone = false;
        // The file handed over goes first: a worker ahead makes room for it if none is free.
        if (slots.front()->stage == Slot::Stage::Queued && idle == 0) {
            for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
                if ((*it)->stage == Slot::Stage::Measuring) {
                    giveUp(**it);
                    break;
                }
            }
        }
        keepPoolFull(self);
        // The file handed over wakes a worker at once; files ahead only once kWakeBatch of them
        // wait, so that a worker measures them in one go instead of sleeping after each.
        return idle > 0 && (slots.front()->stage == Slot::Stage::Queued ||
                            (queued() >= kWakeBatch && wanted < size()));
    }

    // Whether the caller waiting for the file last started, now done, is woken now by the worker
    // that answered: a caller that looks again soon anyway is left to take this answer with
    // those of the files being measured after it, kAnswerBatch at a time, instead of waking for
    // each. The next file to measure is as good as under way: that worker takes it without
    // letting go of the lock. Counted as queued, it woke the caller after every answer wherever
    // the workers did not run beside it: pinned to one CPU, 1,000 files warm, one worker, 1,880
    // context switches a count (190 with it) and 62 to 64 us of CPU time a file against 47 to 50
    // for the same files measured in a loop (49 to 52 with it); `klangwaage --count` there went
    // from 1,200 to 1,500 context switches to 180 to 210, and from 113 to 141 ms to 102 to 113.
    bool wakeForAnswer() const
    {
        if (!shortWait)
            return true;
        std::size_t done = 0;
        for (const auto& slot : slots) {
            if (slot->stage != Slot::Stage::Done)
                return slot->stage == Slot::Stage::Queued && slot != nextToMeasure();
            if (++done >= kAnswerBatch)
                return true;
        }
        return true;
    }

    std::optional<Measurement> answer() const
    {
        if (slots.empty() || slots.front()->stage != Slot::Stage::Done)
            return std::nullopt;
        return slots.front()->result;
    }

    // Whether the measurement that came back read from the medium. Only then are more reads in
    // flight worth their cost: from the page cache, workers beyond one a CPU only take turns.
    void learnMedium(const std::shared_ptr<State>& self, bool fromMedium)
    {
        if (fromMedium == cold)
            return;
        cold = fromMedium;
        if (!cold || closing)
            return;
        try {
            keepPoolFull(self);
        } catch (const std::system_error&) {
            // None could be started; those there measure on.
        }
        wake.notify_all();
    }

    static void serve(std::shared_ptr<State> state);
};

void Measurer::State::serve(std::shared_ptr<State> state)
{
    if (state->prepare)
        state->prepare();
    std::unique_lock lock(state->mutex);
    for (;;) {
        std::shared_ptr<Slot> slot;
        state->wake.wait(
            lock, [&] { return state->closing || (slot = state->nextToMeasure()) != nullptr; });
        if (state->closing) {
            --state->idle;
            return;
        }
        --state->idle;
        ++state->wanted;
        slot->stage = Slot::Stage::Measuring;
        // One wake-up per file: the next worker is woken only when there is more to do.
        const bool wakeNext = state->idle > 0 && state->nextToMeasure();
        // A file measured ahead is handed over later than now, so its limit ends later: a
        // reader that keeps to this deadline keeps to the run's as well.
        const Clock::time_point deadline =
            (state->isCurrent(*slot) ? state->handedOver : Clock::now()) + state->limit;
        const auto control = std::make_shared<MeasureControl>(deadline);
        slot->control = control;
        const std::shared_ptr<const List> list = slot->listed ? state->list : nullptr;
        const std::size_t index = slot->index;
        std::string path = slot->listed ? std::string() : slot->path;
        lock.unlock();
        if (wakeNext)
            state->wake.notify_one();
        Measurement measurement;
        try {
            if (list && list->pathAt)
                path = list->pathAt(index);
            measurement = state->measure(list ? list->folder : AT_FDCWD, path, *control);
        } catch (...) {
            measurement = Measurement{-1, Reason::MeasurementFailed, false};
        }
        lock.lock();
        state->learnMedium(state, control->readFromMedium());
        if (control->cancelled()) {
            --state->givenUp;
            if (state->closing || state->idle + state->wanted >= state->size())
                return;
            ++state->idle;
            continue;
        }
        --state->wanted;
        ++state->idle;
        slot->control.reset();
        slot->result = std::move(measurement);
        slot->stage = Slot::Stage::Done;
        // The files ahead that waited while this one read alone may go now.
        const bool wakeAll = state->isCurrent(*slot) && std::exchange(state->alone, false);
        // Unless it lets go of the lock below, this worker takes the next file to measure at
        // the top of the loop, before anyone else looks.
        const bool wakeCaller = state->answer() && state->wakeForAnswer();
        // Woken with the lock let go, so that the caller finds it free.
        if (wakeCaller || wakeAll) {
            lock.unlock();
            if (wakeCaller)
                state->done.notify_all();
            if (wakeAll)
                state->wake.notify_all();
            lock.lock();
        }
    }
}

int Measurer::defaultThreads()
{
    // The CPUs the process may run on, as taskset or a container's cpuset leave them, not all
    // the machine has: more workers than those only take turns on them, and more than
    // kMostThreads cost CPU time without making the count faster. A set too large for cpu_set_t
    // (over 1,024 CPUs) is not asked for.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                         ? CPU_COUNT(&allowed)
                         : int(std::thread::hardware_concurrency());
    return std::clamp(cpus, 2, kMostThreads);
}

// The workers make their buffers ready as they start, before anything is handed over: the
// window starts its pool as it opens, so that its first count does not pay for their first touch
// (a page fault 14 to 19 us in a virtual machine, the huge page of a block buffer 150 us to
// 3.5 ms). Pinned to two cores, 1,000 files warm, the first count after the window showed took
// 68 to 70 page faults against 105 to 110 before, the later ones 0 to 8.
Measurer::Measurer(std::chrono::milliseconds limit)
    : Measurer(
          limit,
          [](int folder, const std::string& path, const MeasureControl& control) {
              return measureFile(folder, path, control);
          },
          defaultThreads(), prepareMeasuring)
{
}

Measurer::Measurer(std::chrono::milliseconds limit, MeasureFunction measure, int threads)
    : Measurer(limit, std::move(measure), threads, nullptr)
{
}

Measurer::Measurer(std::chrono::milliseconds limit, MeasureFunction measure, int threads,
                   void (*prepare)() noexcept)
    : m_state(std::make_shared<State>(limit, std::move(measure), threads, prepare))
{
    const std::lock_guard lock(m_state->mutex);
    m_state->keepPoolFull(m_state);
}

Measurer::~Measurer()
{
    // A worker stuck in a measurement is not waited for: it leaves when it comes back.
    const std::lock_guard lock(m_state->mutex);
    m_state->giveUpAll();
    m_state->closing = true;
    m_state->wake.notify_all();
}

void Measurer::expect(std::size_t count, PathAt pathAt, int folder)
{
    int handle = AT_FDCWD;
    if (folder != AT_FDCWD) {
        handle = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (handle < 0)
            throw std::system_error(errno, std::generic_category(), "fcntl");
    }
    auto list = std::make_shared<const List>(std::move(pathAt), handle);
    const std::lock_guard lock(m_state->mutex);
    State& s = *m_state;
    s.giveUpAll();
    // The file last started keeps its answer until the next hand-over.
    while (s.slots.size() > 1 || (!s.slots.empty() && s.slots.front()->stage != Slot::Stage::Done))
        s.slots.pop_back();
    s.count = count;
    s.list = std::move(list);
    s.alone = false;
}

void Measurer::endRun()
{
    expect(0, {});
}

void Measurer::start(const std::string& path)
{
    std::unique_lock lock(m_state->mutex);
    State& s = *m_state;
    // Measured alone, like any file without a list; what was measured ahead is given up.
    s.giveUpAll();
    s.slots.clear();
    auto slot = std::make_shared<Slot>();
    slot->path = path;
    s.slots.push_back(std::move(slot));
    if (!s.startFront(m_state))
        return;
    lock.unlock();
    s.wake.notify_one();
}

void Measurer::startAt(std::size_t index)
{
    std::unique_lock lock(m_state->mutex);
    State& s = *m_state;
    if (index >= s.count)
        throw std::out_of_range("no such place in the run");
    s.passCurrent();
    // The run hands its files over one after the other; after any other step it starts afresh.
    if (!s.slots.empty() && s.slots.front()->index != index) {
        s.giveUpAll();
        s.slots.clear();
    }
    if (s.slots.empty()) {
        auto slot = std::make_shared<Slot>();
        slot->index = index;
        slot->listed = true;
        s.slots.push_back(std::move(slot));
    }
    const std::size_t last = std::min(s.count - 1, index + kAhead);
    while (s.slots.back()->index < last) {
        auto slot = std::make_shared<Slot>();
        slot->index = s.slots.back()->index + 1;
        slot->listed = true;
        s.slots.push_back(std::move(slot));
    }
    if (!s.startFront(m_state))
        return;
    lock.unlock();
    s.wake.notify_one();
}

std::optional<Measurement> Measurer::result()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->letCurrentReadAlone();
    return m_state->answer();
}

std::optional<Measurement> Measurer::waitForResult(std::chrono::microseconds wait)
{
    std::unique_lock lock(m_state->mutex);
    m_state->letCurrentReadAlone();
    m_state->shortWait = wait <= kShortWait;
    m_state->done.wait_for(lock, wait, [&] { return m_state->answer().has_value(); });
    m_state->shortWait = false;
    return m_state->answer();
}

} // namespace klw::media
