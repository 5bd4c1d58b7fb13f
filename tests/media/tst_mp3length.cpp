// The MP3 reader's decision on crafted streams of known frame counts: what makes a stream, which
// info frames are believed, and what is no MPEG audio at all. Each length is also held against
// libmpg123: the frames of mpg123_scan where they are counted, the samples it decodes where the
// info frame is believed.
#include "FixtureManifest.h"
#include "Mp3FirstFrame.h"
#include "Mp3InfoFrame.h"
#include "MpegStreams.h"
#include "Mpg123Reference.h"
#include "SoundFile.h"
#include "SoundProbe.h"
#include "TestBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <unistd.h>

using namespace klw::media;

namespace {

constexpr double kRate = 44100;
constexpr int kSamplesPerFrame = 1152;

// An info frame in the first frame of a stream of cbrFrames() (417 bytes): at 4 + 32 bytes of side
// information "Xing" or "Info", the flags (1 frame count, 2 byte count), then the fields flagged.
QByteArray xing(const char* tag, std::optional<quint32> frames, std::optional<quint32> bytes)
{
    QByteArray frame = QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(32, '\0') + tag;
    frame += be32((frames ? 1 : 0) | (bytes ? 2 : 0));
    if (frames)
        frame += be32(*frames);
    if (bytes)
        frame += be32(*bytes);
    return frame + QByteArray(417 - frame.size(), '\0');
}

// VBRI at 4 + 32: "VBRI", version 1, delay, quality, the byte count and the frame count.
QByteArray vbri(quint32 bytes, quint32 frames)
{
    const QByteArray frame = QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(32, '\0') + "VBRI" +
                             QByteArray("\x00\x01\x04\x81\x00\x50", 6) + be32(bytes) + be32(frames);
    return frame + QByteArray(417 - frame.size(), '\0');
}

// An info frame before `frames` frames, its byte count that of the whole stream.
QByteArray tagged(const char* tag, quint32 claimedFrames, int frames)
{
    return xing(tag, claimedFrames, quint32(417 + cbrFrames(frames).size())) + cbrFrames(frames);
}

// The stream with the header of one frame made zero bytes: the frame is lost to a count.
QByteArray damaged(QByteArray stream, int frameAt)
{
    return stream.replace(frameAt, 4, QByteArray(4, '\0'));
}

QByteArray id3v2(int payload)
{
    return QByteArray("ID3\x04\x00\x00", 6) +
           bytes({(payload >> 21) & 0x7F, (payload >> 14) & 0x7F, (payload >> 7) & 0x7F,
                  payload & 0x7F}) +
           QByteArray(payload, '\0');
}

QByteArray id3v1()
{
    return "TAG" + QByteArray(125, ' ');
}

// AAC in ADTS frames (ISO/IEC 13818-7 6.2): 12 sync bits, MPEG-4, layer 00, no CRC, AAC LC at
// 44.1 kHz in stereo, the 13-bit frame length, buffer fullness 0x7FF, one raw block; the raw
// data is noise here. Its sync looks like MPEG audio's, its layer bits do not.
QByteArray adts(int frames)
{
    QByteArray stream;
    for (int i = 0; i < frames; ++i) {
        const int length = 7 + 300 + (i * 37) % 150;
        stream += bytes({0xFF, 0xF1, 0x50, 0x80 | (length >> 11), (length >> 3) & 0xFF,
                         ((length & 7) << 5) | 0x1F, 0xFC}) +
                  randomBytes(quint32(i + 1), length - 7);
    }
    return stream;
}

// Lyrics3 v2 (its format document, "Lyrics3 v2.00"): "LYRICSBEGIN", fields of a 3-letter
// name, a 5-digit size and the text, the 6-digit size of all that, "LYRICS200". Its place is
// before an ID3v1 tag.
QByteArray lyrics3v2(int lines)
{
    const QByteArray lyrics = QByteArray("A line of a song, sung once more\r\n").repeated(lines);
    const QByteArray body = "LYRICSBEGIN" + QByteArray("IND00002") + "10" + "LYR" +
                            QByteArray::number(lyrics.size()).rightJustified(5, '0') + lyrics;
    return body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
}

// ID3v2.4 with a footer (ID3v2.4.0 structure, 3.4), as a tagger appends it after the audio: the
// header with flag 0x10, a TIT2 frame, a frame of picture-sized padding bytes, and the footer
// "3DI" that repeats the header.
QByteArray id3v24WithFooter(int payload)
{
    const auto syncsafe = [](int n) {
        return bytes({(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F});
    };
    const QByteArray frames = "TIT2" + syncsafe(5) + QByteArray(2, '\0') + QByteArray("\3Tone", 5) +
                              "PRIV" + syncsafe(payload) + QByteArray(2, '\0') +
                              QByteArray(payload, '\x55');
    const QByteArray flagsAndSize = QByteArray("\x04\x00\x10", 3) + syncsafe(int(frames.size()));
    return "ID3" + flagsAndSize + frames + "3DI" + flagsAndSize;
}

// An ELF header (System V ABI: "\x7F" "ELF", 64-bit, little-endian, version 1, x86-64), then
// bytes that stand in for machine code.
QByteArray elf()
{
    return QByteArray("\x7F"
                      "ELF\x02\x01\x01\x00",
                      8) +
           QByteArray(8, '\0') + QByteArray("\x03\x00\x3E\x00\x01\x00\x00\x00", 8) +
           randomBytes(99, 200000);
}

} // namespace

class TestMp3Length : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QByteArray& content, const char* name = "stream.mp3")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // frames: the audio frames the length is made of (-1: no length); infoFrames: the info
    // frames at its start, which mpg123_scan counts as frames; believed: the length is the info
    // frame's, within two frames of mpg123_scan's. A stream with a damaged header tells a
    // believed info frame (its count) from a counted stream (one frame less).
    void crafted_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("infoFrames");
        QTest::addColumn<bool>("believed");
        const QByteArray forty = cbrFrames(40);
        const quint32 fortyBytes = quint32(417 + forty.size());
        const int frame20 = 417 + cbrFrames(20).size();

        QTest::newRow("no info frame") << forty << 40 << 0 << false;
        QTest::newRow("Info frame that agrees") << tagged("Info", 40, 40) << 40 << 1 << true;
        QTest::newRow("Info frame that agrees, a header damaged")
            << damaged(tagged("Info", 40, 40), frame20) << 40 << 1 << true;
        QTest::newRow("Info frame claiming one frame more, a header damaged")
            << damaged(tagged("Info", 41, 40), frame20) << 41 << 1 << true;
        QTest::newRow("Info frame claiming twice the frames, a header damaged")
            << damaged(tagged("Info", 80, 40), frame20) << 39 << 1 << false;
        QTest::newRow("Info frame claiming twice the frames")
            << tagged("Info", 80, 40) << 40 << 1 << false;
        QTest::newRow("Info frame claiming 3.9 times the frames")
            << tagged("Info", 156, 40) << 40 << 1 << false;
        QTest::newRow("Info frame claiming fewer frames")
            << tagged("Info", 10, 40) << 40 << 1 << false;
        QTest::newRow("Info frame claiming no frames") << tagged("Info", 0, 40) << 40 << 1 << false;
        QTest::newRow("Info frame claiming twice the frames and the bytes")
            << xing("Info", 80, 2 * fortyBytes) + forty << 40 << 1 << false;
        QTest::newRow("Xing frame claiming more bytes than there are")
            << xing("Xing", 40, fortyBytes + 5000) + forty << 40 << 1 << false;
        QTest::newRow("Xing frame count alone, a header damaged")
            << damaged(xing("Xing", 40, {}) + forty, frame20) << 40 << 1 << true;
        QTest::newRow("Xing frame count alone, stream cut to half")
            << xing("Xing", 40, {}) + cbrFrames(20) << 20 << 1 << false;
        QTest::newRow("Xing frame that agrees, then ID3v1")
            << xing("Xing", 40, fortyBytes) + forty + id3v1() << 40 << 1 << true;
        QTest::newRow("VBRI frame that agrees, a header damaged")
            << damaged(vbri(fortyBytes, 40) + forty, frame20) << 40 << 1 << true;
        QTest::newRow("VBRI frame claiming twice the frames")
            << vbri(fortyBytes, 80) + forty << 40 << 1 << false;
        // The second info frame is played as a frame of silence, and mpg123_scan counts it.
        QTest::newRow("two streams glued, each with an Info frame that agrees")
            << tagged("Info", 40, 40) + tagged("Info", 20, 20) << 61 << 1 << false;

        QTest::newRow("noise before the stream")
            << randomBytes(1, 3000) + forty << 40 << 0 << false;
        QTest::newRow("ID3v2 tag, zero bytes, then the stream")
            << id3v2(500) + QByteArray(2000, '\0') + forty << 40 << 0 << false;
        QTest::newRow("three frames") << cbrFrames(3) << 3 << 0 << false;
        QTest::newRow("three frames, the last cut short")
            << cbrFrames(3).chopped(100) << 2 << 0 << false;
        QTest::newRow("three frames, then ID3v1") << cbrFrames(3) + id3v1() << 3 << 0 << false;
        QTest::newRow("ID3v2 tag, then three frames")
            << id3v2(100) + cbrFrames(3) << 3 << 0 << false;
        // Nothing confirms so short a stream in the middle of other data.
        QTest::newRow("three frames after noise")
            << randomBytes(2, 500) + cbrFrames(3) << -1 << 0 << false;
        QTest::newRow("three chained headers in noise")
            << randomBytes(3, 5000) + cbrFrames(3) + randomBytes(4, 5000) << -1 << 0 << false;

        // Headers that agree only in the bits every stream keeps chain as machine code does:
        // only an info frame may stand apart from the audio frames after it.
        QByteArray modesAlternate = forty;
        for (qsizetype at = 0, i = 0; at < modesAlternate.size();
             at += modesAlternate[at + 2] & 0x02 ? 418 : 417, ++i)
            modesAlternate[at + 3] = char(i % 2 ? 0x04 : 0x64);
        QTest::newRow("Info frame, then frames that alternate stereo and joint stereo, after noise")
            << randomBytes(6, 3000) + xing("Info", 40, fortyBytes) + modesAlternate << -1 << 0
            << false;

        // At the start, ADTS frames are the AAC reader's; behind noise, the MP3 reader's search.
        QTest::newRow("AAC in ADTS frames after noise")
            << randomBytes(6, 100) + adts(300) << -1 << 0 << false;
        QTest::newRow("ELF executable") << elf() << -1 << 0 << false;
        QTest::newRow("noise") << randomBytes(5, 300000) << -1 << 0 << false;
    }

    void crafted()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, frames);
        QFETCH(int, infoFrames);
        QFETCH(bool, believed);
        const QString path = write(stream);
        const double seconds = measureFile(path.toStdString());
        if (frames < 0) {
            QCOMPARE(seconds, -1.0);
            return;
        }
        QVERIFY2(std::abs(seconds - frames * kSamplesPerFrame / kRate) < 1e-9,
                 qPrintable(QString::number(seconds, 'g', 17)));

        const std::optional<SoundFile> file = SoundFile::open(path.toStdString());
        QVERIFY(file);
        const std::optional<mpg123ref::Scan> scan = mpg123ref::scanFrames(*file);
        QVERIFY(scan);
        const std::optional<mp3::FirstFrame> first = mp3::findFirstFrame(*file, 0, file->size());
        QVERIFY(first);
        if (scan->firstAt != first->at)
            return;
        const std::int64_t counted = scan->count.frames - infoFrames;
        if (believed)
            QVERIFY2(std::abs(counted - frames) <= 2, qPrintable(QString::number(counted)));
        else
            QCOMPARE(counted, std::int64_t(frames));
    }

    // LAME's own tags are believed: the length is what libmpg123 decodes with the gapless trim,
    // and what the fixture was made with.
    void believedLameTags_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"mp3_vbr_xing.mp3", "mp3_cbr_info.mp3", "mp3_mpeg2_16k.mp3", "mp3_mpeg25_8k.mp3",
              "mp3_id3v2_large.mp3", "mp3_id3v2_60k.mp3", "mp3_zeros_200k_before.mp3"})
            QTest::newRow(name) << QString(name);
    }

    void believedLameTags()
    {
        QFETCH(QString, name);
        const QString folder = qEnvironmentVariable("KLW_FIXTURES");
        const QHash<QByteArray, double> manifest = readManifest(folder + "/expected.tsv");
        const std::string path = QDir(folder).filePath(name).toStdString();
        const std::optional<SoundFile> file = SoundFile::open(path);
        QVERIFY2(file, "KLW_FIXTURES must name the folder of made fixtures (test make_fixtures)");
        const std::optional<mp3::FirstFrame> first = mp3::findFirstFrame(*file, 0, file->size());
        QVERIFY(first);
        const std::optional<std::int64_t> decoded = mpg123ref::decodedSamples(*file);
        QVERIFY(decoded);
        const double seconds = measureFile(path);
        QCOMPARE(std::llround(seconds * double(first->header.rate)), *decoded);
        QVERIFY(std::abs(seconds - manifest.value(name.toUtf8())) < 1e-9);
    }

    // LAME tags as LAME and libavformat write them, on streams whose tag was once refused: the
    // length is the tag's to the sample, and it is what libmpg123 plays.
    void lameTagTrimmed_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qint64>("samples");
        const QByteArray audio = cbrFrames(40);
        const QByteArray lame = lameInfoFrame(audio.left(4), "LAME3.100", audio, 40) + audio;
        const qint64 trimmed = 40 * kSamplesPerFrame - kLameDelay - kLamePadding;

        QTest::newRow("LAME") << lame << trimmed;
        QTest::newRow("LAME, then ID3v1") << lame + id3v1() << trimmed;
        // libavformat writes its own header on the info frame: stereo, not original, where the
        // audio of libmp3lame is joint stereo and original.
        QTest::newRow("libavformat: info frame in another mode, not original")
            << lameInfoFrame(bytes({0xFF, 0xFB, 0x90, 0x00}), "Lavc59.37", audio, 40) + audio
            << trimmed;
        const QByteArray protectedAudio = protectedFrames(40);
        QTest::newRow("LAME with CRCs")
            << lameInfoFrame(protectedAudio.left(4), "LAME3.100", protectedAudio, 40) +
                   protectedAudio
            << trimmed;
        QTest::newRow("LAME, then Lyrics3 v2 and ID3v1")
            << lame + lyrics3v2(60) + id3v1() << trimmed;
        QTest::newRow("LAME, then Lyrics3 v2") << lame + lyrics3v2(60) << trimmed;
        QTest::newRow("LAME, then ID3v2.4 with a footer")
            << lame + id3v24WithFooter(4000) << trimmed;
        QTest::newRow("LAME, then zero bytes") << lame + QByteArray(3000, '\0') << trimmed;
    }

    void lameTagTrimmed()
    {
        QFETCH(QByteArray, stream);
        QFETCH(qint64, samples);
        const QString path = write(stream);
        const double seconds = measureFile(path.toStdString());
        QVERIFY2(std::abs(seconds - double(samples) / kRate) < 1e-9,
                 qPrintable(QString::number(seconds * kRate, 'g', 17)));

        const std::optional<SoundFile> file = SoundFile::open(path.toStdString());
        QVERIFY(file);
        QCOMPARE(mpg123ref::decodedSamples(*file), std::optional<std::int64_t>(samples));
    }

    // The LAME tag's CRC covers the frame up to it, and only that: a change anywhere in the
    // first 190 bytes, the CRC itself included, makes the tag the encoder's no longer.
    void lameTagCrcCovers_data()
    {
        QTest::addColumn<int>("changedAt"); // -1: nothing changed
        QTest::addColumn<bool>("intact");
        QTest::newRow("as written") << -1 << true;
        QTest::newRow("side information") << 4 << false;
        QTest::newRow("frame count") << 47 << false;
        QTest::newRow("table of contents") << 100 << false;
        QTest::newRow("encoder version") << 162 << false;
        QTest::newRow("encoder delay") << 177 << false;
        QTest::newRow("last byte covered") << 189 << false;
        QTest::newRow("the CRC") << 191 << false;
        QTest::newRow("after the CRC") << 192 << true;
    }

    void lameTagCrcCovers()
    {
        QFETCH(int, changedAt);
        QFETCH(bool, intact);
        const QByteArray audio = cbrFrames(40);
        QByteArray frame = lameInfoFrame(audio.left(4), "LAME3.100", audio, 40);
        // Every byte value in the side information and the table of contents, which no field
        // reads, so that the CRC passes through all of its table; the CRC is the tests' own.
        for (int i = 4; i < 36; ++i)
            frame[i] = char(i * 7);
        for (int i = 52; i < 152; ++i)
            frame[i] = char(i * 5 + 3);
        const quint16 crc = lameTagCrc(frame.left(190));
        frame[190] = char(crc >> 8);
        frame[191] = char(crc & 0xFF);
        if (changedAt >= 0)
            frame[changedAt] = char(frame[changedAt] ^ 0x10);

        const auto* data = reinterpret_cast<const std::uint8_t*>(frame.constData());
        const std::optional<MpegHeader> header = decodeMpegHeader(qFromBigEndian<quint32>(data));
        QVERIFY(header);
        const std::optional<InfoFrame> info =
            parseInfoFrame({data, std::size_t(frame.size())}, *header);
        QVERIFY(info && info->gapless);
        QCOMPARE(info->tagIntact, intact);
    }

    // MPEG frames in a WAVE file, then zero bytes to a data chunk of 4 GiB: the frames count,
    // and the zero bytes are read no further than the resync limit.
    void wavePaddedWithZeroBytes()
    {
        const QByteArray frames = cbrFrames(49);
        const QByteArray format = bytes({0x55, 0, 2, 0}) + le32(44100) + le32(16000) +
                                  bytes({1, 0, 0, 0, 12, 0, 1, 0}) + le32(2) +
                                  bytes({0xA2, 0x01, 1, 0, 0x71, 0x05});
        const quint32 dataSize = 0xFFFFFF00;
        const QByteArray head = "RIFF" + le32(4 + 8 + 30 + 8 + dataSize) + "WAVE" + "fmt " +
                                le32(30) + format + "data" + le32(dataSize);
        const QString path = write(head + frames, "padded.wav");
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), off_t(head.size()) + dataSize), 0);
        const double seconds = measureFile(path.toStdString());
        QVERIFY2(std::abs(seconds - 49 * kSamplesPerFrame / kRate) < 1e-9,
                 qPrintable(QString::number(seconds, 'g', 17)));
    }
};

QTEST_GUILESS_MAIN(TestMp3Length)
#include "tst_mp3length.moc"
