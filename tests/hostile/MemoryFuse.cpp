#include "MemoryFuse.h"

#define FUSE_USE_VERSION 312
#include <fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace hostile {

struct MemoryFuse::State
{
    struct File
    {
        QByteArray bytes;
        Reading reading = Reading::Normal;
        qsizetype shrunkSize = 0;
        qsizetype readable = -1; // all of it
        int error = 0;
    };

    mutable std::mutex mutex;
    std::condition_variable released;
    std::map<QByteArray, File> files; // by path below the mount point, "/name"
    bool readsReleased = false;
    std::atomic<std::chrono::microseconds::rep> latencyUs{0};
    bool rootHangs = false;
    bool enteringHangs = false;
    int hanging = 0;
    int open = 0;
    qint64 bytesPerSecond = 0;
    std::chrono::steady_clock::time_point mediumFree; // when the reads so far are done

    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    fuse* session = nullptr;
    bool mounted = false;
    QByteArray mountPoint;
    unsigned connection = 0; // the kernel's number for it, its folder in fusectl
    std::atomic<bool> aborted{false};
    bool holdsBounded = true;
    std::thread loop;
};

namespace {

constexpr unsigned kMaxRequests = 256;

// The longest a request is held. The tests release what they hold within seconds; a request
// held longer is a thread of the program waiting where it should have given up, such as a
// folder read past its time limit. Held on, it would hang the test for good: once QtTest's
// watchdog or ctest ends the process, the thread waits in the kernel for an answer from this
// server, which is gone, and the process never ends.
constexpr std::chrono::seconds kLongestHold{30};
std::atomic<bool> g_heldTooLong{false};
std::atomic<bool> g_heldTooLongToTell{false};

// Ends every request to the file system at once with an error, answered or not, as
// `umount -f` does: through fusectl where it is mounted, else by a forced unmount, which
// aborts the connection even where the mount is still in use.
void abortConnection(MemoryFuse::State& s)
{
    s.aborted = true;
    const QByteArray control =
        "/sys/fs/fuse/connections/" + QByteArray::number(s.connection) + "/abort";
    const int fd = ::open(control.constData(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const bool written = ::write(fd, "1", 1) == 1;
        ::close(fd);
        if (written)
            return;
    }
    ::umount2(s.mountPoint.constData(), MNT_FORCE);
}

// The kernel's number for the file system mounted at the mount point, from the mount table
// rather than from a stat(), which would be a request to the file system itself.
unsigned connectionOf(const QByteArray& mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    // "36 35 0:42 / /tmp/x/mount rw ...": the device as major:minor, then the root and the
    // mount point. Ours holds no blank or other character the table would escape.
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().split(' ');
        if (fields.size() > 4 && fields[4] == mountPoint) {
            const QList<QByteArray> device = fields[2].split(':');
            if (device.size() == 2)
                return device[0].toUInt() << 20 | device[1].toUInt();
        }
    }
    return 0;
}

// Holds the request until releaseReads(): false, and the connection aborted, when the hold
// outlasts kLongestHold; after that no request is held any more, so that the tests that follow
// fail as quickly.
bool holdUntilReleased(MemoryFuse::State& s, std::unique_lock<std::mutex>& lock)
{
    if (s.readsReleased)
        return true;
    const auto isReleased = [&] { return s.readsReleased; };
    if (!s.holdsBounded) {
        ++s.hanging;
        s.released.wait(lock, isReleased);
        --s.hanging;
        return true;
    }
    if (g_heldTooLong)
        return false;
    ++s.hanging;
    const bool released = s.released.wait_for(lock, kLongestHold, isReleased);
    --s.hanging;
    if (!released && !g_heldTooLong.exchange(true)) {
        g_heldTooLongToTell = true;
        lock.unlock();
        qCritical("a request to the FUSE file system was held for %lld s: aborting it",
                  static_cast<long long>(kLongestHold.count()));
        abortConnection(s);
        lock.lock();
    }
    return released;
}

MemoryFuse::State& state()
{
    return *static_cast<MemoryFuse::State*>(fuse_get_context()->private_data);
}

void waitLatency(const MemoryFuse::State& s)
{
    const auto us = s.latencyUs.load(std::memory_order_relaxed);
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// Holds a look at the root while the root does not answer; false when it was held too long.
bool waitWhileRootHangs(MemoryFuse::State& s)
{
    std::unique_lock lock(s.mutex);
    return !s.rootHangs || holdUntilReleased(s, lock);
}

// Asked for a change into a folder, since the file system is mounted without
// default_permissions, and by access(2).
int onAccess(const char* path, int)
{
    MemoryFuse::State& s = state();
    std::unique_lock lock(s.mutex);
    if (std::strcmp(path, "/") == 0 && s.enteringHangs && !holdUntilReleased(s, lock))
        return -EIO;
    return 0;
}

void* onInit(fuse_conn_info*, fuse_config* config)
{
    // Every size and every byte comes from here, never from the kernel's caches, so that a file
    // that shrinks does so at once.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 1;
    return fuse_get_context()->private_data;
}

int onGetattr(const char* path, struct stat* st, fuse_file_info*)
{
    MemoryFuse::State& s = state();
    std::memset(st, 0, sizeof *st);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    if (std::strcmp(path, "/") == 0) {
        if (!waitWhileRootHangs(s))
            return -EIO;
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    const std::lock_guard lock(s.mutex);
    const auto file = s.files.find(QByteArray(path));
    if (file == s.files.end())
        return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = file->second.bytes.size();
    return 0;
}

int onReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    MemoryFuse::State& s = state();
    if (!waitWhileRootHangs(s))
        return -EIO;
    const std::lock_guard lock(s.mutex);
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    for (const auto& [name, file] : s.files) {
        struct stat st;
        std::memset(&st, 0, sizeof st);
        st.st_mode = S_IFREG;
        fill(buffer, name.constData() + 1, &st, 0, fuse_fill_dir_flags{});
    }
    return 0;
}

int onOpen(const char* path, fuse_file_info* info)
{
    MemoryFuse::State& s = state();
    waitLatency(s);
    const std::lock_guard lock(s.mutex);
    if (!s.files.count(QByteArray(path)))
        return -ENOENT;
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    info->direct_io = 1;
    ++s.open;
    return 0;
}

int onRelease(const char*, fuse_file_info*)
{
    MemoryFuse::State& s = state();
    const std::lock_guard lock(s.mutex);
    --s.open;
    return 0;
}

int onRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    MemoryFuse::State& s = state();
    waitLatency(s);
    std::unique_lock lock(s.mutex);
    auto file = s.files.find(QByteArray(path));
    if (file == s.files.end())
        return -ENOENT;
    if (file->second.reading == MemoryFuse::Reading::Hangs && !holdUntilReleased(s, lock))
        return -EIO;
    MemoryFuse::State::File& f = file->second;
    if (f.readable >= 0 && offset + qsizetype(size) > f.readable)
        return -f.error;
    const qsizetype from = std::min<qsizetype>(offset, f.bytes.size());
    const qsizetype count = std::min<qsizetype>(qsizetype(size), f.bytes.size() - from);
    std::memcpy(buffer, f.bytes.constData() + from, std::size_t(count));
    if ((f.reading == MemoryFuse::Reading::ShrinksAfterFirstRead && offset == 0) ||
        (f.reading == MemoryFuse::Reading::ShrinksAfterReadPast && from + count > f.shrunkSize)) {
        f.bytes.truncate(f.shrunkSize);
        f.reading = MemoryFuse::Reading::Normal;
    }
    if (s.bytesPerSecond > 0) {
        const auto now = std::chrono::steady_clock::now();
        s.mediumFree = std::max(s.mediumFree, now) +
                       std::chrono::microseconds(count * 1000000 / s.bytesPerSecond);
        const auto done = s.mediumFree;
        lock.unlock();
        std::this_thread::sleep_until(done);
    }
    return int(count);
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.init = onInit;
    ops.getattr = onGetattr;
    ops.access = onAccess;
    ops.readdir = onReaddir;
    ops.open = onOpen;
    ops.release = onRelease;
    ops.read = onRead;
    return ops;
}

} // namespace

