/*
 * Builds Standard MIDI Files and RMID wrappers byte by byte in memory and checks that midiLength
 * reports each one's playing time in seconds, or no length at all. The helpers nest: ev puts a
 * variable-length delta before a message, track and chunk add a type and a big-endian size, header
 * and smf put an MThd chunk in front, and rmid and riffChunk wrap the result in a RIFF form. Each
 * data-driven slot passes its row's bytes through measure into midiLength. The result is printed
 * by lengthText, so rows compare as exact strings. The last slots also cover huge tick totals,
 * long tempo maps, recognition of the first bytes, and reading a real file through SoundFile and
 * MidiReader.
 */
#include "MidiReader.h"
#include "SoundFile.h"
#include "TestBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <random>

using namespace klw::media;

namespace {

// Placed in a seconds column, this value means the reader must return no length.
// lengthText(double) prints it as "none", which never matches a missing result whose reason is
// Reason::Unknown.
constexpr double kNoLength = -1;

// Writes the low `bytes` bytes of value, most significant first, and drops any higher bytes;
// bigEndian(0x07A120, 3) gives 07 A1 20.
QByteArray bigEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.append(static_cast<char>(value >> shift));
    return out;
}

// Seven bits per byte, high groups first, with bit 7 set on every byte but the last. It is built
// from the low end: 200 gives 0x48, value becomes 1, and 0x81 is prepended, so the result is 81
// 48. Zero gives the single byte 00.
QByteArray vlq(quint32 value)
{
    QByteArray out(1, static_cast<char>(value & 0x7F));
    while (value >>= 7)
        out.prepend(static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

// No status byte is added, so a message that starts with a data byte exercises running status.
QByteArray ev(quint32 delta, const QByteArray& message)
{
    return vlq(delta) + message;
}

// Channel 0, key 0x3C, velocity 0x64; noteOff below uses the same key.
QByteArray noteOn(quint32 delta)
{
    return ev(delta, bytes({0x90, 0x3C, 0x64}));
}

QByteArray noteOff(quint32 delta)
{
    return ev(delta, bytes({0x80, 0x3C, 0x40}));
}

// A Set Tempo meta event with a three-byte length, so a value above 0xFFFFFF loses its top byte.
QByteArray tempo(quint32 delta, quint32 microsPerQuarter)
{
    return ev(delta, bytes({0xFF, 0x51, 0x03}) + bigEndian(microsPerQuarter, 3));
}

QByteArray endOfTrack(quint32 delta)
{
    return ev(delta, bytes({0xFF, 0x2F, 0x00}));
}

// Takes exactly four characters of type. Unlike riffChunk, it never adds a pad byte after an
// odd-sized body.
QByteArray chunk(const char* type, const QByteArray& body)
{
    return QByteArray(type, 4) + bigEndian(quint32(body.size()), 4) + body;
}

QByteArray track(const QByteArray& events)
{
    return chunk("MTrk", events);
}

// A track chunk whose length runs far past the end of the file.
QByteArray openTrack(const QByteArray& events)
{
    // The declared length of 0xFFFFFFFF is far larger than any test file, so the reader has to
    // stop at the end of the data.
    return QByteArray("MTrk") + bigEndian(0xFFFFFFFF, 4) + events;
}

// The body is format, track count and division, each 16 bits. A length above 6 pads the body with
// zeros. A length below 6 only changes the declared size and leaves all six bytes, so callers cut
// the rest off themselves.
QByteArray header(int format, int tracks, int division, quint32 length = 6)
{
    QByteArray body = bigEndian(quint32(format), 2) + bigEndian(quint32(tracks), 2) +
                      bigEndian(quint32(division), 2);
    body.resize(qMax<qsizetype>(body.size(), length), '\0');
    return QByteArray("MThd") + bigEndian(length, 4) + body;
}

// The header's track count is the number of list entries, and each entry is wrapped in its own
// MTrk chunk.
QByteArray smf(int format, int division, const QList<QByteArray>& tracks)
{
    QByteArray file = header(format, int(tracks.size()), division);
    for (const QByteArray& t : tracks)
        file += track(t);
    return file;
}

// 480 ticks per quarter at the default 500000 µs: 1920 ticks are 2 s.
QByteArray twoSeconds()
{
    return smf(0, 480, {noteOn(0) + noteOff(1920) + endOfTrack(0)});
}

// The size written by le32 counts the form type "RMID" and every chunk after it.
QByteArray rmid(const QList<QByteArray>& chunks)
{
    QByteArray form = "RMID";
    for (const QByteArray& c : chunks)
        form += c;
    return QByteArray("RIFF") + le32(quint32(form.size())) + form;
}

// An odd-sized body gets a zero pad byte that its size does not count, so the next chunk starts at
// an even offset; three data bytes take 8 + 3 + 1 = 12 bytes.
QByteArray riffChunk(const char* id, const QByteArray& data)
{
    QByteArray c = QByteArray(id, 4) + le32(quint32(data.size())) + data;
    if (data.size() % 2)
        c.append('\0');
    return c;
}

// A format 1 file with everything the reader must walk: tempo changes in two tracks, running
// status, sysex, text, program changes. 480 ticks per quarter; the conductor track sets 0.4 s a
// quarter at 0, 0.25 s at 960, 0.6 s at 1920 and ends at 2400; the piano track slows down to
// 0.9 s at 2160 and ends at 3120; the bass track ends at 1320.
//   2 quarters × 0.4 s + 2 × 0.25 s + 0.5 × 0.6 s + 2 × 0.9 s = 3.4 s
// The only tempo change after the first track is a slow-down, so that cutting the file short
// can only shorten it (dropping a later track's speed-up may rightly lengthen the rest).
QByteArray richFile()
{
    // Ticks: a text meta at 0, tempos at 0, 960 and 1920, and end-of-track 480 later at 2400.
    const QByteArray conductor = ev(0, bytes({0xFF, 0x03, 0x04, 'T', 'e', 's', 't'})) +
                                 tempo(0, 400000) + tempo(960, 250000) + tempo(960, 600000) +
                                 endOfTrack(480);
    // Running totals: note on at 0, running-status note off at 240, sysex at 240, note on at 720,
    // tempo at 2160, note off and controller at 2400, running-status controller at 2880, and the
    // end at 3120.
    const QByteArray piano = ev(0, bytes({0xC0, 0x01})) + noteOn(0) + ev(240, bytes({0x3C, 0x00})) +
                             ev(0, bytes({0xF0, 0x03, 0x7E, 0x09, 0xF7})) +
                             ev(480, bytes({0x90, 0x3E, 0x64})) + tempo(1440, 900000) +
                             ev(240, bytes({0x80, 0x3E, 0x00})) + ev(0, bytes({0xB0, 0x07, 0x64})) +
                             ev(480, bytes({0x0A, 0x40})) + endOfTrack(240);
    // Sysex and note on at 0, running-status note off at 1200, pitch bend and the end at 1320.
    const QByteArray bass = ev(0, bytes({0xF0, 0x05, 0x43, 0x10, 0x4C, 0x00, 0xF7})) +
                            ev(0, bytes({0x91, 0x24, 0x64})) + ev(1200, bytes({0x24, 0x00})) +
                            ev(120, bytes({0xE1, 0x00, 0x40})) + endOfTrack(0);
    return smf(1, 480, {conductor, piano, bass});
}

ReadResult measure(const QByteArray& bytes)
{
    // Passes a view of the array's own storage, which lives as long as the caller's reference.
    return midiLength(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size())));
}

