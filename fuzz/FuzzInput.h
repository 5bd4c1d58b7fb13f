#pragma once

#include "FormatReader.h"
#include "SoundFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace klw::fuzz {

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The current input as a file for the readers that take a SoundFile: one memfd for the whole
// run, refilled for each input, so that no input touches the disk.
class InputFile
{
public:
    InputFile() : m_fd(::memfd_create("klw-fuzz-input", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            fail("memfd_create failed");
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~InputFile() { ::close(m_fd); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The path under which the readers open the input, as they would a file on disk.
    const std::string& path() const { return m_path; }

    // Makes the input the file's whole content.
    void fill(const std::uint8_t* data, std::size_t size)
    {
        if (::ftruncate(m_fd, 0) != 0)
            fail("ftruncate failed");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t put = ::pwrite(m_fd, data + done, size - done, off_t(done));
            if (put <= 0)
                fail("pwrite failed");
            done += std::size_t(put);
        }
    }

    media::SoundFile open() const
    {
        std::optional<media::SoundFile> file = media::SoundFile::open(m_path);
        if (!file)
            fail("the input file cannot be opened");
        return std::move(*file);
    }

private:
    int m_fd;
    std::string m_path;
};

// What every target keeps for the whole run.
struct Run
{
    InputFile input;
};

inline Run& run()
{
    static Run r;
    return r;
}

// A length, where there is one, is a positive number of seconds: anything else would be added to
// the folder's total.
inline void checkLength(const media::ReadResult& result)
{
    if (result.seconds && !(std::isfinite(*result.seconds) && *result.seconds > 0))
        fail("a reader returned a length that is not a positive number of seconds");
}

} // namespace klw::fuzz
