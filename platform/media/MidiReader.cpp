#include "MidiReader.h"

#include "ByteOrder.h"
#include "SoundFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace klw::media {
namespace {

// Standard MIDI Files 1.0 (MIDI Manufacturers Association); every number is big-endian.
//
//   file          a header chunk, then track chunks; chunks of any other type are skipped
//   chunk         <type: 4 ASCII bytes> <length: u32> <length bytes>
//   "MThd" chunk  <format: u16> <tracks: u16> <division: u16>; a longer header's rest is skipped
//   "MTrk" chunk  events, each <delta-time: vlq> <message>; the delta counts ticks since the
//                 event before
//   message       channel: <status 0x80..0xEF> and 2 data bytes (status 0xC0..0xDF: 1 byte); a
//                   data byte (< 0x80) where the status belongs repeats the last channel status
//                   ("running status")
//                 sysex:   <0xF0 or 0xF7> <length: vlq> <length bytes>
//                 meta:    <0xFF> <type: u8> <length: vlq> <length bytes>
//   vlq           7 bits a byte, most significant first, bit 7 set on all but the last byte; at
//                 most 4 bytes
constexpr std::array<std::uint8_t, 4> kHeaderType{'M', 'T', 'h', 'd'};
constexpr std::array<std::uint8_t, 4> kTrackType{'M', 'T', 'r', 'k'};
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::uint32_t kMinHeaderLength = 6;
constexpr std::size_t kMaxVlqBytes = 4;

constexpr std::uint8_t kStatusBit = 0x80;
constexpr std::uint8_t kOneDataByteMask = 0xE0; // 0xC0 program change, 0xD0 channel pressure
constexpr std::uint8_t kOneDataByteStatus = 0xC0;
constexpr std::uint8_t kSysex = 0xF0;
constexpr std::uint8_t kSysexEscape = 0xF7;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::uint8_t kMetaTempo = 0x51; // <microseconds per quarter note: u24>
constexpr std::size_t kTempoLength = 3;

// format: 0 one track, 1 tracks played together, 2 independent single-track sequences
constexpr std::uint16_t kFormatSequences = 2;

// division: bit 15 clear: ticks per quarter note;
//           bit 15 set: high byte minus the SMPTE frames per second (-24, -25, -29 for 30
//           drop-frame, -30), low byte ticks per frame
constexpr std::uint16_t kDivisionSmpte = 0x8000;
constexpr std::uint32_t kDefaultTempo = 500000; // 120 quarter notes a minute until a tempo event

// RIFF RMID form; RIFF numbers are little-endian.
//   "RIFF" <size: u32> "RMID", then chunks <id: 4 bytes> <size: u32> <size bytes> [a pad byte
//   when size is odd]; the "data" chunk holds a Standard MIDI File
constexpr std::array<std::uint8_t, 4> kRiffId{'R', 'I', 'F', 'F'};
constexpr std::array<std::uint8_t, 4> kRmidForm{'R', 'M', 'I', 'D'};
constexpr std::array<std::uint8_t, 4> kRmidDataId{'d', 'a', 't', 'a'};
constexpr std::size_t kRiffHeaderSize = 12;
constexpr std::size_t kRiffFormOffset = 8;

using Bytes = std::span<const std::uint8_t>;

bool hasAt(Bytes bytes, std::size_t offset, const std::array<std::uint8_t, 4>& id)
{
    return bytes.size() >= offset + id.size() &&
           std::equal(id.begin(), id.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Reads forward through one chunk; every read fails rather than run past its end.
class ChunkReader
{
public:
    explicit ChunkReader(Bytes bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos == m_bytes.size(); }

    std::optional<std::uint8_t> peek() const
    {
        if (atEnd())
            return std::nullopt;
        return m_bytes[m_pos];
    }

    std::optional<std::uint8_t> byte()
    {
        const auto value = peek();
        if (value)
            ++m_pos;
        return value;
    }

    std::optional<std::uint32_t> vlq()
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < kMaxVlqBytes; ++i) {
            const auto next = byte();
            if (!next)
                return std::nullopt;
            value = (value << 7) | (*next & 0x7F);
            if (!(*next & 0x80))
                return value;
        }
        return std::nullopt;
    }

    std::optional<Bytes> take(std::uint64_t count)
    {
        if (count > m_bytes.size() - m_pos)
            return std::nullopt;
        const auto taken = m_bytes.subspan(m_pos, static_cast<std::size_t>(count));
        m_pos += taken.size();
        return taken;
    }

private:
    Bytes m_bytes;
    std::size_t m_pos = 0;
};

struct Division
{
    std::uint32_t ticksPerQuarter = 0; // metrical time; 0 for SMPTE time
    // SMPTE time: a frame lasts frameNumerator / frameDenominator seconds
    std::uint32_t frameNumerator = 1;
    std::uint32_t frameDenominator = 1;
    std::uint32_t ticksPerFrame = 0;
};

std::optional<Division> decodeDivision(std::uint16_t raw)
{
    if (!(raw & kDivisionSmpte)) {
        if (raw == 0)
            return std::nullopt;
        return Division{raw, 1, 1, 0};
    }
    const int framesPerSecond = -static_cast<std::int8_t>(raw >> 8);
    const std::uint32_t ticksPerFrame = raw & 0xFF;
    if (ticksPerFrame == 0)
        return std::nullopt;
    switch (framesPerSecond) {
    case 24:
    case 25:
    case 30:
        return Division{0, 1, static_cast<std::uint32_t>(framesPerSecond), ticksPerFrame};
    case 29:
        // Drop-frame time code only skips frame numbers; the frames run at the NTSC rate.
        return Division{0, 1001, 30000, ticksPerFrame};
    default:
        return std::nullopt;
    }
}

// Reads one track's events in order. The track ends at end-of-track, at the end of the chunk or
// at the first event that is cut short or malformed; what came before still counts, as players
// play it.
class TrackReader
{
public:
    explicit TrackReader(Bytes chunk) : m_in(chunk) {}

