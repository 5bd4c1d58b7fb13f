// The frame walk of the MP3 reader against libmpg123's own count (mpg123_scan) from the same
// first frame: on every fixture, on streams made to hit each rule of the walk, and on noise
// between frames.
#include "FixtureManifest.h"
#include "Mp3FrameWalk.h"
#include "Mp3Limits.h"
#include "Mpg123Reference.h"
#include "SoundFile.h"
#include "SoundProbe.h"
#include "TestBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

using namespace klw::media;
using klw::media::mp3::FrameCount;

namespace {

// A frame: the four header bytes, then a body of zeros (no decoder reads it here).
QByteArray frame(const QByteArray& header, int size)
{
    return header + QByteArray(size - 4, '\0');
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, joint stereo: 417 bytes, 1152 samples.
const QByteArray kL3Header = bytes({0xFF, 0xFB, 0x90, 0x64});
const QByteArray kL3 = frame(kL3Header, 417);
// The same with the padding bit: 418 bytes.
const QByteArray kL3PaddedHeader = bytes({0xFF, 0xFB, 0x92, 0x64});
// The same with a CRC after the header.
const QByteArray kL3Crc = frame(bytes({0xFF, 0xFA, 0x90, 0x64}), 417);
// MPEG-2 layer III, 64 kbit/s, 22.05 kHz: 208 bytes, 576 samples.
const QByteArray kMpeg2L3 = frame(bytes({0xFF, 0xF3, 0x80, 0x64}), 208);
// MPEG-2.5 layer III, 32 kbit/s, 8 kHz, mono: 288 bytes, 576 samples.
const QByteArray kMpeg25L3 = frame(bytes({0xFF, 0xE3, 0x48, 0xC4}), 288);
// The reserved version bits 01, layer III, 64 kbit/s at the first rate: libmpg123 reads it as
// MPEG-2.5 at 11.025 kHz, 417 bytes.
const QByteArray kReservedVersion = frame(bytes({0xFF, 0xEB, 0x80, 0x64}), 417);
// MPEG-1 layer II, 64 kbit/s, 32 kHz: 288 bytes, 1152 samples.
const QByteArray kL2 = frame(bytes({0xFF, 0xFD, 0x48, 0xC4}), 288);
// MPEG-1 layer I, 32 kbit/s, 32 kHz, mono: 48 bytes, 384 samples.
const QByteArray kL1 = frame(bytes({0xFF, 0xFF, 0x18, 0xC0}), 48);
// Free format (bitrate index 0), MPEG-1 layer III, 44.1 kHz: the size is where the next header
// begins.
const QByteArray kFreeHeader = bytes({0xFF, 0xFB, 0x00, 0x64});
const QByteArray kFreePaddedHeader = bytes({0xFF, 0xFB, 0x02, 0x64});

QByteArray id3v2(int payload, const QByteArray& content = {}, int flags = 0)
{
    QByteArray tag = QByteArray("ID3\x04\x00", 5) + char(flags) +
                     bytes({(payload >> 21) & 0x7F, (payload >> 14) & 0x7F, (payload >> 7) & 0x7F,
                            payload & 0x7F});
    return tag + content + QByteArray(payload - content.size(), '\0');
}

// APEv2 with header and footer, one item.
QByteArray apeTag()
{
    const QByteArray item = le32(4) + le32(0) + QByteArray("Title\0Tone", 10);
    const auto part = [&](quint32 flags) {
        return "APETAGEX" + le32(2000) + le32(quint32(item.size() + 32)) + le32(1) + le32(flags) +
               QByteArray(8, '\0');
    };
    return part(0xA0000000) + item + part(0x80000000);
}

QByteArray id3v1()
{
    return "TAG" + QByteArray(124, ' ') + char(0xFF);
}

} // namespace

class TestMp3FrameWalk : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QByteArray& content)
    {
        const QString path = m_dir.filePath("stream.mp3");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // From where libmpg123 finds the first frame, the walk and mpg123_scan count the same frames
    // and samples: from the file alone, and going on from its first 64 KiB already read, as the
    // probe hands them over.
    static void compareWithScan(const QString& path, std::optional<FrameCount>* walked = nullptr)
    {
        std::optional<SoundFile> file = SoundFile::open(path.toStdString());
        QVERIFY(file);
        const std::optional<mpg123ref::Scan> scan = mpg123ref::scanFrames(*file);
        if (!scan) {
            if (walked)
                walked->reset();
            return;
        }
        std::vector<std::uint8_t> head(std::min<std::uint64_t>(64 * 1024, file->size()));
        QCOMPARE(file->readAt(0, head), head.size());
        for (const bool withHead : {false, true}) {
            file->setHead(withHead ? std::span<const std::uint8_t>(head)
                                   : std::span<const std::uint8_t>());
            const mp3::Walk walk = mp3::walkFrames(*file, scan->firstAt, file->size());
            QVERIFY(!walk.gaveUp);
            QVERIFY2(walk.count == scan->count,
                     qPrintable(QString("walk %1: %2 frames, %3 samples; mpg123_scan: %4 frames, "
                                        "%5 samples")
                                    .arg(withHead ? "from the head" : "from the file")
                                    .arg(walk.count.frames)
                                    .arg(walk.count.samples)
                                    .arg(scan->count.frames)
                                    .arg(scan->count.samples)));
            if (walked)
                *walked = walk.count;
        }
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void fixtures_data()
    {
        QTest::addColumn<QString>("path");
        const QString folder = qEnvironmentVariable("KLW_FIXTURES");
        QList<QByteArray> names = readManifest(folder + "/expected.tsv").keys();
        if (names.isEmpty())
            QFAIL("KLW_FIXTURES must name the folder of made fixtures (test make_fixtures)");
        std::sort(names.begin(), names.end());
        // Every fixture: the reader tries MPEG on whatever no other reader claims.
        for (const QByteArray& name : names)
            QTest::newRow(name.constData()) << QDir(folder).filePath(QString::fromUtf8(name));
    }

    void fixtures()
    {
        QFETCH(QString, path);
        compareWithScan(path);
    }

    // frames: what libmpg123 counts, worked out by hand, so that each row shows it reaches the
    // rule it is about (0: no first frame).
    void crafted_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("frames");
        const QByteArray ten = kL3.repeated(10);

        QTest::newRow("layer III") << ten << 10;
        QTest::newRow("layer III with CRC") << kL3Crc.repeated(10) << 10;
        QTest::newRow("layer II") << kL2.repeated(10) << 10;
        QTest::newRow("layer I") << kL1.repeated(10) << 10;
        QTest::newRow("MPEG-2.5") << kMpeg25L3.repeated(10) << 10;
        QTest::newRow("padded and unpadded frames")
            << (kL3 + frame(kL3PaddedHeader, 418)).repeated(5) << 10;

        QByteArray free;
        for (int i = 0; i < 10; ++i)
            free += i % 3 ? frame(kFreePaddedHeader, 501) : frame(kFreeHeader, 500);
        QTest::newRow("free format, some frames padded") << free << 10;
        // The search for the next header starts one byte after the header: a free-format
        // layer I header right after another is part of its body.
        QTest::newRow("free format, headers back to back")
            << ten + bytes({0xFF, 0xFF, 0x00, 0xC0}).repeated(20) + ten << 30;
        QTest::newRow("free format, frames too large for libmpg123")
            << frame(kFreeHeader, 4000).repeated(5) << 0;
        QTest::newRow("free-format header in junk, no next header")
            << ten + frame(kFreeHeader, 600) + ten << 20;
        // The search for the next header runs into the end of the file: libmpg123 stops there.
        QTest::newRow("free-format header in junk near the end")
            << ten + frame(kFreeHeader, 600) + kL3.repeated(3) << 10;
        // Free-format frames smaller than their side info are junk.
        QTest::newRow("free format, frames smaller than the side info")
            << ten + frame(kFreeHeader, 20).repeated(5) + ten << 20;
        // Five failed searches for a free-format size, each header of another stream; the sixth
        // search in the same frame is not made, so these free-format frames are junk too.
        QByteArray misses;
        for (const auto& [rate, mode] :
             {std::pair{0x00, 0x00}, {0x04, 0x00}, {0x08, 0x00}, {0x00, 0x80}, {0x04, 0x80}})
            misses += frame(bytes({0xFF, 0xFB, rate, mode}), 100);
        QTest::newRow("free format after five failed free-format searches")
            << ten + misses + frame(kFreeHeader, 500).repeated(5) + ten << 20;

        // The walk takes a frame by its header's size and checks once it has decoded a header
        // like it; these differ from the first in what the size and the checks do not read
        // (private bit, mode extension, copyright, original, emphasis), in the bitrate, the
        // channel mode or the protection bit, which they do.
        QByteArray unread;
        for (const auto& [third, fourth] :
             {std::pair{0x91, 0x64}, {0x90, 0x74}, {0x90, 0x6C}, {0x90, 0x67}, {0x93, 0x7F}})
            unread += frame(bytes({0xFF, 0xFB, third, fourth}), third & 2 ? 418 : 417);
        QTest::newRow("bits the size does not depend on change")
            << (ten + unread).repeated(3) << 45;
        // 160 and 192 kbit/s at 44.1 kHz: 522 and 626 bytes.
        const QByteArray vbr = kL3 + frame(bytes({0xFF, 0xFB, 0xA0, 0x64}), 522) +
                               frame(bytes({0xFF, 0xFB, 0xB2, 0x64}), 627);
        QTest::newRow("bitrate changes every frame") << vbr.repeated(10) << 30;
        QTest::newRow("a mono frame between joint stereo ones")
            << ten + frame(bytes({0xFF, 0xFB, 0x90, 0xC4}), 417) + ten << 21;
        QTest::newRow("protection bit changes mid-stream")
            << (ten + kL3Crc.repeated(3)).repeated(3) << 39;
        // Two blocks of 1 MiB and a bit: frames lie across the ends of the head and the blocks.
        QTest::newRow("stream across block ends")
            << (kL3 + frame(kL3PaddedHeader, 418)).repeated(2600) << 5200;
        QTest::newRow("junk across the end of the head")
            << kL3.repeated(157) + QByteArray(300, '\0') + kL3.repeated(10) << 167;

        QTest::newRow("rate changes mid-stream") << ten + kMpeg2L3.repeated(10) << 20;
        QTest::newRow("reserved version bits mid-stream")
            << ten + kReservedVersion.repeated(10) << 20;
        QTest::newRow("layer changes mid-stream") << ten + kL2.repeated(10) << 20;

        QTest::newRow("zero bytes between frames") << ten + QByteArray(1000, '\0') + ten << 20;
        // After the four bytes read as a header, the resync shifts in one byte less than its
        // limit.
        QTest::newRow("resync limit less one zero bytes between frames")
            << ten + QByteArray(int(mp3::kResyncLimit) - 1, '\0') + ten << 20;
        QTest::newRow("resync limit of zero bytes between frames: resync gives up")
            << ten + QByteArray(int(mp3::kResyncLimit), '\0') + ten << 10;
        QTest::newRow("a lone header byte between frames") << ten + '\xFF' + ten << 20;

        // A header inside the tag would be a frame if the tag were searched rather than skipped.
        QTest::newRow("ID3v2 tag in the middle") << ten + id3v2(600, kL3.left(500)) + ten << 20;
        // The footer flag adds 10 bytes to the tag: here they are the start of the next frame.
        QTest::newRow("ID3v2 tag with the footer flag and no footer")
            << ten + id3v2(100, {}, 0x10) + ten << 19;
        QTest::newRow("ID3v2 tag with a size that is not syncsafe")
            << ten + QByteArray("ID3\x04\x00\x00\x00\x00\x80\x00", 10) + ten << 20;
        QTest::newRow("ID3v2 tag claiming more than the file") << ten + id3v2(600).left(50) << 10;

        QTest::newRow("last frame cut short") << ten.chopped(1) << 9;
        QTest::newRow("last frame only a header") << ten + kL3Header << 10;
        // The padding bit says 418 bytes: the next header's first byte is read as body, that
        // frame is lost to the resync, and the one after it is found again.
        QTest::newRow("frame whose padding bit lies")
            << kL3.repeated(5) + kL3PaddedHeader + kL3.mid(4) + kL3.repeated(4) << 9;

        QTest::newRow("ID3v1 at the end") << ten + id3v1() << 10;
        QTest::newRow("TAG that is not at the end") << ten + id3v1() + ten << 20;
        QTest::newRow("APEv2 and ID3v1 at the end") << ten + apeTag() + id3v1() << 10;
        QTest::newRow("APEv2 in the middle") << ten + apeTag() + ten << 20;
        QTest::newRow("APET that is no tag, frames right after it") << ten + "APET" + ten << 20;
        QTest::newRow("APETAGEX of another version")
            << ten + apeTag().replace(8, 4, le32(1000)) + ten << 20;
        QTest::newRow("Lyrics3 before ID3v1")
            << ten + "LYRICSBEGININDx" + "LYRICS200" + id3v1() << 10;
    }

    void crafted()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, frames);
        std::optional<FrameCount> walked;
        compareWithScan(write(stream), &walked);
        QCOMPARE(walked ? walked->frames : 0, std::int64_t(frames));
    }

    // Random bytes hold false headers and tag names: the walk takes them as libmpg123 does.
    void noiseBetweenFrames_data()
    {
        QTest::addColumn<QByteArray>("stream");
        const QByteArray ten = kL3.repeated(10);
        for (quint32 seed = 1; seed <= 8; ++seed) {
            QTest::addRow("%u KiB of noise between frames, seed %u", seed, seed)
                << ten + randomBytes(seed, int(seed) * 1024) + ten;
            QTest::addRow("noise after free-format frames, seed %u", seed)
                << frame(kFreeHeader, 480).repeated(4) + randomBytes(seed + 100, 8000);
            QTest::addRow("noise after a rate change, seed %u", seed)
                << ten + kMpeg2L3.repeated(3) + randomBytes(seed + 200, 4000) + ten;
        }
    }

    void noiseBetweenFrames()
    {
        QFETCH(QByteArray, stream);
        compareWithScan(write(stream));
    }

    // Each frame lasts its own samples at its own rate, whatever the first frame said.
    void lengthAcrossRateChange()
    {
        const double seconds =
            measureFile(write(kL3.repeated(10) + kMpeg2L3.repeated(10)).toStdString());
        const double expected = 10 * 1152 / 44100.0 + 10 * 576 / 22050.0;
        QVERIFY2(std::abs(seconds - expected) < 1e-9,
                 qPrintable(QString::number(seconds, 'g', 17)));
    }
};

QTEST_GUILESS_MAIN(TestMp3FrameWalk)
#include "tst_mp3framewalk.moc"