// Seconds with every digit, or "none", so that rows compare exactly and read clearly.
QString lengthText(const ReadResult& result)
{
    // Seventeen significant digits keep values that differ only in the last bit unequal, and
    // QCOMPARE shows both. A missing length without a reason gets its own text, so a row expecting
    // "none" also demands that a reason be given.
    if (!result.seconds)
        return result.reason == Reason::Unknown ? QStringLiteral("none without reason")
                                                : QStringLiteral("none");
    return QString::number(*result.seconds, 'g', 17);
}

QString lengthText(double expected)
{
    return expected == kNoLength ? QStringLiteral("none") : QString::number(expected, 'g', 17);
}

// Accepts no length, or a positive finite one. Zero, negative, NaN and infinite lengths fail.
bool plausible(const ReadResult& result)
{
    return !result.seconds || (*result.seconds > 0 && std::isfinite(*result.seconds));
}

} // namespace

// Each slot with a _data partner runs once for every row that the partner adds.
class TestMidiReader : public QObject
{
    Q_OBJECT

private slots:
    void headers_data();
    void headers();
    void divisions_data();
    void divisions();
    void tempoMaps_data();
    void tempoMaps();
    void events_data();
    void events();
    void damagedTracks_data();
    void damagedTracks();
    void formatTwo_data();
    void formatTwo();
    void cutAtEveryOffset_data();
    void cutAtEveryOffset();
    void randomInput_data();
    void randomInput();
    void hugeTickCounts_data();
    void hugeTickCounts();
    void manyTempoChanges();
    void recognises_data();
    void recognises();
    void readsFiles_data();
    void readsFiles();
};

