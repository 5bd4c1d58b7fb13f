#include "FolderReader.h"

#include "Exceptions.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

#include <cerrno>
#include <condition_variable>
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

// Shared by the waiting window and its worker, so that a worker that comes back after the
// window has given up still has somewhere to put its result.
struct Reading
{
    std::mutex mutex;
    std::condition_variable finished;
    QAbstractEventDispatcher* dispatcher = nullptr; // while the window waits
    bool done = false;
    bool abandoned = false;
    std::optional<FolderRead> result;
    int error = 0;
};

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
    // The window never waits on the volume, so the current directory changes here; a reading
    // given up on leaves it alone.
    bool abandoned;
    {
        const std::lock_guard lock(reading->mutex);
        abandoned = reading->abandoned;
    }
    if (result && !abandoned && fchdir(result->fd()) != 0) {
        error = errno;
        result.reset();
    }
    const std::lock_guard lock(reading->mutex);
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
        std::unique_lock lock(reading->mutex);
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
                const std::lock_guard lock(reading->mutex);
                done = reading->done;
                if (done || now >= deadline) {
                    reading->dispatcher = nullptr;
                    reading->abandoned = !done;
                    break;
                }
            }
            wake.start(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    const std::lock_guard lock(reading->mutex);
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

} // namespace klw
