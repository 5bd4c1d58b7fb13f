#pragma once

#include "Reason.h"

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

    SoundFile(SoundFile&& other) noexcept;
    SoundFile& operator=(SoundFile&& other) noexcept;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile();

    int fd() const { return m_fd; }
    // The size when it was opened; a file may still shrink or grow while it is read.
    std::uint64_t size() const { return m_size; }
    // The size now, for a reader that must find the end as it is (size() when fstat fails).
    std::uint64_t currentSize() const;

    // Reads up to into.size() bytes at offset; fewer at the end of the file or on an error,
    // and none once the measurement is cancelled, so that a reader stops at its next read.
    // What the head holds is taken from it.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) const;

    // The file's first bytes as the probe read them, so that no reader reads them again; empty
    // until set. The bytes must outlive the file's reading.
    std::span<const std::uint8_t> head() const { return m_head; }
    void setHead(std::span<const std::uint8_t> head) { m_head = head; }

    // The measurement this file is read for; a file opened without one is never cancelled.
    const MeasureControl& control() const;
    void setControl(const MeasureControl* control) { m_control = control; }

private:
    SoundFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    std::uint64_t m_size = 0;
    const MeasureControl* m_control = nullptr;
    std::span<const std::uint8_t> m_head;
};

} // namespace klw::media
