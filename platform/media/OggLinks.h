#pragma once

#include <cstdint>
#include <vector>

namespace klw::media {

class SoundFile;

// The links of an Ogg file: a chained file (RFC 3533, 4: stream recorders and `cat` make them)
// holds one complete group of logical streams after another, each with its own headers, rate and
// sample count.
struct OggLinks
{
    // Where each link starts; the first at 0. A link runs up to the next one's start, the last
    // to the end of the file.
    std::vector<std::uint64_t> starts{0};
    // The walk could not have finished well inside the measurement's deadline and stopped
    // there: more links may follow in the last.
    bool stopped = false;
};

// Walks the pages from the start of the file to the first byte that starts no page.
OggLinks findOggLinks(const SoundFile& file);

} // namespace klw::media