    // The tick of the last complete event read, the track's end once next() has said false.
    std::uint64_t tick() const { return m_tick; }
    // Set when the last event read was a tempo change.
    std::optional<std::uint32_t> tempo() const { return m_tempo; }

    bool next()
    {
        m_tempo.reset();
        if (m_ended || m_in.atEnd())
            return false;
        m_ended = true; // until the event proves complete
        const auto delta = m_in.vlq();
        const auto lead = delta ? m_in.peek() : std::nullopt;
        if (!lead)
            return false;
        std::uint8_t status = *lead;
        if (status & kStatusBit)
            m_in.byte();
        else if (m_runningStatus != 0)
            status = m_runningStatus;
        else
            return false;

        bool endOfTrack = false;
        if (status < kSysex) {
            const std::size_t dataBytes = (status & kOneDataByteMask) == kOneDataByteStatus ? 1 : 2;
            if (!m_in.take(dataBytes))
                return false;
            m_runningStatus = status;
        } else if (status == kSysex || status == kSysexEscape) {
            const auto length = m_in.vlq();
            if (!length || !m_in.take(*length))
                return false;
        } else if (status == kMeta) {
            const auto type = m_in.byte();
            const auto length = type ? m_in.vlq() : std::nullopt;
            const auto body = length ? m_in.take(*length) : std::nullopt;
            if (!body)
                return false;
            endOfTrack = *type == kMetaEndOfTrack;
            if (*type == kMetaTempo && body->size() >= kTempoLength)
                m_tempo = be24(body->data());
        } else {
            return false; // system common and real-time messages have no place in a file
        }
        m_tick += *delta;
        m_ended = endOfTrack;
        return true;
    }