void TestMidiReader::headers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("seconds");

    const QByteArray good = twoSeconds();
    const QByteArray twoSecondTrack = track(noteOn(0) + noteOff(1920) + endOfTrack(0));

    QTest::newRow("format 0") << good << 2.0;
    // A declared length of 10 leaves four zero bytes after the division, which must be skipped to
    // reach the track.
    QTest::newRow("longer header, rest skipped")
        << header(0, 1, 480, 10) + twoSecondTrack << 2.0;
    // left(13) keeps "MThd", the size, format, track count and only the high byte of the division,
    // so the track's bytes follow a five-byte header.
    QTest::newRow("header length 5, a track right after it")
        << header(0, 1, 480, 5).left(13) + twoSecondTrack << kNoLength;
    // mid(8) reuses a normal six-byte body, but the declared size is close to 4 GiB, so the track
    // can never be reached.
    QTest::newRow("header length past the file")
        << QByteArray("MThd") + bigEndian(0xFFFFFFF0, 4) + header(0, 1, 480).mid(8) +
               twoSecondTrack
        << kNoLength;
    QTest::newRow("empty") << QByteArray() << kNoLength;
    QTest::newRow("text") << QByteArray("Dies ist keine MIDI-Datei.\n") << kNoLength;
    QTest::newRow("a zero byte before the header") << QByteArray(1, '\0') + good << 2.0;
    // A 128-byte prefix: 1 + 1 + 8 name bytes + 118 zeros.
    QTest::newRow("a MacBinary header before it")
        << QByteArray(1, '\0') + QByteArray(1, 8) + "song.mid" + QByteArray(118, '\0') + good
        << 2.0;
    // The header is still found after 512 bytes of prefix but not after 513, which fixes where the
    // search stops.
    QTest::newRow("512 bytes of junk before it") << QByteArray(512, '\xA5') + good << 2.0;
    QTest::newRow("513 bytes of junk before it") << QByteArray(513, '\xA5') + good << kNoLength;
    QTest::newRow("junk before a header cut short")
        << QByteArray(3, '\0') + good.left(13) << kNoLength;
    QTest::newRow("header cut short") << good.left(13) << kNoLength;
    QTest::newRow("format 3") << header(3, 1, 480) + twoSecondTrack << kNoLength;
    QTest::newRow("division 0") << header(0, 1, 0) + twoSecondTrack << kNoLength;
    QTest::newRow("no tracks declared") << header(1, 0, 480) + twoSecondTrack << kNoLength;
    QTest::newRow("no track chunk") << header(0, 1, 480) << kNoLength;
    // A declared count above the chunks present does not reject the file; the tracks that exist
    // are read.
    QTest::newRow("fewer tracks present than declared")
        << header(1, 5, 480) + twoSecondTrack << 2.0;
    // The extra track would last 9600 ticks, ten seconds, but the declared count of 1 excludes it.
    QTest::newRow("tracks beyond the declared count ignored")
        << header(1, 1, 480) + twoSecondTrack + track(noteOn(0) + endOfTrack(9600)) << 2.0;
    // The unknown chunk is 37 bytes with no pad, and is filled with 0x90 bytes that would look
    // like note-ons if read as events; its size alone must carry the reader past it.
    QTest::newRow("unknown chunk skipped")
        << header(0, 1, 480) + chunk("XFIH", QByteArray(37, '\x90')) + twoSecondTrack << 2.0;
    QTest::newRow("unknown chunk runs past the file")
        << header(0, 1, 480) + QByteArray("XFIH") + bigEndian(0xFFFFFFFF, 4) + twoSecondTrack
        << kNoLength;
    // A track with no duration gives no length, not zero seconds.
    QTest::newRow("only an empty track") << smf(0, 480, {QByteArray()}) << kNoLength;
    QTest::newRow("only end-of-track at tick 0") << smf(0, 480, {endOfTrack(0)}) << kNoLength;
    // The longer track decides the length: 2880 ticks / 480 × 0.5 s = 3 s.
    QTest::newRow("format 0 with two tracks plays them together")
        << smf(0, 480, {noteOn(0) + endOfTrack(1920), noteOn(0) + endOfTrack(2880)}) << 3.0;

    QTest::newRow("RMID") << rmid({riffChunk("data", good)}) << 2.0;
    QTest::newRow("RMID, odd-sized chunk and pad byte before data")
        << rmid({riffChunk("DISP", bytes({1, 2, 3})), riffChunk("data", good)}) << 2.0;
    // Both the RIFF size and the data size are 0xFFFFFFFF, yet the MIDI data inside is still read
    // up to the end of the file.
    QTest::newRow("RMID, data chunk runs past the file")
        << QByteArray("RIFF") + le32(0xFFFFFFFF) + "RMID" + "data" + le32(0xFFFFFFFF) + good << 2.0;
    QTest::newRow("RMID without data chunk") << rmid({riffChunk("LIST", "INFO")}) << kNoLength;
    QTest::newRow("RMID data not a MIDI file")
        << rmid({riffChunk("data", "Dies ist keine MIDI-Datei.")}) << kNoLength;
    // A RIFF form of WAVE is not taken as RMID, even though its data chunk holds a valid MIDI
    // file.
    QTest::newRow("RIFF WAVE with MIDI bytes in it")
        << QByteArray("RIFF") + le32(4 + 8 + quint32(good.size())) + "WAVE" +
               riffChunk("data", good)
        << kNoLength;
}

void TestMidiReader::headers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, seconds);
    QCOMPARE(lengthText(measure(bytes)), lengthText(seconds));
}

