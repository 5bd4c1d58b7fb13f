#pragma once

#include "Reason.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace klw::media {

class MeasureControl;

// A regular file opened for reading. Opening never blocks on a pipe or device: those are
// refused, as are folders.
class SoundFile
{
public:
    // why: the reason it could not be opened; error: the system's error number where open()
    // failed (Reason::OpenFailed), else 0.
    static std::optional<SoundFile> open(const std::string& path, Reason* why = nullptr,
                                         int* error = nullptr);
    // As open(), a relative path from the folder open as folder (AT_FDCWD: the current one).
    static std::optional<SoundFile> openAt(int folder, const std::string& path,
                                           Reason* why = nullptr, int* error = nullptr);

    SoundFile(SoundFile&& other) noexcept;
    SoundFile& operator=(SoundFile&& other) noexcept;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile();

    int fd() const { return m_fd; }
    // The size when it was opened; a file may still shrink or grow while it is read.
    std::uint64_t size() const { return m_size - std::min(m_start, m_size); }
    // The size now, for a reader that must find the end as it is (size() when fstat fails).
    std::uint64_t currentSize() const;

    // Reads up to into.size() bytes at offset; fewer at the end of the file or on an error,
    // and none once the measurement is cancelled or a read has failed, so that a reader stops
    // at its next read. What the head holds is taken from it. The first read that has to wait
    // for the medium, or finds that the file system cannot tell, is noted in the control.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) const;
    // The system's error number of the read that failed, 0 while none has. What was read before
    // it is not the file: a reader's answer from it is no answer.
    int readError() const { return m_readError; }
    // Where a read first has to wait for the medium, asks the system just before it to start
    // reading [offset, offset + count) too, without waiting for it: the medium then reads both
    // at once, and a later readAt() there finds the bytes on their way. From the page cache it
    // costs no call. Only a hint, given once; it fails silently.
    void willReadOnWait(std::uint64_t offset, std::uint64_t count)
    {
        m_hintAt = offset;
        m_hintCount = count;
    }

    // Shows the file from byte `at` of the whole file on, as if it began there: offsets, size()
    // and currentSize() count from it. For content behind a tag of another format; 0 shows the
    // whole file again.
    void startAt(std::uint64_t at) { m_start = at; }

    // The whole file's first bytes as the probe read them, so that no reader reads them again;
    // empty until set, and while startAt() shows the file from elsewhere (readAt() still takes
    // from them what they hold). The bytes must outlive the file's reading.
    std::span<const std::uint8_t> head() const
    {
        return m_start == 0 ? m_head : std::span<const std::uint8_t>();
    }
    void setHead(std::span<const std::uint8_t> head) { m_head = head; }

    // The measurement this file is read for; a file opened without one is never cancelled.
    const MeasureControl& control() const;
    void setControl(const MeasureControl* control) { m_control = control; }

private:
    SoundFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint64_t m_start = 0;
    mutable int m_readError = 0;
    mutable bool m_askCache = true; // whether reads first ask the page cache alone
    std::uint64_t m_hintAt = 0;
    std::uint64_t m_hintCount = 0; // 0: no hint to give
    const MeasureControl* m_control = nullptr;
    std::span<const std::uint8_t> m_head;
};

} // namespace klw::media
