#include "FolderReader.h"

#include "Exceptions.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace klw {

namespace {

std::chrono::milliseconds g_limit = kFolderReadLimit;
bool g_waiting = false;
// Below what a user notices as a pause, and well inside one step of the window.
constexpr std::chrono::milliseconds kMomentBeforeBusy{30};

// A folder the process's current directory can be taken to.
class FolderHandle
{
public:
    explicit FolderHandle(int fd) : m_fd(fd) {}
    ~FolderHandle() { close(m_fd); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int fd() const { return m_fd; }

private:
    const int m_fd;
};

std::shared_ptr<const FolderHandle> handleOn(int fd)
{
    return fd < 0 ? nullptr : std::make_shared<const FolderHandle>(fd);
}

std::atomic<int> g_readings{0}; // whose worker has not let go of them

// Shared by the waiting window and its worker, so that a worker that comes back after the
// window has given up still has somewhere to put its result.
struct Reading
{
    Reading() { ++g_readings; }
    ~Reading() { --g_readings; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    std::condition_variable finished;
    QAbstractEventDispatcher* dispatcher = nullptr; // while the window waits
    bool done = false;
    bool abandoned = false;
    // While the worker changes into the folder it read: the folder the process was in before.
    bool entering = false;
    std::shared_ptr<const FolderHandle> previous;
    std::optional<FolderRead> result;
    int error = 0;
};

// The process's current directory is changed on the workers, because entering a folder asks
// its volume (FUSE and NFS check the permission there) and the window must not wait on that.
// The folder it is to be in is kept here: a worker that has changed into a folder looks again,
// and if by then another one is wanted (the window gave up on its reading meanwhile, and a
// later reading may have entered its own folder since) it changes into that one as well. So
// the last change made is always to the folder wanted, however late a change on a volume that
// stopped answering comes back: a folder the window has reported as not answering does not
// stay the current directory. The folder wanted is held only while a change is under way, so
// that it keeps no volume busy after that.
struct Changes
{
    // Guards every Reading and the state below; never held while a volume is asked.
    std::mutex mutex;
    std::shared_ptr<const FolderHandle> wanted;
    std::uint64_t turn = 0; // changes of wanted
    int entering = 0;       // workers between their change and their last look
};

// Never destroyed: a worker that comes back while the program exits still finds it.
Changes& changes()
{
    static Changes* const shared = new Changes;
    return *shared;
}

// Makes the folder read the process's current directory unless the window has given up on the
// reading, before or while it changes. Returns 0 or the system's error for the first change
// that failed. Called and returns with the lock held.
int enter(Reading& reading, const FolderRead& read, std::unique_lock<std::mutex>& lock)
{
    Changes& c = changes();
    lock.unlock();
    // Where the process is now, to go back to, and a handle on the folder for the change alone.
    const std::shared_ptr<const FolderHandle> here =
        handleOn(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::shared_ptr<const FolderHandle> folder =
        handleOn(fcntl(read.fd(), F_DUPFD_CLOEXEC, 0));
    const int dupError = errno;
    lock.lock();
    if (reading.abandoned)
        return 0;
    if (!folder)
        return dupError;
    // From here the window, should it give up, wants the process back where it was.
    reading.entering = true;
    reading.previous = here;
    c.wanted = folder;
    std::uint64_t turn = ++c.turn;
    ++c.entering;
    lock.unlock();
    int error = fchdir(folder->fd()) == 0 ? 0 : errno;
    lock.lock();
    if (error != 0 && turn == c.turn) {
        // The process is still where it was.
        c.wanted = here;
        turn = ++c.turn;
    }
    while (turn != c.turn) {
        const std::shared_ptr<const FolderHandle> wanted = c.wanted;
        turn = c.turn;
        lock.unlock();
        // A folder that cannot be entered any more leaves the process where it is.
        if (wanted && fchdir(wanted->fd()) != 0 && error == 0)
            error = errno;
        lock.lock();
    }
    if (--c.entering == 0)
        c.wanted.reset();
    return error;
}

void work(const std::shared_ptr<Reading>& reading, const QByteArray& target, const QString& mask)
{
    std::optional<FolderRead> result;
    int error = 0;
    const int fd = open(target.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        try {
            result.emplace(folderPath(fd), readFolder(fd, mask), fd);
        } catch (const EInOutError& failure) {
            error = failure.errorCode();
            close(fd);
        }
    }
    std::unique_lock lock(changes().mutex);
    if (result) {
        error = enter(*reading, *result, lock);
        if (error != 0)
            result.reset();
    }
    reading->result = std::move(result);
    reading->error = error;
    reading->done = true;
    reading->finished.notify_all();
    if (reading->dispatcher)
        reading->dispatcher->wakeUp();
}

// While the window waits: the busy pointer, and no second reading.
class Waiting
{
public:
    Waiting()
    {
        g_waiting = true;
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~Waiting()
    {
        QGuiApplication::restoreOverrideCursor();
        g_waiting = false;
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
};

} // namespace

FolderRead::FolderRead(QByteArray path, FolderContents listed, int folderFd)
    : folder(std::move(path)), contents(std::move(listed)), m_fd(folderFd)
{
}

FolderRead::~FolderRead()
{
    if (m_fd >= 0)
        close(m_fd);
}

FolderRead::FolderRead(FolderRead&& other) noexcept
    : folder(std::move(other.folder)), contents(std::move(other.contents)),
      m_fd(std::exchange(other.m_fd, -1))
{
}

FolderRead& FolderRead::operator=(FolderRead&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        folder = std::move(other.folder);
        contents = std::move(other.contents);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FolderRead readFolderAway(const QByteArray& target, const QString& mask)
{
    // Handlers run while the window waits; one that would read a folder meanwhile is dropped,
    // as a click on a control that is busy.
    if (g_waiting)
        throw EAbort();
    auto reading = std::make_shared<Reading>();
    reading->dispatcher = QAbstractEventDispatcher::instance();
    std::thread(work, reading, target, mask).detach();

    const auto deadline = std::chrono::steady_clock::now() + g_limit;
    bool done = false;
    {
        // Most folders answer within a moment the eye does not see; only the others take the
        // busy pointer and the handling of events meanwhile.
        std::unique_lock lock(changes().mutex);
        done = reading->finished.wait_for(lock, kMomentBeforeBusy, [&] { return reading->done; });
    }
    if (!done) {
        const Waiting waiting;
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            {
                Changes& c = changes();
                const std::lock_guard lock(c.mutex);
                done = reading->done;
                if (done || now >= deadline) {
                    reading->dispatcher = nullptr;
                    if (!done) {
                        reading->abandoned = true;
                        // The worker is changing into the folder: it goes back when it is done.
                        if (reading->entering) {
                            c.wanted = reading->previous;
                            ++c.turn;
                        }
                    }
                    break;
                }
            }
            wake.start(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    const std::lock_guard lock(changes().mutex);
    reading->dispatcher = nullptr;
    if (!done)
        throwFolderError(ETIMEDOUT);
    if (!reading->result)
        throwFolderError(reading->error);
    return std::move(*reading->result);
}

void setFolderReadLimit(std::chrono::milliseconds limit)
{
    g_limit = limit;
}

int folderReadsUnderWay()
{
    return g_readings;
}

} // namespace klw
