#pragma once

namespace klw::media::mp3 {

// How far the search for the first frame and the walk go, shared so that both take the same
// bytes for a frame.

// Junk that is shifted through a byte at a time before the search for a frame gives up, before
// the first frame and between frames. Real files need it for what no tag announces: zero bytes
// a tag editor left, a tag whose size is wrong with its picture behind it (1 MiB holds most
// cover pictures). A file without frames costs at most this much reading.
inline constexpr long kResyncLimit = 1024 * 1024;

// Largest frame body libmpg123 reads (MAXFRAMESIZE); larger frames are junk to it.
inline constexpr int kMaxFrameBody = 3456;

} // namespace klw::media::mp3