// With bit 15 set, the high byte is minus the frames per second and the low byte is ticks per
// frame: 0xE80A is 24 fps × 10, or 240 ticks per second. 0xE301 counts 29 as 30000/1001 fps, so
// 30000 ticks take 1001 s. Rates of 23 or 128 fps, and 0 ticks per frame, give no length.
void TestMidiReader::divisions_data()
{
    QTest::addColumn<int>("division");
    QTest::addColumn<int>("microsPerQuarter"); // 0: no tempo event
    QTest::addColumn<int>("endTick");
    QTest::addColumn<double>("seconds");

    QTest::newRow("480 per quarter") << 480 << 0 << 1920 << 2.0;
    // 288 ticks are 3 quarters at 0.5 s each.
    QTest::newRow("96 per quarter") << 96 << 0 << 288 << 1.5;
    // 0x7FFF is the largest value, because setting bit 15 would switch to SMPTE; four quarters
    // take 2 s.
    QTest::newRow("largest ticks per quarter") << 0x7FFF << 0 << 4 * 0x7FFF << 2.0;
    QTest::newRow("1 per quarter at 1 s") << 1 << 1000000 << 7 << 7.0;
    QTest::newRow("SMPTE 24 x 10") << 0xE80A << 0 << 240 << 1.0;
    QTest::newRow("SMPTE 25 x 40") << 0xE728 << 0 << 3500 << 3.5;
    QTest::newRow("SMPTE 29.97 drop-frame x 1") << 0xE301 << 0 << 30000 << 1001.0;
    QTest::newRow("SMPTE 30 x 80") << 0xE250 << 0 << 2400 << 1.0;
    // 25 × 40 is 1000 ticks per second, so 1000 ticks take 1 s whatever the tempo event says.
    QTest::newRow("SMPTE ignores tempo") << 0xE728 << 250000 << 1000 << 1.0;
    QTest::newRow("SMPTE 23 fps") << 0xE90A << 0 << 240 << kNoLength;
    QTest::newRow("SMPTE 0 ticks per frame") << 0xE700 << 0 << 240 << kNoLength;
    QTest::newRow("SMPTE -128 fps") << 0x8001 << 0 << 240 << kNoLength;
}

void TestMidiReader::divisions()
{
    QFETCH(int, division);
    QFETCH(int, microsPerQuarter);
    QFETCH(int, endTick);
    QFETCH(double, seconds);
    // No tempo event is written when the column is 0, so the default tempo applies.
    const QByteArray events =
        (microsPerQuarter ? tempo(0, quint32(microsPerQuarter)) : QByteArray()) + noteOn(0) +
        endOfTrack(quint32(endTick));
    QCOMPARE(lengthText(measure(smf(0, division, {events}))), lengthText(seconds));
}

void TestMidiReader::tempoMaps_data()
{
    QTest::addColumn<QList<QByteArray>>("tracks");
    QTest::addColumn<double>("seconds");

    // 480 ticks per quarter throughout.
    const QByteArray notesTo1920 = noteOn(0) + noteOff(1920) + endOfTrack(0);

    QTest::newRow("default 120 bpm") << QList<QByteArray>{notesTo1920} << 2.0;
    QTest::newRow("60 bpm from the start")
        << QList<QByteArray>{tempo(0, 1000000) + notesTo1920} << 4.0;
    QTest::newRow("change inside the track") // 2 quarters × 0.5 s + 2 × 1 s
        << QList<QByteArray>{noteOn(0) + tempo(960, 1000000) + noteOff(960) + endOfTrack(0)}
        << 3.0;
    // In format 1, a tempo change in the second track stretches the first track's notes: 960 ticks
    // at 0.5 s a quarter, plus 960 at 1 s a quarter, gives 1 + 2 = 3 s.
    QTest::newRow("tempo in a note track applies to the others")
        << QList<QByteArray>{notesTo1920, noteOn(0) + tempo(960, 1000000) + endOfTrack(0)} << 3.0;
    // 0..480 at 0.5 s, 480..1440 at 1 s, 1440..1920 at 0.25 s
    QTest::newRow("changes of several tracks merged in tick order")
        << QList<QByteArray>{tempo(1440, 250000) + endOfTrack(0),
                             tempo(480, 1000000) + endOfTrack(0), notesTo1920}
        << 2.75;
    QTest::newRow("at one tick the later track wins") // 2 × 0.5 s + 2 × 0.25 s
        << QList<QByteArray>{tempo(960, 1000000) + endOfTrack(0),
                             tempo(960, 250000) + endOfTrack(0), notesTo1920}
        << 1.5;
    // 61 changes at tick 960, cycling through 300000 to 360000 µs. The second track repeats them
    // and ends with 250000, so the result is 1 s + 960 ticks at 0.25 s a quarter = 1.5 s. The
    // order among equal ticks must follow the file even across many entries.
    QByteArray manyAtOneTick = tempo(960, 1000000);
    for (int i = 0; i < 60; ++i)
        manyAtOneTick += tempo(0, quint32(300000 + 10000 * (i % 7)));
    QTest::newRow("of many changes at one tick the last in the file wins")
        << QList<QByteArray>{manyAtOneTick + endOfTrack(0),
                             manyAtOneTick + tempo(0, 250000) + endOfTrack(0), notesTo1920}
        << 1.5;
    QTest::newRow("tempo at the end tick changes nothing")
        << QList<QByteArray>{noteOn(0) + tempo(1920, 1000000) + endOfTrack(0)} << 2.0;
    // The tempo and note after the first track's end-of-track must not be read.
    QTest::newRow("tempo after end-of-track ignored")
        << QList<QByteArray>{notesTo1920 + tempo(0, 1000000) + noteOn(960), notesTo1920} << 2.0;
    // The length is the latest end of any track, including a track without notes: 3840 ticks are 8
    // quarters, or 4 s.
    QTest::newRow("conductor track ending after the notes counts")
        << QList<QByteArray>{tempo(0, 500000) + endOfTrack(3840), notesTo1920} << 4.0;
    QTest::newRow("tempo with two data bytes ignored")
        << QList<QByteArray>{ev(0, bytes({0xFF, 0x51, 0x02, 0x0F, 0x42})) + notesTo1920} << 2.0;
    // The first three data bytes make a tempo twice the default, so 1920 ticks take 4 s.
    QTest::newRow("tempo with four data bytes uses the first three")
        << QList<QByteArray>{ev(0, bytes({0xFF, 0x51, 0x04, 0x0F, 0x42, 0x40, 0x00})) + notesTo1920}
        << 4.0;
    QTest::newRow("slowest tempo") // 480 ticks × 16777215 µs / 480
        << QList<QByteArray>{tempo(0, 0xFFFFFF) + noteOn(0) + endOfTrack(480)} << 16.777215;
    // A zero tempo is accepted, and ticks after it add no time: the first 960 ticks take 1 s, and
    // the remaining 960 add nothing.
    QTest::newRow("zero tempo stops the clock")
        << QList<QByteArray>{noteOn(0) + tempo(960, 0) + endOfTrack(960)} << 1.0;
}