bool MemoryFuse::available(QString* why)
{
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("/dev/fuse: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::close(fd);
    return true;
}

MemoryFuse::MemoryFuse(const QByteArray& mountPoint) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    fuse_opt_add_arg(&s.args, "klw-memoryfuse");
    const fuse_operations ops = operations();
    s.session = fuse_new(&s.args, &ops, sizeof ops, &s);
    if (!s.session)
        return;
    // Whole, as the mount table writes it and as an unmount from another folder needs it; taken
    // before the mount, when looking at the folder is not yet a request to this file system.
    char whole[PATH_MAX];
    s.mountPoint = ::realpath(mountPoint.constData(), whole) ? QByteArray(whole) : mountPoint;
    if (fuse_mount(s.session, mountPoint.constData()) != 0)
        return;
    s.mounted = true;
    s.connection = connectionOf(s.mountPoint);
    s.loop = std::thread([session = s.session] {
        fuse_loop_config* config = fuse_loop_cfg_create();
        // Every request that hangs holds one of the loop's threads: enough of them that a test
        // sees every read the program has waiting, not the loop's default of ten.
        fuse_loop_cfg_set_max_threads(config, kMaxRequests);
        fuse_loop_mt(session, config);
        fuse_loop_cfg_destroy(config);
    });
}

