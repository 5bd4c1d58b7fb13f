#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace klw::media {

class SoundFile;

// What libsndfile is shown of a file: a header of our own (none to show the file as it is),
// then the file's bytes from dataAt on, dataSize of them. Reads go through SoundFile, so a
// cancelled measurement stops libsndfile at its next read as well.
struct SndfileView
{
    const SoundFile& file;
    std::vector<std::uint8_t> header;
    std::uint64_t dataAt = 0;
    std::uint64_t dataSize = 0;
};

// libsndfile's reading of a view, open for as long as it lives.
class SndfileStream
{
public:
    explicit SndfileStream(SndfileView view);
    SndfileStream(const SndfileStream&) = delete;
    SndfileStream& operator=(const SndfileStream&) = delete;

    // What libsndfile found, or nothing when it cannot open the view.
    std::optional<SF_INFO> info() const;
    // Whether the frame before info().frames decodes: a header's count promises frames that a
    // file cut short no longer has.
    bool lastFrameReadable();

    struct Count
    {
        sf_count_t frames = 0;
        // Decoding could not have finished well inside the measurement's deadline and stopped
        // after `frames`, having read `bytesRead` of the view.
        bool stopped = false;
        std::uint64_t bytesRead = 0;
    };
    // Decodes the stream from its start and counts the frames, for a header that gives no count:
    // up to its end or to the first frame that does not decode.
    Count countFrames();

    struct Cursor
    {
        SndfileView view;
        sf_count_t position = 0;
    };

private:
    Cursor m_cursor;
    SF_INFO m_info{};
    std::unique_ptr<SNDFILE, decltype(&sf_close)> m_sound;
};

} // namespace klw::media