void TestMidiReader::tempoMaps()
{
    QFETCH(QList<QByteArray>, tracks);
    QFETCH(double, seconds);
    QCOMPARE(lengthText(measure(smf(1, 480, tracks))), lengthText(seconds));
}

void TestMidiReader::events_data()
{
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<double>("seconds");

    // One track, 480 ticks per quarter at 500000 µs: 480 ticks are 0.5 s.
    QTest::newRow("running status")
        << noteOn(0) + ev(480, bytes({0x3C, 0x00})) + ev(480, bytes({0x3E, 0x64})) +
               ev(480, bytes({0x3E, 0x00})) + endOfTrack(480)
        << 2.0;
    QTest::newRow("running status kept across a meta event")
        << noteOn(0) + ev(480, bytes({0xFF, 0x01, 0x02, 'h', 'i'})) + ev(480, bytes({0x3C, 0x00})) +
               endOfTrack(960)
        << 2.0;
    QTest::newRow("running status kept across a sysex")
        << noteOn(0) + ev(480, bytes({0xF0, 0x01, 0xF7})) + ev(480, bytes({0x3C, 0x00})) +
               endOfTrack(960)
        << 2.0;
    // A meta event does not set running status, so the data byte at tick 960 has none and stops
    // the track. The length comes from the last complete event at 480, and the bad event's delta
    // does not count.
    QTest::newRow("data byte before any status ends the track")
        << ev(480, bytes({0xFF, 0x01, 0x00})) + ev(480, bytes({0x3C, 0x00})) + endOfTrack(960)
        << 0.5;
    // If these messages took two data bytes, the byte after each would be read as a data byte
    // instead of the next delta, and the ticks would come out wrong.
    QTest::newRow("program change and channel pressure take one data byte")
        << ev(0, bytes({0xC0, 0x05})) + ev(480, bytes({0xD0, 0x40})) +
               ev(480, bytes({0xCF, 0x06})) + ev(480, bytes({0xDF, 0x07})) + endOfTrack(480)
        << 2.0;
    QTest::newRow("running status with one data byte")
        << ev(0, bytes({0xC0, 0x05})) + ev(480, bytes({0x06})) + ev(480, bytes({0x07})) +
               endOfTrack(960)
        << 2.0;
    QTest::newRow("all two-byte channel messages")
        << ev(0, bytes({0xA0, 0x3C, 0x10})) + ev(480, bytes({0xB0, 0x07, 0x64})) +
               ev(480, bytes({0xE0, 0x00, 0x40})) + endOfTrack(960)
        << 2.0;

    // 199 filler bytes containing an end-of-track pattern at offset 10, followed by F7, make 200
    // bytes, declared by the two-byte vlq 81 48. The reader must skip the data by its length
    // rather than scan inside it.
    QByteArray sysexData(199, '\x11');
    sysexData.replace(10, 3, bytes({0xFF, 0x2F, 0x00}));
    sysexData.append('\xF7');
    QTest::newRow("sysex with a two-byte length over end-of-track look-alikes")
        << ev(0, bytes({0xF0}) + vlq(200) + sysexData) + endOfTrack(1920) << 2.0;
    // An F0 packet at tick 0 and an F7 continuation at 480, then the end 1440 later, give 1920
    // ticks.
    QTest::newRow("sysex split into F0 and F7 packets")
        << ev(0, bytes({0xF0, 0x02, 0x43, 0x12})) + ev(480, bytes({0xF7, 0x02, 0x00, 0xF7})) +
               endOfTrack(1440)
        << 2.0;
    // 300 bytes of text, the 200 sysex-like bytes and 100 'x', behind a two-byte length.
    QTest::newRow("meta text of 300 bytes")
        << ev(0, bytes({0xFF, 0x01}) + vlq(300) + sysexData + QByteArray(100, 'x')) +
               endOfTrack(1920)
        << 2.0;
    // The chunk goes on after end-of-track, but the note off 96000 ticks later must not count.
    QTest::newRow("end-of-track ends the track")
        << noteOn(0) + endOfTrack(960) + noteOff(96000) + endOfTrack(0) << 1.0;
    // 0x0FFFFFFF is the largest four-byte vlq, FF FF FF 7F: 268435455 / 480 × 0.5 s.
    QTest::newRow("largest 4-byte delta") // 268435455 ticks / 480 × 0.5 s
        << noteOn(0x0FFFFFFF) + endOfTrack(0) << 279620.265625;
    // Four continuation bytes make the delta five bytes long, which stops the track at its last
    // good tick, 480.
    QTest::newRow("5-byte delta ends the track")
        << noteOn(480) + bytes({0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x00}) + endOfTrack(480)
        << 0.5;
    QTest::newRow("5-byte meta length ends the track")
        << noteOn(480) + ev(480, bytes({0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00})) + endOfTrack(0)
        << 0.5;
    QTest::newRow("5-byte sysex length ends the track")
        << noteOn(480) + ev(480, bytes({0xF0, 0x80, 0x80, 0x80, 0x80, 0x00})) + endOfTrack(0)
        << 0.5;
    // System common and real-time status bytes are not accepted inside a track; the length stays
    // at tick 480, as with the other bad events here.
    QTest::newRow("system common message ends the track")
        << noteOn(480) + ev(480, bytes({0xF2, 0x00, 0x00})) + endOfTrack(0) << 0.5;
    QTest::newRow("real-time message ends the track")
        << noteOn(480) + ev(480, bytes({0xF8})) + endOfTrack(0) << 0.5;
}

