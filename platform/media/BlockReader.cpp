#include "BlockReader.h"

#include <new>

#include <sys/mman.h>

namespace klw::media::mp3 {

void BlockReader::Unmap::operator()(std::uint8_t* buffer) const
{
    ::munmap(buffer, kBufferSize);
}

void BlockReader::prepareBuffer()
{
    std::vector<Buffer>& free = freeBuffers();
    if (!free.empty())
        return;
    Buffer buffer = newBuffer();
    // A write a page faults in what a block is read into: a huge page with the first.
    for (std::size_t at = 0; at < kBlock; at += 4096)
        buffer[at] = 0;
    free.push_back(std::move(buffer));
}

BlockReader::Buffer BlockReader::newBuffer()
{
    // Mapped at twice the size, so that a whole aligned huge page lies inside; the rest is
    // given back at once.
    void* const mapped = ::mmap(nullptr, 2 * kBufferSize, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* const start = static_cast<std::uint8_t*>(mapped);
    const std::size_t lead = (kBufferSize - reinterpret_cast<std::uintptr_t>(start) % kBufferSize) %
                             kBufferSize;
    if (lead > 0)
        ::munmap(start, lead);
    ::munmap(start + lead + kBufferSize, kBufferSize - lead);
    // Only a hint: without transparent huge pages the buffer is faulted in by small pages.
    ::madvise(start + lead, kBufferSize, MADV_HUGEPAGE);
    return Buffer(start + lead);
}

} // namespace klw::media::mp3
