/*
 * Presents libsndfile with a read-only virtual file: a header held in memory, followed by dataSize
 * bytes of the SoundFile starting at dataAt. The callbacks share one Cursor, whose position is the
 * only state they change, and the address of that Cursor is the user pointer libsndfile passes
 * back on every call. SndfileStream opens that virtual file once in its constructor. It then
 * reports the format, checks that the last promised frame decodes, or decodes everything to count
 * the frames under the measurement's ReadPace.
 */
#include "SndfileView.h"

#include "ReadPace.h"
#include "SoundFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

// libsndfile prints nothing to the console: what it has to say stays in the handle's log.

namespace klw::media {
namespace {

using Cursor = SndfileStream::Cursor;

// The virtual length is the header size plus dataSize: a 44-byte header with dataSize 1000 gives
// 1044.
sf_count_t lengthOf(const Cursor& c)
{
    return sf_count_t(c.view.header.size() + c.view.dataSize);
}

Cursor& cursor(void* user)
{
    return *static_cast<Cursor*>(user);
}

sf_count_t vfLength(void* user)
{
    return lengthOf(cursor(user));
}

sf_count_t vfSeek(sf_count_t offset, int whence, void* user)
{
    Cursor& c = cursor(user);
    sf_count_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = c.position;
        break;
    case SEEK_END:
        base = lengthOf(c);
        break;
    default:
        return -1;
    }
    // This refuses a target that would overflow sf_count_t or fall before the start. A position
    // past the end is accepted, and vfRead then returns 0.
    if (offset > std::numeric_limits<sf_count_t>::max() - base || base + offset < 0)
        return -1;
    c.position = base + offset;
    return c.position;
}

sf_count_t vfRead(void* into, sf_count_t count, void* user)
{
    Cursor& c = cursor(user);
    if (count <= 0 || c.position >= lengthOf(c))
        return 0;
    const std::vector<std::uint8_t>& header = c.view.header;
    auto* bytes = static_cast<std::uint8_t*>(into);
    // The request is clamped to the bytes left, so a read near the end comes back short instead of
    // going past it.
    const auto wanted = std::uint64_t(std::min<sf_count_t>(count, lengthOf(c) - c.position));
    std::uint64_t done = 0;
    auto from = std::uint64_t(c.position);
    // A position inside the header is served from memory. The rest maps to the file at dataAt +
    // (position − header size): with a 12-byte header and dataAt 100, position 20 reads file
    // offset 108.
    if (from < header.size()) {
        done = std::min<std::uint64_t>(wanted, header.size() - from);
        std::memcpy(bytes, header.data() + from, done);
        from += done;
    }
    // readAt may return fewer bytes than asked, and the position moves only by what was actually
    // obtained.
    if (done < wanted)
        done += c.view.file.readAt(c.view.dataAt + (from - header.size()),
                                   {bytes + done, std::size_t(wanted - done)});
    c.position += sf_count_t(done);
    return sf_count_t(done);
}

// Streams are opened with SFM_READ only, so every write reports 0 bytes.
sf_count_t vfWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t vfTell(void* user)
{
    return cursor(user).position;
}

} // namespace

SndfileStream::SndfileStream(SndfileView view)
    : m_cursor{std::move(view)}, m_sound(nullptr, &sf_close)
{
    SF_VIRTUAL_IO io{vfLength, vfSeek, vfRead, vfWrite, vfTell};
    // A failed open leaves m_sound null, and info(), lastFrameReadable() and countFrames() all
    // check for that.
    m_sound.reset(sf_open_virtual(&io, SFM_READ, &m_info, &m_cursor));
}

std::optional<SF_INFO> SndfileStream::info() const
{
    if (!m_sound)
        return std::nullopt;
    return m_info;
}

bool SndfileStream::lastFrameReadable()
{
    if (!m_sound || m_info.frames <= 0 || m_info.channels <= 0)
        return false;
    std::vector<double> frame(static_cast<std::size_t>(m_info.channels));
    // This seeks to the last frame the header counts and decodes one frame there. A file cut short
    // fails either the seek or the read.
    return sf_seek(m_sound.get(), m_info.frames - 1, SEEK_SET) == m_info.frames - 1 &&
           sf_readf_double(m_sound.get(), frame.data(), 1) == 1;
}

SndfileStream::Count SndfileStream::countFrames()
{
    Count count;
    // The stream is rewound to frame 0 first. A null handle, no channels or a failed seek returns
    // the zeroed Count.
    if (!m_sound || m_info.channels <= 0 || sf_seek(m_sound.get(), 0, SEEK_SET) != 0)
        return count;
    // Samples decoded at a time: enough that the pace is asked rarely, whatever the channels.
    constexpr std::size_t kSamples = 64 * 1024;
    // With 2 channels this gives 32768 frames per read; with more than 65536 channels it still
    // reads 1 frame.
    const auto perRead =
        sf_count_t(std::max<std::size_t>(1, kSamples / std::size_t(m_info.channels)));
    std::vector<int> frames(std::size_t(perRead) * std::size_t(m_info.channels));
    const ReadPace pace(m_cursor.view.file.control(), 0, std::uint64_t(lengthOf(m_cursor)));
    for (;;) {
        const sf_count_t got = sf_readf_int(m_sound.get(), frames.data(), perRead);
        if (got <= 0)
            break;
        count.frames += got;
        // The pace is asked after each block, measured by how far libsndfile has moved the virtual
        // cursor. Stopping sets stopped, so the caller scales the partial count by bytesRead.
        if (pace.cannotFinish(std::uint64_t(m_cursor.position))) {
            count.stopped = true;
            break;
        }
    }
    // This is where libsndfile's reads left the cursor, counted in virtual bytes, header included.
    count.bytesRead = std::uint64_t(m_cursor.position);
    return count;
}

} // namespace klw::media