void TestMidiReader::events()
{
    QFETCH(QByteArray, events);
    QFETCH(double, seconds);
    QCOMPARE(lengthText(measure(smf(0, 480, {events}))), lengthText(seconds));
}

void TestMidiReader::damagedTracks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("seconds");

    // 480 ticks per quarter at 500000 µs.
    const QByteArray notesTo1920 = noteOn(0) + noteOff(1920);
    // Format 1 with two tracks declared; most rows below supply only one.
    const QByteArray head = header(1, 2, 480);

    // Without end-of-track, the chunk's end closes the track at its last event, 1920.
    QTest::newRow("missing end-of-track") << smf(0, 480, {notesTo1920}) << 2.0;
    QTest::newRow("chunk runs past the file") << head + openTrack(notesTo1920) << 2.0;
    // The note on at tick 2400 is missing its last byte, so neither it nor its delta counts.
    QTest::newRow("cut event dropped")
        << head + openTrack(notesTo1920 + ev(480, bytes({0x90, 0x3C}))) << 2.0;
    QTest::newRow("cut running-status event dropped")
        << head + openTrack(notesTo1920 + ev(480, bytes({0x3C}))) << 2.0;
    // 0x81 begins a multi-byte delta that the file never finishes.
    QTest::newRow("cut delta dropped") << head + openTrack(notesTo1920 + bytes({0x81})) << 2.0;
    QTest::newRow("cut sysex dropped")
        << head + openTrack(notesTo1920 + ev(480, bytes({0xF0, 0x10, 0x01, 0x02}))) << 2.0;
    // The length FF FF FF 7F claims 0x0FFFFFFF bytes, but only one follows, so the event is
    // dropped and the earlier ticks stand.
    QTest::newRow("sysex claiming 256 MiB")
        << head + openTrack(notesTo1920 + ev(480, bytes({0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x01})))
        << 2.0;
    QTest::newRow("cut meta dropped")
        << head + openTrack(notesTo1920 + ev(480, bytes({0xFF, 0x51, 0x03, 0x0F}))) << 2.0;
    // The first chunk's size ends inside a note on at tick 3360. The result is 2880 ticks, or 3 s,
    // and the next chunk is found after the declared size.
    QTest::newRow("chunk end cuts an event, the next track still read")
        << head + track(noteOn(0) + noteOff(2880) + ev(480, bytes({0x90, 0x3C}))) +
               track(notesTo1920 + endOfTrack(0))
        << 3.0;
    QTest::newRow("second track runs past the file")
        << head + track(notesTo1920 + endOfTrack(0)) + openTrack(noteOn(0) + noteOff(2880))
        << 3.0;
}

void TestMidiReader::damagedTracks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, seconds);
    QCOMPARE(lengthText(measure(bytes)), lengthText(seconds));
}

