#include "SoundFile.h"

#include "MeasureControl.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace klw::media {

std::optional<SoundFile> SoundFile::open(const std::string& path, Reason* why, int* error)
{
    return openAt(AT_FDCWD, path, why, error);
}

std::optional<SoundFile> SoundFile::openAt(int folder, const std::string& path, Reason* why,
                                           int* error)
{
    if (error)
        *error = 0;
    // O_NONBLOCK: a pipe that nobody writes to must not hold the measurement at open(). It is
    // left on: reads of a regular file ignore it (open(2)), and clearing it cost two calls.
    const int fd = ::openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int failure = errno;
        if (why)
            *why = Reason::OpenFailed;
        if (error)
            *error = failure;
        return std::nullopt;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why)
            *why = Reason::NotRegularFile;
        ::close(fd);
        return std::nullopt;
    }
    return SoundFile(fd, static_cast<std::uint64_t>(st.st_size));
}

SoundFile::SoundFile(SoundFile&& other) noexcept
    : m_fd(other.m_fd), m_size(other.m_size), m_start(other.m_start),
      m_readError(other.m_readError), m_askCache(other.m_askCache), m_hintAt(other.m_hintAt),
      m_hintCount(other.m_hintCount), m_control(other.m_control), m_head(other.m_head)
{
    other.m_fd = -1;
}

SoundFile& SoundFile::operator=(SoundFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_size = other.m_size;
        m_start = other.m_start;
        m_readError = other.m_readError;
        m_askCache = other.m_askCache;
        m_hintAt = other.m_hintAt;
        m_hintCount = other.m_hintCount;
        m_control = other.m_control;
        m_head = other.m_head;
        other.m_fd = -1;
    }
    return *this;
}

SoundFile::~SoundFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::uint64_t SoundFile::currentSize() const
{
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0)
        return size();
    const auto now = static_cast<std::uint64_t>(st.st_size);
    return now - std::min(m_start, now);
}

const MeasureControl& SoundFile::control() const
{
    static const MeasureControl unlimited;
    return m_control ? *m_control : unlimited;
}

std::size_t SoundFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const
{
    // An offset past what off_t holds lies past the end of any file: nothing to read there, and
    // no error of the medium.
    constexpr auto kMaxOffset = std::uint64_t(std::numeric_limits<off_t>::max());
    if (offset > kMaxOffset - m_start || into.size() > kMaxOffset - m_start - offset)
        return 0;
    std::size_t done = 0;
    // The head holds the whole file's first bytes, also while startAt() shows it from elsewhere.
    const std::uint64_t from = m_start + offset;
    if (from < m_head.size() && m_readError == 0 && !(m_control && m_control->cancelled())) {
        done = std::min<std::size_t>(into.size(), m_head.size() - std::size_t(from));
        std::copy_n(m_head.data() + from, done, into.data());
    }
    while (done < into.size() && m_readError == 0 && !(m_control && m_control->cancelled())) {
        const auto at = static_cast<off_t>(m_start + offset + done);
        ssize_t got = 0;
        if (m_askCache) {
            // From the page cache alone: EAGAIN where the bytes are not there yet, EOPNOTSUPP
            // from a file system that cannot tell, which is read as a medium, as is one that
            // fails. The pool learns from it that the medium is read, not the cache, and the
            // read is made again as any other, which tells its own error. Asked until then,
            // and no more for this file.
            iovec rest{into.data() + done, into.size() - done};
            got = ::preadv2(m_fd, &rest, 1, at, RWF_NOWAIT);
            if (got < 0 && errno != EINTR) {
                control().noteMediumRead();
                m_askCache = false;
                if (m_hintCount > 0)
                    ::posix_fadvise(m_fd, static_cast<off_t>(m_start + m_hintAt),
                                    static_cast<off_t>(m_hintCount), POSIX_FADV_WILLNEED);
                continue;
            }
        } else {
            got = ::pread(m_fd, into.data() + done, into.size() - done, at);
        }
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            m_readError = errno;
            break;
        }
    }
    return done;
}

} // namespace klw::media
