#include "Mpg123Reference.h"

#include "Mp3Limits.h"
#include "SoundFile.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace klw::media::mpg123ref {
namespace {

// Before its first frame libmpg123 steps through junk a byte at a time, and behind "RIFF" it
// looks for "data" to the end of the file. Real files have their first frame well within this
// many bytes read past the resync limit (ID3v2 tags are skipped, not read).
constexpr std::uint64_t kOpenReadLimit = std::uint64_t(mp3::kResyncLimit) + 1024 * 1024;

// libmpg123 reads the SoundFile through these, with its own position, from a buffer: it asks
// for as little as one byte at a time.
struct Source
{
    static constexpr std::size_t kBlock = 16 * 1024;

    explicit Source(const SoundFile& f) : file(f), block(std::make_unique<std::uint8_t[]>(kBlock))
    {
    }

    const SoundFile& file;
    off_t position = 0;
    std::unique_ptr<std::uint8_t[]> block;
    std::uint64_t blockAt = 0;
    std::size_t blockSize = 0;
    // Bytes libmpg123 may still read; past them the file ends for it.
    std::uint64_t allowance = std::numeric_limits<std::uint64_t>::max();
};

mpg123_ssize_t sourceRead(void* handle, void* into, std::size_t count)
{
    auto& source = *static_cast<Source*>(handle);
    auto* out = static_cast<std::uint8_t*>(into);
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, source.allowance));
    std::size_t done = 0;
    while (done < count) {
        const auto at = static_cast<std::uint64_t>(source.position);
        if (at < source.blockAt || at >= source.blockAt + source.blockSize) {
            if (count - done >= Source::kBlock) { // a frame body larger than the buffer
                const std::size_t got = source.file.readAt(at, {out + done, count - done});
                source.position += static_cast<off_t>(got);
                done += got;
                break;
            }
            source.blockAt = at;
            source.blockSize = source.file.readAt(at, {source.block.get(), Source::kBlock});
            if (source.blockSize == 0)
                break;
        }
        const std::size_t offset = static_cast<std::size_t>(at - source.blockAt);
        const std::size_t n = std::min(count - done, source.blockSize - offset);
        std::memcpy(out + done, source.block.get() + offset, n);
        source.position += static_cast<off_t>(n);
        done += n;
    }
    source.allowance -= std::min<std::uint64_t>(done, source.allowance);
    return static_cast<mpg123_ssize_t>(done);
}

off_t sourceSeek(void* handle, off_t offset, int whence)
{
    auto& source = *static_cast<Source*>(handle);
    off_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = source.position;
        break;
    case SEEK_END:
        base = static_cast<off_t>(source.file.currentSize());
        break;
    default:
        return -1;
    }
    if (offset > std::numeric_limits<off_t>::max() - base || base + offset < 0)
        return -1;
    source.position = base + offset;
    return source.position;
}

using Handle = std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)>;

// One stream of the file through a handle of its own. QUIET: libmpg123 would tell stderr about
// every broken file. GAPLESS: the encoder delay and padding of the LAME tag come off the length.
// SKIP_ID3V2: tags are skipped unread. The resync limit is the MP3 reader's.
class Stream
{
public:
    explicit Stream(const SoundFile& file) : m_source(file), m_handle(makeHandle()) {}
    ~Stream()
    {
        if (m_handle)
            mpg123_close(m_handle.get());
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    mpg123_handle* get() const { return m_handle.get(); }

    // Opens at the start of the file and parses up to the first frame, which libmpg123 only
    // accepts when a valid frame header follows it.
    bool open(bool ignoreInfoFrame)
    {
        if (!m_handle)
            return false;
        mpg123_param(m_handle.get(), ignoreInfoFrame ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS,
                     MPG123_IGNORE_INFOFRAME, 0);
        m_source.position = 0;
        m_source.allowance = kOpenReadLimit;
        if (mpg123_open_handle(m_handle.get(), &m_source) != MPG123_OK)
            return false;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        const bool opened =
            mpg123_getformat(m_handle.get(), &rate, &channels, &encoding) == MPG123_OK;
        m_source.allowance = std::numeric_limits<std::uint64_t>::max();
        return opened;
    }

private:
    static Handle makeHandle()
    {
        // Needed by libmpg123 before 1.27, harmless after.
        static const bool initialised = mpg123_init() == MPG123_OK;
        int error = MPG123_OK;
        Handle handle(initialised ? mpg123_new(nullptr, &error) : nullptr, &mpg123_delete);
        if (!handle)
            return handle;
        mpg123_param(handle.get(), MPG123_ADD_FLAGS,
                     MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0);
        mpg123_param(handle.get(), MPG123_RESYNC_LIMIT, mp3::kResyncLimit, 0);
        if (mpg123_replace_reader_handle(handle.get(), sourceRead, sourceSeek, nullptr) !=
            MPG123_OK)
            handle.reset();
        return handle;
    }

    Source m_source;
    Handle m_handle;
};

} // namespace

std::optional<Scan> scanFrames(const SoundFile& file)
{
    Stream stream(file);
    if (!stream.open(true))
        return std::nullopt;
    const off_t at = mpg123_framepos(stream.get());
    if (at < 0 || mpg123_scan(stream.get()) != MPG123_OK)
        return std::nullopt;
    return Scan{std::uint64_t(at),
                mp3::FrameCount{mpg123_framelength(stream.get()), mpg123_length(stream.get())}};
}

std::optional<mp3::FrameCount> infoFrameLength(const SoundFile& file)
{
    Stream stream(file);
    if (!stream.open(false))
        return std::nullopt;
    const mp3::FrameCount read{mpg123_framelength(stream.get()), mpg123_length(stream.get())};
    // Without an info frame it takes, libmpg123 guesses the frames from the file's size.
    Stream guess(file);
    if (!guess.open(true) || mpg123_framelength(guess.get()) == read.frames)
        return std::nullopt;
    return read;
}

std::optional<std::int64_t> decodedSamples(const SoundFile& file)
{
    Stream stream(file);
    if (!stream.open(false))
        return std::nullopt;
    std::int64_t samples = 0;
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(stream.get(), &frame, &audio, &bytes);
        if (result == MPG123_DONE)
            return samples;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            return std::nullopt;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(stream.get(), &rate, &channels, &encoding) != MPG123_OK)
            return std::nullopt;
        samples += std::int64_t(bytes) / (channels * mpg123_encsize(encoding));
    }
}

} // namespace klw::media::mpg123ref
