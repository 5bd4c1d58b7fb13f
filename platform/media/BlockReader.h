#pragma once

#include "SoundFile.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

namespace klw::media::mp3 {

// The bytes of [0, end) of a file in blocks, read forward with a little room to step back: what
// the search for the first frame and the walk read through. Defined here in full, since the walk
// asks for every header through it.
class BlockReader
{
public:
    static constexpr std::size_t kBlock = 128 * 1024;
    static constexpr std::size_t kBehind = 64; // libmpg123 steps back at most 31 bytes

    BlockReader(const SoundFile& file, std::uint64_t end)
        : m_file(file), m_end(end), m_bytes(std::make_unique<std::uint8_t[]>(kBlock))
    {
    }

    // Up to count bytes (at most kBlock - kBehind) from offset; fewer only at the end. Valid
    // until the next call.
    std::span<const std::uint8_t> at(std::uint64_t offset, std::size_t count)
    {
        const std::uint64_t end = m_start + m_size;
        if (offset < m_start || (offset + count > end && !(m_atEnd && offset <= end))) {
            m_start = offset - std::min<std::uint64_t>(offset, kBehind);
            const std::size_t wanted =
                std::size_t(std::min<std::uint64_t>(kBlock, m_end - std::min(m_start, m_end)));
            m_size = m_file.readAt(m_start, {m_bytes.get(), wanted});
            m_atEnd = m_size < kBlock;
            ++m_reads;
        }
        const std::uint64_t from = std::min(offset - m_start, std::uint64_t(m_size));
        return {m_bytes.get() + from, std::min<std::size_t>(count, m_size - from)};
    }

    int reads() const { return m_reads; }

private:
    const SoundFile& m_file;
    std::uint64_t m_end;
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::uint64_t m_start = 0;
    std::size_t m_size = 0;
    bool m_atEnd = false;
    int m_reads = 0;
};

} // namespace klw::media::mp3
