// The MP4 reader on files built box by box: where the length of the sound track comes from
// (sample table, edit list, iTunSMPB comment, movie fragments), and boxes that lie about their
// sizes or counts, which must never cost more than the bytes they are in.
#include "MeasureControl.h"
#include "SoundProbe.h"
#include "TestBytes.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <optional>

using namespace klw::media;

// Registers Reason with Qt's meta-type system, so that length_data() can use it as a column type
// and length() can QFETCH it.
Q_DECLARE_METATYPE(klw::media::Reason)

namespace {

// Writes the high 32 bits first and then the low 32 bits, each through be32, which gives one
// big-endian 64-bit field.
QByteArray be64(quint64 v)
{
    return be32(quint32(v >> 32)) + be32(quint32(v));
}

QByteArray box(const char* type, const QByteArray& body)
{
    // The size counts the 8 header bytes (the size itself and the type) as well as the body.
    // Exactly 4 bytes of `type` are copied, so each type must be a four-letter code.
    return be32(quint32(8 + body.size())) + QByteArray(type, 4) + body;
}

// With a 64-bit size.
QByteArray largeBox(const char* type, const QByteArray& body)
{
    // A size field of 1 means that the real size follows the type as 64 bits, so the header is 16
    // bytes and the size counts them too.
    return be32(1) + QByteArray(type, 4) + be64(quint64(16 + body.size())) + body;
}

QByteArray fullBox(const char* type, int version, quint32 flags, const QByteArray& body)
{
    // A full box starts its body with the version byte and then the 24-bit flags, most significant
    // byte first.
    return box(type, bytes({version, int(flags >> 16), int(flags >> 8), int(flags)}) + body);
}

// 44.1 kHz sound; the movie's clock counts milliseconds, as ffmpeg's does.
constexpr quint32 kRate = 44100;
constexpr quint32 kMovieScale = 1000;

QByteArray ftyp()
{
    // The body holds the major brand "M4A ", a minor version of 0, and the compatible brands
    // "isom" and "M4A ".
    return box("ftyp", QByteArray("M4A \0\0\0\0isomM4A ", 16));
}

QByteArray mvhd(quint32 scale = kMovieScale)
{
    // Version 0 fields: creation and modification times, the time scale, and a duration of 0. The
    // 80 zero bytes after them cover the rest of the header.
    return fullBox("mvhd", 0, 0, be32(0) + be32(0) + be32(scale) + be32(0) + QByteArray(80, '\0'));
}

QByteArray tkhd(quint32 id)
{
    // Flags 3 mark the track as enabled and in the movie. After the two times comes the track ID;
    // the 72 zero bytes cover the remaining fields.
    return fullBox("tkhd", 0, 3, be32(0) + be32(0) + be32(id) + QByteArray(72, '\0'));
}

QByteArray mdhd(quint32 scale = kRate)
{
    // The media duration is written as 0. A scale of 0 is passed on as it is, for the "media time
    // scale 0" row.
    return fullBox("mdhd", 0, 0, be32(0) + be32(0) + be32(scale) + be32(0) + be32(0));
}

QByteArray hdlr(const char* handler)
{
    // The 13 zero bytes are the three reserved words and the terminator of an empty name.
    return fullBox("hdlr", 0, 0, be32(0) + QByteArray(handler, 4) + QByteArray(13, '\0'));
}

// One stts entry: `count` samples, each `delta` long in the media's time scale.
struct Run
{
    quint32 count;
    quint32 delta;
};

QByteArray stts(const QList<Run>& runs)
{
    QByteArray entries;
    for (const Run& r : runs)
        entries += be32(r.count) + be32(r.delta);
    // The body is the entry count and then the entries. A run whose count is 0 adds no time.
    return fullBox("stts", 0, 0, be32(quint64(runs.size())) + entries);
}

struct Edit
{
    quint64 duration; // in the movie's time scale
    qint64 mediaTime; // in the media's; -1: an empty edit
};

QByteArray elst(const QList<Edit>& edits, int version = 0)
{
    // Version 1 writes the duration and the media time as 64 bits, and version 0 as 32, where a
    // media time of -1 becomes 0xFFFFFFFF. Each entry ends with a media rate of 1.0 in 16.16 fixed
    // point.
    QByteArray entries;
    for (const Edit& e : edits)
        entries += (version == 1 ? be64(e.duration) + be64(quint64(e.mediaTime))
                                 : be32(e.duration) + be32(quint32(e.mediaTime))) +
                   be32(0x00010000);
    return fullBox("elst", version, 0, be32(quint64(edits.size())) + entries);
}

QByteArray edts(const QByteArray& elst)
{
    return box("edts", elst);
}

QByteArray trak(quint32 id, const char* handler, const QByteArray& table,
                const QByteArray& edits = {}, quint32 scale = kRate)
{
    // The trak holds tkhd, any edts, then mdia, which holds mdhd, hdlr and minf/stbl. `table` is
    // the whole stbl body, so an empty table gives an stbl with nothing in it.
    return box("trak",
               tkhd(id) + edits +
                   box("mdia", mdhd(scale) + hdlr(handler) + box("minf", box("stbl", table))));
}

// A sound track of `frames` AAC frames of 1024 samples: 1024 of them the encoder's delay.
QByteArray aacTrack(quint32 frames, const QByteArray& edits = {})
{
    return trak(1, "soun", stts({{frames, 1024}}), edits);
}

QByteArray m4a(const QByteArray& moovBody, const QByteArray& after = {})
{
    // The mdat holds 64 zero bytes; `after` is appended behind it.
    return ftyp() + box("moov", mvhd() + moovBody) + box("mdat", QByteArray(64, '\0')) + after;
}

// iTunSMPB as iTunes writes it, in moov/udta/meta/ilst/"----".
QByteArray itunSmpb(quint32 delay, quint32 padding, quint64 samples, bool quickTimeMeta = false)
{
    // The text is zero, delay, padding and sample count in upper-case hex. For (1024, 552, 8664)
    // that is 00000400 00000228 00000000000021D8, and 1024 + 552 + 8664 = 10240, the samples of
    // aacTrack(10).
    const QByteArray text = QStringLiteral(" %1 %2 %3 %4 00000000 00000000")
                                .arg(0, 8, 16, QLatin1Char('0'))
                                .arg(delay, 8, 16, QLatin1Char('0'))
                                .arg(padding, 8, 16, QLatin1Char('0'))
                                .arg(samples, 16, 16, QLatin1Char('0'))
                                .toUpper()
                                .toLatin1();
    // The data box starts with type 1 (UTF-8 text) and a locale of 0, and then the text.
    const QByteArray item =
        box("----", fullBox("mean", 0, 0, "com.apple.iTunes") + fullBox("name", 0, 0, "iTunSMPB") +
                        box("data", be32(1) + be32(0) + text));
    const QByteArray metaBody = hdlr("mdir") + box("ilst", item);
    // The QuickTime form of meta has no version and flags, so both forms are built for the reader
    // to meet.
    return box("udta", quickTimeMeta ? box("meta", metaBody) : fullBox("meta", 0, 0, metaBody));
}

// Movie fragments: "mvex" with its "trex" in the movie box, then per fragment a "moof" with
// one "traf" and its media data right after it.
QByteArray mvex(quint32 id, quint32 defaultDuration)
{
    // The trex fields are the track ID, sample description index 1, the default duration, and a
    // default size and flags of 0.
    return box("mvex", fullBox("trex", 0, 0,
                               be32(id) + be32(1) + be32(defaultDuration) + be32(0) + be32(0)));
}

// tfhd: default sample duration present, and the base offset is the moof. trun: data offset
// present, per-sample durations present, per-sample sizes present.
constexpr quint32 kTfhdDuration = 0x08;
constexpr quint32 kTfhdBaseIsMoof = 0x020000;
constexpr quint32 kTrunDataOffset = 0x001;
constexpr quint32 kTrunDuration = 0x100;
constexpr quint32 kTrunSize = 0x200;

// count samples of `size` bytes, with durations of their own where `durations` is given, else
// from the track fragment's default where that is given, else from trex.
QByteArray fragment(quint32 id, quint32 count, quint32 size,
                    std::optional<quint32> tfhdDuration = std::nullopt,
                    std::optional<quint32> durations = std::nullopt)
{
    // Base-is-moof is always set, because the data offset below counts from the moof.
    const quint32 tfhdFlags = kTfhdBaseIsMoof | (tfhdDuration ? kTfhdDuration : 0);
    const QByteArray tfhd = fullBox("tfhd", 0, tfhdFlags,
                                    be32(id) + (tfhdDuration ? be32(*tfhdDuration) : QByteArray()));
    // Sizes and the data offset are always written. Each sample's duration comes before its size,
    // which is the order that trun keeps.
    const quint32 trunFlags = kTrunDataOffset | kTrunSize | (durations ? kTrunDuration : 0);
    QByteArray samples;
    for (quint32 i = 0; i < count; ++i)
        samples += (durations ? be32(*durations) : QByteArray()) + be32(size);
    // The data offset counts from the movie fragment's first byte; the sizes of the boxes
    // before the data do not depend on it.
    const auto moofWith = [&](quint32 offset) {
        return box("moof", fullBox("mfhd", 0, 0, be32(1)) +
                               box("traf", tfhd + fullBox("trun", 0, trunFlags,
                                                          be32(count) + be32(offset) + samples)));
    };
    // The moof is built once with offset 0 only to learn its size. The offset is that size plus
    // the 8-byte mdat header, so it points at the first data byte.
    const QByteArray moof = moofWith(quint32(moofWith(0).size() + 8));
    // The size is widened before the multiplication, so count × size cannot wrap in 32 bits.
    return moof + box("mdat", QByteArray(qsizetype(count) * size, '\0'));
}

} // namespace