    bool nextTempo()
    {
        while (next()) {
            if (m_tempo)
                return true;
        }
        return false;
    }

private:
    ChunkReader m_in;
    std::uint64_t m_tick = 0;
    std::optional<std::uint32_t> m_tempo;
    // Sysex and meta events leave the running status alone. They cancel it by the file format,
    // so no conforming file relies on it after them, but files from writers that do still play.
    std::uint8_t m_runningStatus = 0;
    bool m_ended = false;
};

// The playing time of tracks played together: up to the end of the longest, with the tempo
// changes of all of them. Each track is read once.
long double playingTime(std::span<const Bytes> tracks, const Division& division)
{
    std::uint64_t end = 0;
    if (division.ticksPerQuarter == 0) {
        for (const Bytes& track : tracks) {
            TrackReader reader(track);
            while (reader.next()) {
            }
            end = std::max(end, reader.tick());
        }
        return static_cast<long double>(end) * division.frameNumerator /
               (static_cast<long double>(division.frameDenominator) * division.ticksPerFrame);
    }

    // The tempo changes are merged from the tracks as they are read, never collected: a file
    // made of tempo events would otherwise take several times its size. Each track is in tick
    // order, so the heap holds one pending change per track; of several changes at one tick the
    // last in the file wins, so earlier tracks go first. A track leaves the heap at its end,
    // which is then known. No change lies past the end of the longest track, since it is an
    // event of its own track, and one right at the end adds nothing.
    std::vector<TrackReader> pending;
    pending.reserve(tracks.size());
    for (const Bytes& track : tracks) {
        TrackReader reader(track);
        if (reader.nextTempo())
            pending.push_back(reader);
        else
            end = std::max(end, reader.tick());
    }
    std::vector<std::size_t> heap(pending.size());
    for (std::size_t i = 0; i < heap.size(); ++i)
        heap[i] = i;
    const auto later = [&pending](std::size_t a, std::size_t b) {
        return pending[a].tick() != pending[b].tick() ? pending[a].tick() > pending[b].tick()
                                                      : a > b;
    };
    std::make_heap(heap.begin(), heap.end(), later);

    // Ticks times microseconds per quarter note, divided once at the end: the 64-bit mantissa
    // of long double holds these whole numbers exactly up to 2^64, far beyond any real file, so
    // the only rounding is that last division.
    long double tickMicros = 0;
    std::uint64_t from = 0;
    std::uint32_t tempo = kDefaultTempo;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        TrackReader& change = pending[heap.back()];
        tickMicros += static_cast<long double>(change.tick() - from) * tempo;
        from = change.tick();
        tempo = *change.tempo();
        if (change.nextTempo()) {
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            end = std::max(end, change.tick());
            heap.pop_back();
        }
    }
    tickMicros += static_cast<long double>(end - from) * tempo;
    return tickMicros / (static_cast<long double>(division.ticksPerQuarter) * 1e6L);
}

