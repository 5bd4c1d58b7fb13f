#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace klw::bench {

// Up to count bytes from offset, fewer only at the end of the file or on an error.
std::size_t readAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count);

// The least reading that any exact count of these files must do: each file opened, its first
// 64 KiB read, and for MPEG audio without a usable info frame every frame header walked to the
// end of the file; then closed. Returns the bytes read, so that the work cannot be optimised
// away.
std::uint64_t readFloor(const std::vector<std::string>& paths);

// Reads every file whole once, so that timed runs find them in the page cache.
void warmCache(const std::vector<std::string>& paths);

} // namespace klw::bench