void TestMidiReader::formatTwo_data()
{
    QTest::addColumn<int>("division");
    QTest::addColumn<QList<QByteArray>>("tracks");
    QTest::addColumn<double>("seconds");

    // Each track is a sequence of its own: they play one after another, each from 120 bpm.
    QTest::newRow("sequences add up")
        << 480 << QList<QByteArray>{noteOn(0) + endOfTrack(1920), noteOn(0) + endOfTrack(960)}
        << 3.0;
    QTest::newRow("tempo stays with its sequence") // 960 ticks at 1 s + 960 ticks at 0.5 s
        << 480
        << QList<QByteArray>{tempo(0, 1000000) + endOfTrack(960), noteOn(0) + endOfTrack(960)}
        << 3.0;
    // At 25 × 40, 1000 ticks are 1 s, so 1000 + 2500 ticks give 3.5 s in sequence.
    QTest::newRow("SMPTE sequences add up")
        << 0xE728 << QList<QByteArray>{noteOn(0) + endOfTrack(1000), noteOn(0) + endOfTrack(2500)}
        << 3.5;
    QTest::newRow("empty sequence adds nothing")
        << 480 << QList<QByteArray>{noteOn(0) + endOfTrack(1920), QByteArray()} << 2.0;
    // Sequences that add no time at all give no length rather than zero.
    QTest::newRow("only empty sequences") << 480 << QList<QByteArray>{QByteArray(), endOfTrack(0)}
                                          << kNoLength;
}

void TestMidiReader::formatTwo()
{
    QFETCH(int, division);
    QFETCH(QList<QByteArray>, tracks);
    QFETCH(double, seconds);
    QCOMPARE(lengthText(measure(smf(2, division, tracks))), lengthText(seconds));
}

void TestMidiReader::cutAtEveryOffset_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("seconds");

    QTest::newRow("format 1") << richFile() << 3.4;
    // The RMID row puts a LIST chunk after the data, so some cuts fall in trailing RIFF data.
    QTest::newRow("RMID") << rmid({riffChunk("data", richFile()), riffChunk("LIST", "INFOx")})
                          << 3.4;
}

void TestMidiReader::cutAtEveryOffset()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, seconds);

    // QCOMPARE returns from the slot on a mismatch, so full.seconds holds a value inside the loop.
    const ReadResult full = measure(bytes);
    QCOMPARE(lengthText(full), lengthText(seconds));
    // Tries every proper prefix, from empty up to one byte short. A prefix may give no length, but
    // any length it gives must be positive and no more than the full one.
    for (qsizetype size = 0; size < bytes.size(); ++size) {
        const ReadResult cut = measure(bytes.left(size));
        if (cut.seconds && !(*cut.seconds > 0 && *cut.seconds <= *full.seconds))
            QFAIL(qPrintable(QStringLiteral("cut to %1 bytes: %2 s").arg(size).arg(*cut.seconds)));
    }
}

void TestMidiReader::randomInput_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<bool>("mutate");

    QTest::newRow("any bytes") << QByteArray() << false;
    // The header declares four tracks; random bytes or a random track follow it.
    QTest::newRow("random tracks after a header") << header(1, 4, 96) << false;
    QTest::newRow("random tracks after an SMPTE header") << header(1, 4, 0xE228) << false;
    QTest::newRow("random sequences after a format 2 header") << header(2, 4, 96) << false;
    // The RIFF size of 1000 is larger than most of what follows.
    QTest::newRow("random chunks after an RMID header")
        << QByteArray("RIFF") + le32(1000) + "RMID" << false;
    QTest::newRow("good file with changed bytes") << richFile() << true;
}

void TestMidiReader::randomInput()
{
    QFETCH(QByteArray, prefix);
    QFETCH(bool, mutate);

    // Fixed seed, so that each run draws the same sequence of numbers and a reported round number
    // points to the same input.
    std::mt19937 random(20240611);
    // Draws a seed, then a length from 0 to most − 1; most must not be zero.
    const auto noise = [&](quint32 most) {
        const quint32 seed = random();
        return randomBytes(seed, int(random() % most));
    };
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = prefix;
        if (mutate) {
            // Between one and eight bytes of the prefix are overwritten. Positions are taken
            // modulo its size, which is why only the non-empty richFile row mutates.
            const int changes = 1 + int(random() % 8);
            for (int i = 0; i < changes; ++i)
                bytes[qsizetype(random() % std::uint32_t(bytes.size()))] =
                    static_cast<char>(random() & 0xFF);
        } else if (!prefix.isEmpty() && random() % 2) {
            // A real track header now and then, so the event reader gets random events.
            const QByteArray events = noise(300);
            // Up to 299 random event bytes inside a valid MTrk header, then up to 39 stray bytes
            // after the chunk.
            bytes += track(events) + noise(40);
        } else {
            bytes += noise(300);
        }
        const ReadResult result = measure(bytes);
        // plausible fails only when a length is present, so *result.seconds is valid in the
        // message.
        if (!plausible(result))
            QFAIL(qPrintable(QStringLiteral("round %1: %2 s").arg(round).arg(*result.seconds)));
    }
}

void TestMidiReader::hugeTickCounts_data()
{
    QTest::addColumn<int>("division");
    QTest::addColumn<double>("secondsPerTick");

    // One tick per quarter at 0xFFFFFF µs makes each tick 16.777215 s.
    QTest::newRow("1 tick per quarter at the slowest tempo") << 1 << 16.777215;
    QTest::newRow("SMPTE 24 fps, 1 tick per frame") << 0xE801 << 1.0 / 24;
}

