#include "SoundProbe.h"

#include "AdtsReader.h"
#include "BlockReader.h"
#include "MeasureControl.h"
#include "MidiReader.h"
#include "Mp3Reader.h"
#include "Mp3Tags.h"
#include "Mp4Reader.h"
#include "SndfileReader.h"
#include "SoundFile.h"
#include "WaveReader.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include <fcntl.h>

namespace klw::media {
namespace {

// Enough for every magic number; read once and shown to every reader.
constexpr std::size_t kHeadSize = 64 * 1024;
// Of a file larger than the head, its first read takes only as much as the readers look at
// first: the magic numbers, a WAVE file's chunk headers, an MP3's first frames behind a tag
// without a picture. Copying 64 KiB from the page cache costs about 4 us, 16 KiB 1.9 us, a
// call of its own 1.5 us; what lies beyond is read where a reader asks for it.
constexpr std::size_t kLargeFileHead = 16 * 1024;
// The last page: where the MP3 reader looks for ID3v1 and APEv2 tags right after the head.
constexpr std::size_t kTailSize = 4096;
static_assert(kTailSize <= kHeadSize, "a file larger than the head holds a whole tail");

// What a folder of sound files also holds, by its magic number. None of it has a reader here,
// and none of it need go through the MP3 reader's search for a first frame.
struct Signature
{
    std::size_t at;
    std::string_view magic;
    Reason reason;
};
constexpr std::array<Signature, 6> kOtherContent{{
    {0, "\177ELF", Reason::Executable},
    {0, "PK\x03\x04", Reason::ZipArchive},
    {0, "PK\x05\x06", Reason::ZipArchive},
    {0, "\x89PNG\r\n\x1A\n", Reason::PngPicture},
    {0, "\xFF\xD8\xFF", Reason::JpegPicture},
    {0, "%PDF-", Reason::PdfDocument},
}};

std::optional<Reason> otherContent(std::span<const std::uint8_t> head)
{
    for (const Signature& s : kOtherContent) {
        if (hasMagic(head, s.at, s.magic))
            return s.reason;
    }
    return std::nullopt;
}

// The answers of the readers tried on a file, in turn: the first length wins; without one, the
// first reader's reason stands, since the reader the content chose first knows best why.
class Answers
{
public:
    // Whether the answer is a length, so that no other reader need be tried.
    bool take(const ReadResult& answer)
    {
        if (!m_first || answer.seconds)
            m_first = answer;
        return answer.seconds.has_value();
    }
    bool any() const { return m_first.has_value(); }
    ReadResult result() const { return m_first.value_or(ReadResult::none(Reason::NoLength)); }

private:
    std::optional<ReadResult> m_first;
};

// Where the content after the ID3v2 tags that head starts with begins (a tag editor may have
// put a second tag before the first), and whether head holds its first bytes.
struct BehindTags
{
    std::uint64_t at = 0;
    bool inHead = false;
};

BehindTags behindTags(std::span<const std::uint8_t> head)
{
    std::uint64_t at = 0;
    while (at < head.size()) {
        const std::optional<std::uint64_t> tag = mp3::id3v2Size(head.subspan(std::size_t(at)));
        if (!tag)
            return {at, true};
        at += *tag;
    }
    return {at, false};
}

// The readers whose magic number sits at the start, in the order they are asked. MPEG audio
// comes last: its frame header and its ID3v2 tag are the least particular.
const WaveReader wave;
const MidiReader midi;
const SndfileReader sndfile;
const Mp4Reader mp4;
const AdtsReader adts;
const Mp3Reader mp3;
const std::array<const FormatReader*, 6> kReaders{&wave, &midi, &sndfile, &mp4, &adts, &mp3};

// Content behind an ID3v2 tag that a tagger meant for MP3 files put before it (FLAC, Ogg, AIFF,
// WAVE): the reader that recognises the content is shown the file from the content on. The
// MP3 reader is not asked here; the tag is its own.
void tryBehindTags(SoundFile& file, std::uint64_t at, std::span<const std::uint8_t> content,
                   Answers& answers)
{
    for (const FormatReader* reader : kReaders) {
        if (reader == &mp3 || !reader->recognises(content))
            continue;
        file.startAt(at);
        const ReadResult answer = reader->length(file);
        file.startAt(0);
        if (answers.take(answer))
            return;
    }
}

// Tags behind tags each larger than the head are read one head at a time; real files have one
// tag, a careless tagger leaves two.
constexpr int kMaxTagHeads = 4;

// A file that starts with an ID3v2 tag. Content whose start the head holds is looked at before
// the MP3 reader searches for frames, at no cost; content behind a larger tag only where the
// MP3 reader found none, so that an MP3 with a large picture costs no read more than before.
ReadResult measureTagged(SoundFile& file, std::span<const std::uint8_t> head)
{
    Answers answers;
    BehindTags behind = behindTags(head);
    if (behind.inHead) {
        tryBehindTags(file, behind.at, head.subspan(std::size_t(behind.at)), answers);
        if (!answers.any())
            answers.take(mp3.length(file));
        return answers.result();
    }
    if (answers.take(mp3.length(file)))
        return answers.result();
    std::vector<std::uint8_t> content;
    for (int i = 0; i < kMaxTagHeads && behind.at < file.size(); ++i) {
        content.resize(std::size_t(std::min<std::uint64_t>(kHeadSize, file.size() - behind.at)));
        content.resize(file.readAt(behind.at, content));
        const BehindTags more = behindTags(content);
        behind.at += more.at;
        if (more.inHead) {
            tryBehindTags(file, behind.at, std::span(content).subspan(std::size_t(more.at)),
                          answers);
            break;
        }
    }
    return answers.result();
}

// Each worker reads its files' heads into one buffer, never cleared: only what was read is
// looked at.
std::uint8_t* headBuffer()
{
    thread_local const std::unique_ptr<std::uint8_t[]> buffer =
        std::make_unique_for_overwrite<std::uint8_t[]>(kHeadSize);
    return buffer.get();
}

// The order: the readers whose magic number sits at the start, then the contents that have no
// reader, then a MIDI header after a short lead-in, and last MPEG audio after junk that no
// magic number describes, which the MP3 reader must confirm. A reader that finds no length
// leaves the file to the next one that recognises it (a MIDI header in the lead-in may be junk
// before an MPEG stream); where the first finds a length, the others cost nothing.
ReadResult measure(SoundFile& file)
{
    std::uint8_t* const buffer = headBuffer();
    const std::size_t whole = std::size_t(std::min<std::uint64_t>(kHeadSize, file.size()));
    const std::size_t first = file.size() > kHeadSize ? kLargeFileHead : whole;
    // Asked for where the head's read has to wait, the tail of a file that is not in the page
    // cache is read by the medium together with the head, not one wait after the other.
    if (file.size() > kHeadSize)
        file.willReadOnWait(file.size() - kTailSize, kTailSize);
    std::span<const std::uint8_t> head(buffer, file.readAt(0, {buffer, first}));
    // Tags that go on past the first read are followed as far as the whole head reaches, so
    // that the content behind them is looked at first where the whole head holds its start.
    if (head.size() == first && first < whole && mp3::id3v2Size(head)) {
        const BehindTags behind = behindTags(head);
        if (!behind.inHead && behind.at < whole)
            head = {buffer, first + file.readAt(first, {buffer + first, whole - first})};
    }
    file.setHead(head);
    if (head.empty())
        return ReadResult::none(Reason::EmptyFile);
    if (mp3::id3v2Size(head))
        return measureTagged(file, head);
    Answers answers;
    for (const FormatReader* reader : kReaders) {
        if (reader->recognises(head) && answers.take(reader->length(file)))
            return answers.result();
    }
    if (answers.any())
        return answers.result();
    if (const std::optional<Reason> reason = otherContent(head))
        return ReadResult::none(*reason);
    if (midiHeaderAt(head) && answers.take(midi.length(file)))
        return answers.result();
    answers.take(mp3.length(file));
    return answers.result();
}

} // namespace

void prepareMeasuring() noexcept
{
    try {
        // Written once, so that its pages are faulted in here rather than by the first read.
        std::memset(headBuffer(), 0, kHeadSize);
        mp3::BlockReader::prepareBuffer();
    } catch (const std::bad_alloc&) {
        // The first file asks for them again, and fails as it would have without this.
    }
}

Measurement measureFile(const std::string& path, const MeasureControl& control)
{
    return measureFile(AT_FDCWD, path, control);
}

Measurement measureFile(int folder, const std::string& path, const MeasureControl& control)
{
    Reason why = Reason::Unknown;
    int error = 0;
    std::optional<SoundFile> file = SoundFile::openAt(folder, path, &why, &error);
    if (!file)
        return Measurement{-1, why, false, error};
    file->setControl(&control);
    const ReadResult result = measure(*file);
    if (control.cancelled())
        return Measurement{-1, Reason::Cancelled, false};
    if (file->readError() != 0)
        return Measurement{-1, Reason::ReadFailed, false, file->readError()};
    if (!result.seconds || !std::isfinite(*result.seconds) || *result.seconds <= 0)
        return Measurement{-1, result.reason == Reason::Unknown ? Reason::NoLength : result.reason,
                           false, result.detail};
    return Measurement{*result.seconds, Reason::Unknown, result.estimated};
}

double measureFile(const std::string& path)
{
    const MeasureControl unlimited;
    return measureFile(path, unlimited).seconds;
}

} // namespace klw::media