class TestMp4Reader : public QObject
{
    Q_OBJECT

private:
    // Holds the file that each row writes.
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void length_data();
    void length();
};

void TestMp4Reader::length_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<double>("expected"); // seconds, -1 for none
    QTest::addColumn<Reason>("reason");   // where there is none
    // Rows that have a length carry this value; length() does not compare the reason for them.
    const Reason none = Reason::Unknown;

    // 10 frames: 10240 samples, 1024 of them delay.
    const QByteArray plain = aacTrack(10);
    // With no edit list, the length is the whole table, delay included: 10 × 1024 = 10240.
    QTest::newRow("sample table alone") << m4a(plain) << 10240.0 / kRate << none;
    // 9 × 1024 + 340 = 9556; the run with a count of 0 adds nothing.
    QTest::newRow("sample table of several runs")
        << m4a(trak(1, "soun", stts({{9, 1024}, {1, 340}, {0, 5000}}))) << 9556.0 / kRate << none;
    // ffmpeg's edit list: the delay skipped, the rest in milliseconds, rounded.
    QTest::newRow("edit list skips the delay, rounded to the movie's clock")
        << m4a(aacTrack(10, edts(elst({{209, 1024}})))) << 9216.0 / kRate << none;
    // The same values in version 1. 209 ms would be 9216.9 samples, but only 10240 − 1024 = 9216
    // remain after the delay.
    QTest::newRow("edit list, 64-bit")
        << m4a(aacTrack(10, edts(elst({{209, 1024}}, 1)))) << 9216.0 / kRate << none;
    // 150 ms is exactly 6615 samples, which ends at sample 7639, before the media does.
    QTest::newRow("edit list ends before the padding")
        << m4a(aacTrack(10, edts(elst({{150, 1024}})))) << 6615.0 / kRate << none;
    // With the movie clock equal to the media's, the edit duration of 9000 is samples as it
    // stands.
    QTest::newRow("edit list in the media's own clock")
        << ftyp() + box("moov", mvhd(kRate) + aacTrack(10, edts(elst({{9000, 1024}})))) +
               box("mdat", {})
        << 9000.0 / kRate << none;
    // The 500 ms empty edit adds no sound, so the length matches the single edit of 209.
    QTest::newRow("empty edit before the sound")
        << m4a(aacTrack(10, edts(elst({{500, -1}, {209, 1024}})))) << 9216.0 / kRate << none;
    // A duration of 0 runs from 2112 to the media's end: 10240 − 2112 = 8128.
    QTest::newRow("edit of duration 0: up to the end")
        << m4a(aacTrack(10, edts(elst({{0, 2112}})))) << 8128.0 / kRate << none;
    // 232 ms is 10231.2 samples, yet the expected length is the media's full 10240.
    QTest::newRow("edit list that starts at the start, ends at the end")
        << m4a(aacTrack(10, edts(elst({{232, 0}})))) << 10240.0 / kRate << none;
    // The media time of 20000 lies past the 10240 samples of the media.
    QTest::newRow("edit starts past the media")
        << m4a(aacTrack(10, edts(elst({{100, 20000}})))) << -1.0 << Reason::NoAudio;
    // 10240 − 1024 − 552 = 8664, matching the count given.
    QTest::newRow("iTunSMPB without an edit list")
        << m4a(plain + itunSmpb(1024, 552, 8664)) << 8664.0 / kRate << none;
    // With a count of 0, the expected length still equals 10240 − 1024 − 552.
    QTest::newRow("iTunSMPB without a sample count")
        << m4a(plain + itunSmpb(1024, 552, 0)) << 8664.0 / kRate << none;
    QTest::newRow("iTunSMPB in a QuickTime meta box")
        << m4a(plain + itunSmpb(1024, 552, 8664, true)) << 8664.0 / kRate << none;
    // The edit list's 6615 wins over the comment, which would trim 2112.
    QTest::newRow("iTunSMPB beside an edit list that trims: the edit list counts")
        << m4a(aacTrack(10, edts(elst({{150, 1024}}))) + itunSmpb(2112, 0, 0)) << 6615.0 / kRate
        << none;
    // The edit of 232 covers the whole media, so the comment's 8000 is the length.
    QTest::newRow("iTunSMPB beside an edit list that trims nothing")
        << m4a(aacTrack(10, edts(elst({{232, 0}}))) + itunSmpb(2112, 0, 8000)) << 8000.0 / kRate
        << none;
    // With its name changed, the item is ignored and the full table counts.
    QTest::newRow("iTunSMPB that is not one")
        << m4a(plain + itunSmpb(1024, 552, 8664).replace("iTunSMPB", "iTunNORM")) << 10240.0 / kRate
        << none;
    // The video track comes first, and its scale of 25000 must not be used for the sound.
    QTest::newRow("video track first")
        << m4a(trak(1, "vide", stts({{25, 1000}}), {}, 25000) + trak(2, "soun", stts({{10, 1024}})))
        << 10240.0 / kRate << none;
    // Only the first sound track's 10 frames count, not the second track's 20.
    QTest::newRow("the first of two sound tracks")
        << m4a(plain + trak(2, "soun", stts({{20, 1024}}))) << 10240.0 / kRate << none;
    QTest::newRow("64-bit box sizes")
        << ftyp() + largeBox("moov", mvhd() + plain) + largeBox("mdat", QByteArray(64, '\0'))
        << 10240.0 / kRate << none;
    // A size of 0 means that the box extends to the end of the file.
    QTest::newRow("media data of size 0: up to the end")
        << ftyp() + box("moov", mvhd() + plain) + be32(0) + "mdat" + QByteArray(500, '\0')
        << 10240.0 / kRate << none;
    // Each empty free box is 8 bytes, 40000 bytes in all.
    QByteArray freeBoxes;
    for (int i = 0; i < 5000; ++i)
        freeBoxes += box("free", {});
    QTest::newRow("5000 boxes before the movie")
        << ftyp() + freeBoxes + box("moov", mvhd() + plain) << 10240.0 / kRate << none;
    // The uuid box's 16-byte extended type sits before its body.
    QTest::newRow("uuid box in the movie")
        << m4a(box("uuid", QByteArray(16, '\x11') + "whatever") + plain) << 10240.0 / kRate << none;

    // Fragments: the movie box holds no samples.
    const QByteArray fragmented =
        ftyp() + box("moov", mvhd() + trak(1, "soun", stts({})) + mvex(1, 1024));
    // 5 × 1024 + 3 × 512 = 6656 samples.
    QTest::newRow("fragments, durations of each sample")
        << fragmented + fragment(1, 5, 100, std::nullopt, 1024) +
               fragment(1, 3, 100, std::nullopt, 512)
        << (5 * 1024 + 3 * 512) / double(kRate) << none;
    QTest::newRow("fragments, the track fragment's default")
        << fragmented + fragment(1, 5, 100, 2048) << 5 * 2048 / double(kRate) << none;
    QTest::newRow("fragments, the movie's default")
        << fragmented + fragment(1, 5, 100) << 5 * 1024 / double(kRate) << none;
    // The fragment of track 7 does not count toward track 1.
    QTest::newRow("fragments of another track")
        << fragmented + fragment(1, 5, 100) + fragment(7, 50, 100) << 5 * 1024 / double(kRate)
        << none;
    // Chopping 250 bytes leaves 250 of the last mdat's 500 data bytes, which is two whole samples:
    // 5 + 2 = 7.
    QTest::newRow("fragments, the last cut in its data")
        << (fragmented + fragment(1, 5, 100) + fragment(1, 5, 100)).chopped(250)
        << 7 * 1024 / double(kRate) << none;
    // The 10 samples in the moov plus the 5 in the fragment make 15 × 1024.
    QTest::newRow("fragments and samples in the movie box")
        << ftyp() + box("moov", mvhd() + plain + mvex(1, 1024)) + box("mdat", {}) +
               fragment(1, 5, 100)
        << 15 * 1024 / double(kRate) << none;

    // No length, with the reason.
    QTest::newRow("no movie box") << ftyp() + box("mdat", QByteArray(5000, '\0')) << -1.0
                                  << Reason::Mp4File;
    // The file ends inside the mdat, before any moov is found.
    QTest::newRow("cut in its media data, before the movie box")
        << ftyp() + box("mdat", QByteArray(5000, '\0')).chopped(10) << -1.0
        << Reason::Mp4WithoutMovie;
    // The moov is cut, and the free box that follows it must not mend it.
    QTest::newRow("cut in the movie box")
        << m4a(plain).chopped(100) + box("free", {}) << -1.0 << Reason::Mp4WithoutMovie;
    QTest::newRow("movie box claims 2^64 - 1 bytes")
        << ftyp() + be32(1) + "moov" + be64(~quint64(0)) + mvhd() + plain << -1.0
        << Reason::Mp4WithoutMovie;
    // A size of 4 is smaller than the 8-byte header.
    QTest::newRow("box smaller than its header before the movie")
        << ftyp() + be32(4) + "free" + box("moov", mvhd() + plain) << -1.0 << Reason::Mp4Unreadable;
    // The moov is whole, but the mdat is 10 bytes short of its stated size.
    QTest::newRow("cut in its media data")
        << ftyp() + box("moov", mvhd() + plain) + box("mdat", QByteArray(5000, '\0')).chopped(10)
        << -1.0 << Reason::FramesMissing;
    QByteArray pastParent = plain;
    // The track's size field now claims 100 bytes more than the track holds.
    pastParent.replace(0, 4, be32(quint64(plain.size() + 100)));
    QTest::newRow("track past the end of its movie box")
        << m4a(pastParent) << -1.0 << Reason::Mp4Unreadable;
    // Only one entry follows the claimed count.
    QTest::newRow("sample table claims 2^32 - 1 entries")
        << m4a(trak(1, "soun", fullBox("stts", 0, 0, be32(0xFFFFFFFF) + be32(10) + be32(1024))))
        << -1.0 << Reason::Mp4Unreadable;
    // Each 0xFFFFFFFF × 0xFFFFFFFF run is nearly 2^64, so the sum of the runs cannot fit in 64
    // bits.
    QTest::newRow("sample table whose durations pass 64 bits")
        << m4a(trak(1, "soun",
                    stts({{0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}, {2, 0xFFFFFFFF}})))
        << -1.0 << Reason::Mp4Unreadable;
    QTest::newRow("edit list claims 2^32 - 1 edits")
        << m4a(aacTrack(10, edts(fullBox("elst", 0, 0, be32(0xFFFFFFFF) + be32(209) + be32(1024)))))
        << -1.0 << Reason::Mp4Unreadable;
    // One duration follows a claim of 0xFFFFFFFF samples, and the moof has no mfhd.
    QTest::newRow("track run claims 2^32 - 1 samples")
        << fragmented + box("moof", box("traf", fullBox("tfhd", 0, kTfhdBaseIsMoof, be32(1)) +
                                                    fullBox("trun", 0, kTrunDuration,
                                                            be32(0xFFFFFFFF) + be32(1024))))
        << -1.0 << Reason::Mp4Unreadable;
    QTest::newRow("sound track without a sample table")
        << m4a(trak(1, "soun", {})) << -1.0 << Reason::Mp4Unreadable;
    QTest::newRow("empty sample table")
        << m4a(trak(1, "soun", stts({}))) << -1.0 << Reason::NoAudio;
    QTest::newRow("media time scale 0")
        << m4a(trak(1, "soun", stts({{10, 1024}}), {}, 0)) << -1.0 << Reason::NoSampleRate;
    // The only track is video, so there is no sound to measure.
    QTest::newRow("no sound track")
        << m4a(trak(1, "vide", stts({{25, 1000}}), {}, 25000)) << -1.0 << Reason::Mp4File;
    // A HEIF file has a meta box with a "pict" handler and no moov.
    QTest::newRow("a picture (HEIF)")
        << box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16)) + fullBox("meta", 0, 0, hdlr("pict"))
        << -1.0 << Reason::Mp4File;
}

void TestMp4Reader::length()
{
    QFETCH(QByteArray, file);
    QFETCH(double, expected);
    QFETCH(Reason, reason);
    const QString path = m_dir.filePath("sound.mp3");
    QFile out(path);
    // A short write fails the row before anything is measured.
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    // Closing the file writes it out before measureFile reads it.
    out.close();
    const MeasureControl unlimited;
    const Measurement m = measureFile(QFile::encodeName(path).toStdString(), unlimited);
    if (expected < 0) {
        QCOMPARE(m.seconds, -1.0);
        // The reason is checked only when there is no length.
        QCOMPARE(m.reason, reason);
    } else {
        QVERIFY2(std::abs(m.seconds - expected) < 1e-9,
                 qPrintable(QStringLiteral("got %1 s, expected %2 s")
                                .arg(m.seconds, 0, 'g', 17)
                                .arg(expected, 0, 'g', 17)));
        // Each length here comes from the file's tables, so the measurement must not be marked as
        // estimated.
        QVERIFY(!m.estimated);
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication.
QTEST_GUILESS_MAIN(TestMp4Reader)
#include "tst_mp4reader.moc"