void TestMidiReader::hugeTickCounts()
{
    QFETCH(int, division);
    QFETCH(double, secondsPerTick);

    // Every event as far from the one before as a delta can be, in two tracks.
    constexpr quint32 kLargestDelta = 0x0FFFFFFF;
    constexpr int kEvents = 20000;
    // The tempo sets the slowest rate for the tick-per-quarter row; SMPTE timing ignores it.
    QByteArray events = tempo(0, 0xFFFFFF) + noteOn(0);
    for (int i = 0; i < kEvents; ++i)
        events += ev(kLargestDelta, bytes({0x3C, 0x00}));
    // The ticks add up to 268435455 × 20000, about 5.4e12. The second track is a 200-byte prefix
    // of the same events, cut mid-event, and ends long before the first.
    const QByteArray bytes = smf(1, division, {events + endOfTrack(0), events.left(200)});

    const ReadResult result = measure(bytes);
    QVERIFY(result.seconds);
    QVERIFY(std::isfinite(*result.seconds));
    // Computed in long double. The relative tolerance of 1e-12 allows rounding in a long sum, but
    // one lost event would shift the ratio by 1/20000.
    const long double expected = static_cast<long double>(kLargestDelta) * kEvents * secondsPerTick;
    QVERIFY2(std::abs(*result.seconds / expected - 1) < 1e-12,
             qPrintable(QString::number(*result.seconds, 'g', 17)));
}

void TestMidiReader::manyTempoChanges()
{
    // 100,000 tempo changes, interleaved between two tracks so that they must be merged: at
    // 1000 ticks per quarter, every even quarter lasts 1 s and every odd one 0.5 s.
    constexpr int kPairs = 50000;
    QByteArray slow = tempo(0, 1000000);
    // The slow track sets 1 s at ticks 0, 2000, 4000 and so on, while the fast track sets 0.5 s at
    // 1000, 3000 and so on; the merged map must alternate them.
    QByteArray fast = tempo(1000, 500000);
    for (int i = 1; i < kPairs; ++i) {
        slow += tempo(2000, 1000000);
        fast += tempo(2000, 500000);
    }
    // The fast track ends 1000 ticks after its last change, at 100,000,000, which is 100,000
    // quarters: 50000 × (1 + 0.5) = 75000 s.
    const QByteArray bytes = smf(1, 1000, {slow + endOfTrack(0), fast + endOfTrack(1000)});
    QCOMPARE(lengthText(measure(bytes)), lengthText(kPairs * 1.5));
}

void TestMidiReader::recognises_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("recognised");

    // Recognition uses only the leading bytes. "MThd" alone is enough, while a RIFF header needs
    // "RMID" as its form type at offset 8.
    QTest::newRow("MThd") << twoSeconds().left(16) << true;
    QTest::newRow("MThd alone") << QByteArray("MThd") << true;
    QTest::newRow("RMID") << QByteArray("RIFF") + le32(100) + "RMIDdata" << true;
    QTest::newRow("RIFF WAVE") << QByteArray("RIFF") + le32(100) + "WAVEfmt " << false;
    QTest::newRow("RIFF cut before the form") << QByteArray("RIFF") + le32(100) << false;
    QTest::newRow("MTh") << QByteArray("MTh") << false;
    QTest::newRow("lower case") << QByteArray("mthd") + bigEndian(6, 4) << false;
    QTest::newRow("ID3") << QByteArray("ID3\x04") + QByteArray(12, '\0') << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestMidiReader::recognises()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, recognised);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.constData());
    // recognises gets only the given bytes, with no file behind them.
    QCOMPARE(MidiReader().recognises({bytes, std::size_t(head.size())}), recognised);
}

void TestMidiReader::readsFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size"); // the content padded with zero bytes to this size
    QTest::addColumn<double>("seconds");

    const QByteArray good = twoSeconds();
    QTest::newRow("MIDI file") << good << qint64(good.size()) << 2.0;
    // A size of 0 is below the content size, so the file is not padded.
    QTest::newRow("RMID file") << rmid({riffChunk("data", good)}) << qint64(0) << 2.0;
    // kMidiMaxFileSize bounds the file size: a file of exactly that size is read, and one byte
    // more gives no length.
    QTest::newRow("at the size limit") << good << qint64(kMidiMaxFileSize) << 2.0;
    QTest::newRow("above the size limit") << good << qint64(kMidiMaxFileSize + 1) << kNoLength;
    QTest::newRow("empty file") << QByteArray() << qint64(0) << kNoLength;
}

void TestMidiReader::readsFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(double, seconds);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name contains a non-ASCII letter and reaches SoundFile::open through QFile::encodeName.
    const QString path = dir.filePath(QStringLiteral("Stück.mid"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(content), content.size());
    if (size > content.size())
        QVERIFY(out.resize(size)); // sparse: only the content takes disk space
    out.close();

    Reason why = Reason::Unknown;
    int error = 0;
    // On failure, why and error are filled, and englishReason turns them into the failure message.
    auto file = SoundFile::open(QFile::encodeName(path).toStdString(), &why, &error);
    QVERIFY2(file, englishReason(why, error).c_str());
    const MidiReader reader;
    QCOMPARE(reader.name(), "MIDI");
    QCOMPARE(lengthText(reader.length(*file)), lengthText(seconds));
}

QTEST_GUILESS_MAIN(TestMidiReader)
#include "tst_midireader.moc"