MemoryFuse::~MemoryFuse()
{
    State& s = *m_state;
    releaseReads();
    if (s.mounted) {
        fuse_exit(s.session);
        fuse_unmount(s.session);
        // An aborted connection is not unmounted by libfuse, which takes it for gone already.
        if (s.aborted && ::umount2(s.mountPoint.constData(), MNT_DETACH) != 0)
            QProcess::execute(
                QStringLiteral("fusermount3"),
                {QStringLiteral("-u"), QStringLiteral("-z"), QFile::decodeName(s.mountPoint)});
        s.loop.join();
    }
    if (s.session)
        fuse_destroy(s.session);
    fuse_opt_free_args(&s.args);
}

bool MemoryFuse::isMounted() const
{
    return m_state->mounted;
}

void MemoryFuse::holdWithoutLimit()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->holdsBounded = false;
}

bool MemoryFuse::heldTooLong()
{
    return g_heldTooLongToTell.exchange(false);
}

void MemoryFuse::addFile(const QByteArray& name, const QByteArray& bytes, Reading reading,
                         qsizetype shrunkSize)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->files['/' + name] = State::File{bytes, reading, shrunkSize};
}

void MemoryFuse::failReadsPast(const QByteArray& name, qsizetype readable, int error)
{
    const std::lock_guard lock(m_state->mutex);
    State::File& file = m_state->files['/' + name];
    file.readable = readable;
    file.error = error;
}

void MemoryFuse::hangRoot()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->rootHangs = true;
}

void MemoryFuse::hangEntering()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->enteringHangs = true;
}

int MemoryFuse::hangingReads() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->hanging;
}

int MemoryFuse::openFiles() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->open;
}

void MemoryFuse::limitThroughput(qint64 bytesPerSecond)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->bytesPerSecond = bytesPerSecond;
}

void MemoryFuse::releaseReads()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->readsReleased = true;
    }
    m_state->released.notify_all();
}

void MemoryFuse::setLatency(std::chrono::microseconds latency)
{
    m_state->latencyUs.store(latency.count(), std::memory_order_relaxed);
}

} // namespace hostile
