#pragma once

#include "SoundFile.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace klw::media::mp3 {

// The bytes of [0, end) of a file in blocks, read forward with a little room to step back: what
// the search for the first frame and the walk read through, one after the other. The file's head
// is the first block, so that a stream whose first frames it holds is not read again. Defined
// here in full, since the walk asks for every header through it.
class BlockReader
{
public:
    // 1 MiB: the benchmark's CBR files of 2 to 5 minutes took 326 to 351 us of CPU time each
    // from a warm cache, against 358 to 457 us with blocks of 128 KiB; two thirds of what is left
    // is the kernel's copy of the bytes, which any reading pays. Read, not mapped: through mmap
    // the same walk took 2 to 10 times the CPU time, warm or cold and with every hint
    // (bench/ReadOrMap.cpp), nearly all of it the first touch of each mapped page, and a mapped
    // file that shrinks faults where a read just comes back short.
    static constexpr std::size_t kBlock = 1024 * 1024;
    // A read that does not go on from the bytes held, but past them (behind an ID3v2 tag larger
    // than the head, with a cover picture in it), may need no more than the frames there: an
    // info frame answers for a whole stream. Its block is the head's size; the walk's next read
    // goes on from it, with a large block again.
    static constexpr std::size_t kFirstBlock = 64 * 1024;
    static constexpr std::size_t kBehind = 64; // libmpg123 steps back at most 31 bytes

    BlockReader(const SoundFile& file, std::uint64_t end)
        : m_file(file), m_end(std::min(end, file.size())), m_buffer(takeBuffer())
    {
        const std::span<const std::uint8_t> head = file.head();
        m_bytes = head.data();
        m_size = std::size_t(std::min<std::uint64_t>(head.size(), m_end));
        m_atEnd = m_size == m_end;
    }
    ~BlockReader() { freeBuffers().push_back(std::move(m_buffer)); }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Gives the calling thread's first reader its buffer ahead, faulted in. Throws
    // std::bad_alloc when the system has no memory for it.
    static void prepareBuffer();

    const SoundFile& file() const { return m_file; }
    std::uint64_t end() const { return m_end; }

    // Up to count bytes (at most kFirstBlock - kBehind) from offset; fewer only at the end. Valid
    // until the next call.
    std::span<const std::uint8_t> at(std::uint64_t offset, std::size_t count)
    {
        const std::uint64_t end = m_start + m_size;
        if (offset < m_start || (offset + count > end && !(m_atEnd && offset <= end))) {
            const std::size_t block = offset >= m_start && offset <= end ? kBlock : kFirstBlock;
            m_start = offset - std::min<std::uint64_t>(offset, kBehind);
            const std::size_t wanted =
                std::size_t(std::min<std::uint64_t>(block, m_end - std::min(m_start, m_end)));
            m_bytes = m_buffer.get();
            m_size = m_file.readAt(m_start, {m_buffer.get(), wanted});
            m_atEnd = m_size < block;
            ++m_reads;
        }
        const std::span<const std::uint8_t> bytes = held(offset);
        return bytes.first(std::min(count, bytes.size()));
    }

    // What the block in memory holds from offset on, without reading: empty where it holds
    // nothing there.
    std::span<const std::uint8_t> held(std::uint64_t offset) const
    {
        if (offset < m_start || offset - m_start >= m_size)
            return {};
        const std::size_t from = std::size_t(offset - m_start);
        return {m_bytes + from, m_size - from};
    }

    int reads() const { return m_reads; }

private:
    // Each block has a buffer of a huge page to itself where the system gives one: a worker's
    // first touch of a 1 MiB buffer in 4 KiB pages took 256 page faults, 14 to 19 us each in a
    // virtual machine, 4 to 5 ms a worker and run of `klangwaage --count`, against about 70 us
    // for one huge page. The buffer holds twice the block in memory, 1 MiB more a worker.
    static constexpr std::size_t kBufferSize = 2 * 1024 * 1024;
    static_assert(kBlock <= kBufferSize);
    struct Unmap
    {
        void operator()(std::uint8_t* buffer) const;
    };
    using Buffer = std::unique_ptr<std::uint8_t[], Unmap>;
    // Throws std::bad_alloc when the system has no memory for it.
    static Buffer newBuffer();

    // The blocks of a worker's readers, kept from file to file and never cleared: only what was
    // read into them is looked at. A reader takes one for its life; the estimate reads with a
    // reader of its own while the walk's is alive.
    static std::vector<Buffer>& freeBuffers()
    {
        thread_local std::vector<Buffer> buffers;
        return buffers;
    }
    static Buffer takeBuffer()
    {
        std::vector<Buffer>& free = freeBuffers();
        if (free.empty())
            return newBuffer();
        Buffer buffer = std::move(free.back());
        free.pop_back();
        return buffer;
    }

    const SoundFile& m_file;
    std::uint64_t m_end;
    Buffer m_buffer;
    const std::uint8_t* m_bytes; // the head, or the buffer once a block was read
    std::uint64_t m_start = 0;
    std::size_t m_size = 0;
    bool m_atEnd = false;
    int m_reads = 0;
};

} // namespace klw::media::mp3