ReadResult smfLength(Bytes bytes)
{
    if (bytes.size() < kChunkHeaderSize + kMinHeaderLength || !hasAt(bytes, 0, kHeaderType))
        return ReadResult::none(Reason::NoMidiHeader);
    const std::uint32_t headerLength = be32(bytes.data() + 4);
    if (headerLength < kMinHeaderLength)
        return ReadResult::none(Reason::MidiHeaderTooShort);
    const std::uint32_t format = be16(bytes.data() + 8);
    const std::uint32_t declaredTracks = be16(bytes.data() + 10);
    const auto division = decodeDivision(be16(bytes.data() + 12));
    if (format > kFormatSequences)
        return ReadResult::none(Reason::UnknownMidiFormat, int(format));
    if (!division)
        return ReadResult::none(Reason::InvalidMidiDivision);

    std::vector<Bytes> tracks;
    std::uint64_t pos = kChunkHeaderSize + std::uint64_t{headerLength};
    // Room for the tracks at once, but no more than the bytes can hold.
    if (pos < bytes.size())
        tracks.reserve(std::min<std::size_t>(declaredTracks,
                                             std::size_t(bytes.size() - pos) / kChunkHeaderSize));
    while (tracks.size() < declaredTracks && pos <= bytes.size() &&
           bytes.size() - pos >= kChunkHeaderSize) {
        const Bytes chunk = bytes.subspan(static_cast<std::size_t>(pos));
        const std::uint64_t length = be32(chunk.data() + 4);
        // A chunk that runs past the end of the file keeps what is there.
        const Bytes data =
            chunk.subspan(kChunkHeaderSize, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                length, chunk.size() - kChunkHeaderSize)));
        if (hasAt(chunk, 0, kTrackType))
            tracks.push_back(data);
        pos += kChunkHeaderSize + length;
    }
    if (tracks.empty())
        return ReadResult::none(Reason::NoMidiTrack);

    long double seconds = 0;
    if (format == kFormatSequences) {
        for (const Bytes& track : tracks)
            seconds += playingTime({&track, 1}, *division);
    } else {
        seconds = playingTime(tracks, *division);
    }
    const double result = static_cast<double>(seconds);
    if (!(result > 0) || !std::isfinite(result))
        return ReadResult::none(Reason::MidiWithoutPlayingTime);
    return ReadResult::of(result);
}

bool isRmid(Bytes bytes)
{
    return hasAt(bytes, 0, kRiffId) && hasAt(bytes, kRiffFormOffset, kRmidForm);
}

ReadResult rmidLength(Bytes bytes)
{
    // The RIFF size is not trusted: the chunks are walked up to the end of the file.
    std::uint64_t pos = kRiffHeaderSize;
    while (pos <= bytes.size() && bytes.size() - pos >= kChunkHeaderSize) {
        const Bytes chunk = bytes.subspan(static_cast<std::size_t>(pos));
        const std::uint64_t size = le32(chunk.data() + 4);
        if (hasAt(chunk, 0, kRmidDataId))
            return smfLength(
                chunk.subspan(kChunkHeaderSize, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                    size, chunk.size() - kChunkHeaderSize))));
        pos += kChunkHeaderSize + size + (size & 1);
    }
    return ReadResult::none(Reason::RmidWithoutMidiData);
}

} // namespace

ReadResult midiLength(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kMidiMaxFileSize)
        return ReadResult::none(Reason::MidiTooLarge);
    if (isRmid(bytes))
        return rmidLength(bytes);
    // A RIFF file is MIDI in its RMID form only; in any other its bytes are not a lead-in.
    if (hasAt(bytes, 0, kRiffId))
        return ReadResult::none(Reason::RiffNotRmid);
    const std::optional<std::size_t> at = midiHeaderAt(bytes);
    return smfLength(bytes.subspan(at.value_or(0)));
}

std::optional<std::size_t> midiHeaderAt(std::span<const std::uint8_t> head)
{
    const Bytes leadIn = head.first(std::min(head.size(), kMidiMaxLeadIn + kHeaderType.size()));
    const auto found =
        std::search(leadIn.begin(), leadIn.end(), kHeaderType.begin(), kHeaderType.end());
    if (found == leadIn.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - leadIn.begin());
}

bool MidiReader::recognises(std::span<const std::uint8_t> head) const
{
    return hasAt(head, 0, kHeaderType) || isRmid(head);
}

ReadResult MidiReader::length(SoundFile& file) const
{
    if (file.size() > kMidiMaxFileSize)
        return ReadResult::none(Reason::MidiTooLarge);
    // Most MIDI files fit in the head the probe read.
    if (file.head().size() == file.size())
        return midiLength(file.head());
    const std::size_t size = static_cast<std::size_t>(file.size());
    const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    return midiLength({bytes.get(), file.readAt(0, {bytes.get(), size})});
}

} // namespace klw::media
