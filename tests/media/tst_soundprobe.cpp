// The format readers as measureFile() uses them: every fixture against its
// manifest, content sniffing, and odd or hostile bytes.
#include "AdtsReader.h"
#include "FixtureManifest.h"
#include "MeasureControl.h"
#include "MidiReader.h"
#include "Mp3Reader.h"
#include "Mp4Reader.h"
#include "SndfileReader.h"
#include "SoundFile.h"
#include "SoundProbe.h"
#include "TestBytes.h"
#include "WaveReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

using namespace klw::media;

// Registers Reason with Qt's meta-type system, which QTest::addColumn<Reason> and QFETCH need in
// order to store it in data rows.
Q_DECLARE_METATYPE(klw::media::Reason)

namespace {

// Far below one sample at any rate, far above rounding.
constexpr double kTolerance = 1e-9;

// Builds one RIFF chunk: four id bytes, the size field from le32, then the body. The declared size
// may differ from the body's length, so rows can claim sizes the bytes do not hold, as in
// chunk("data", 0xFFFFFFFF, data), which writes an 8-byte header and then 2000 bytes.
QByteArray chunk(const char* id, quint32 size, const QByteArray& body)
{
    // QByteArray(id, 4) takes exactly four bytes, so every id passed must have at least four
    // characters, as "fmt " and "odd " do.
    QByteArray c = QByteArray(id, 4) + le32(size) + body;
    // The pad byte depends on the body's real length, not the declared size, so the next chunk
    // starts at an even offset. Rows that need an odd chunk without a pad build it by hand
    // instead.
    if (body.size() % 2)
        c += '\0';
    return c;
}

// Declares the body's true length, for chunks whose header is honest.
QByteArray chunk(const char* id, const QByteArray& body)
{
    return chunk(id, quint32(body.size()), body);
}

// Builds a PCM format chunk (tag 1) of 16 bytes. For example, fmtPcm(1, 8000, 16) gives a block
// align of 2 and a byte rate of 16000, which makes a 24-byte chunk with its header.
QByteArray fmtPcm(quint16 channels, quint32 rate, quint16 bits)
{
    // Computed in int, then narrowed. For 2 channels of 16 bits this is 4, and for 0 channels it
    // is 0, which the zero-channels row relies on.
    const quint16 blockAlign = quint16(channels * bits / 8);
    return chunk("fmt ", le16(1) + le16(channels) + le32(rate) + le32(rate * blockAlign) +
                             le16(blockAlign) + le16(bits));
}

// The default RIFF size is 4 + chunks.size(): the "WAVE" form type plus every chunk, which is the
// whole file less its first 8 bytes. Rows pass their own size, such as 0xFFFFFFFF, 36 or 0, to
// imitate unfinished or broken headers.
QByteArray riff(const QByteArray& chunks, std::optional<quint32> riffSize = std::nullopt)
{
    return "RIFF" + le32(riffSize.value_or(quint32(4 + chunks.size()))) + "WAVE" + chunks;
}

// Deterministic, non-constant bytes: each byte is i * 37 truncated to a char. The count is in
// bytes, not frames, so samples(2000) at 16-bit mono holds 1000 frames.
QByteArray samples(int bytes)
{
    QByteArray s(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        s[i] = char(i * 37);
    return s;
}

// An ADTS frame (ISO/IEC 13818-7, 6.2) of AAC LC, MPEG-4, stereo, at rate index 4 (44.1 kHz)
// unless given, `blocks` raw data blocks of 1024 samples; the body is zero bytes, which nothing
// here decodes. With crc, the header is 9 bytes.
QByteArray adtsFrame(int bodySize, int blocks = 1, int rateIndex = 4, bool crc = false)
{
    // The 13-bit frame-length field counts the whole frame: the 7-byte header, 2 CRC bytes when
    // crc is set, and the body. adtsFrame(300) is therefore 307 bytes long.
    const int length = 7 + (crc ? 2 : 0) + bodySize;
    QByteArray f;
    f += char(0xFF);
    // Completes the 12-bit syncword. It then sets an MPEG-4 id, layer 0, and protection_absent,
    // which is 1 without a CRC (0xF1) and 0 with one (0xF0).
    f += char(crc ? 0xF0 : 0xF1);
    // The profile field holds 1, which is LC. rateIndex goes in bits 5..2, and the private bit and
    // the top channel-configuration bit are 0.
    f += char(1 << 6 | rateIndex << 2 | 0); // profile LC, the channel configuration's high bit
    // The top two bits make the channel configuration 2. The last two bits hold bits 12..11 of the
    // length, which are 0 for 307.
    f += char(2 << 6 | length >> 11);       // channel configuration 2
    // Bits 10..3 of the length. The char conversion keeps the low 8 bits, so for 307 this byte is
    // 38.
    f += char(length >> 3);
    // The low 3 bits of the length go on top, followed by the first 5 bits of buffer fullness, all
    // set.
    f += char((length & 7) << 5 | 0x1F);
    // The rest of buffer fullness, all ones, then the number of raw data blocks minus one in the
    // low 2 bits. blocks must therefore lie between 1 and 4.
    f += char(0xFC | (blocks - 1));
    // Zero bytes fill the frame to its declared length. With crc, the first two of them stand as
    // the CRC, so the frame's length field always matches its bytes.
    return f + QByteArray(length - 7, '\0');
}

// A view of the array's bytes with no copy: `a` must outlive the span. recognition() uses it only
// within a single recognises() call.
std::span<const std::uint8_t> bytesOf(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), std::size_t(a.size())};
}

} // namespace

// Runs the format readers through measureFile() on files written at run time into a temporary
// folder, and on prebuilt fixtures found through KLW_FIXTURES.
class TestSoundProbe : public QObject
{
    Q_OBJECT

private:
    // Holds every file the tests write. Rows reuse names such as "odd.wav", so each row overwrites
    // the one before. The folder and its contents go when the object is destroyed.
    QTemporaryDir m_dir;

    // Creates or truncates the file and writes all bytes. Any failure to open or a short write is
    // qFatal, which ends the whole run rather than failing one row.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Plain PCM counted from its chunks must be what libsndfile makes of the same
    // file.
    static void compareWithLibrary(const QString& path)
    {
        // encodeName gives the file name in the file system's encoding, so non-ASCII temporary
        // paths still open.
        std::optional<SoundFile> file = SoundFile::open(QFile::encodeName(path).toStdString());
        QVERIFY(file);
        // The same opened file is handed to both readers. value_or(-1) below makes "no length"
        // from both sides compare equal.
        const std::optional<double> counted = WaveReader().length(*file).seconds;
        const std::optional<double> library =
            WaveReader(WaveReader::Pcm::byLibrary).length(*file).seconds;
        // An exact comparison, not within kTolerance: both ways must come to the very same double.
        QCOMPARE(counted.value_or(-1), library.value_or(-1));
    }

    // A negative expected value means measureFile must report exactly -1.0. Otherwise the result
    // must fall within kTolerance. Both values print with 17 significant digits, so a difference
    // in the last places still shows.
    static void compareLength(double actual, double expected)
    {
        if (expected < 0)
            QCOMPARE(actual, -1.0);
        else
            QVERIFY2(std::abs(actual - expected) < kTolerance,
                     qPrintable(QString("got %1 s, expected %2 s")
                                    .arg(actual, 0, 'g', 17)
                                    .arg(expected, 0, 'g', 17)));
    }

private slots:
    // Runs once before every other slot, so no test writes into a folder that could not be
    // created.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Builds one row per manifest entry, keyed by file name, with its expected length. An empty
    // manifest fails the data function, so no fixture row runs at all.
    void fixtures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("expected");
        const QString folder = qEnvironmentVariable("KLW_FIXTURES");
        const QHash<QByteArray, double> expected = readManifest(folder + "/expected.tsv");
        if (expected.isEmpty())
            QFAIL("KLW_FIXTURES must name the folder of made fixtures (test "
                  "make_fixtures)");
        QList<QByteArray> names = expected.keys();
        // QHash keys come in no fixed order; sorting keeps the row order the same on every run.
        std::sort(names.begin(), names.end());
        for (const QByteArray& name : names)
            QTest::newRow(name.constData())
                << QDir(folder).filePath(QString::fromUtf8(name)) << expected[name];
    }

    // Every fixture must measure as its manifest says. WAVE fixtures must also agree with
    // libsndfile.
    void fixtures()
    {
        QFETCH(QString, path);
        QFETCH(double, expected);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        compareLength(measureFile(path.toStdString()), expected);
        if (path.endsWith(".wav"))
            compareWithLibrary(path);
    }

    // WAVE headers that recorders, crashes and crafted files leave behind.
    void oddWaveHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("expected");
        // Mono, 8 kHz, 16 bits: 2 bytes a frame, so the 2000 sample bytes below are 1000 frames,
        // or 0.125 s.
        const QByteArray fmt = fmtPcm(1, 8000, 16);
        const QByteArray data = samples(2000); // 1000 frames

        // Both sizes are 0xFFFFFFFF, as an unfinished recording leaves them. The length must come
        // from the 2000 bytes that are present.
        QTest::newRow("data size 0xFFFFFFFF")
            << riff(fmt + chunk("data", 0xFFFFFFFF, data), 0xFFFFFFFF) << 1000 / 8000.0;
        // 36 is 4 + 24 + 8: the form type, the fmt chunk and an empty data chunk header. The bytes
        // after that header still count.
        QTest::newRow("data size 0, RIFF size of an empty file")
            << riff(fmt + chunk("data", 0, data), 36) << 1000 / 8000.0;
        QTest::newRow("data size 0, RIFF size 0")
            << riff(fmt + chunk("data", 0, data), 0) << 1000 / 8000.0;
        // A data size of 0 followed by another chunk is a finished header with no audio, so there
        // is no length. The LIST body is "INFO", "ISFT", a size of 2 and "ab": 14 bytes.
        QTest::newRow("data size 0, finished header, chunk after it")
            << riff(fmt + chunk("data", 0, {}) + chunk("LIST", "INFOISFT" + le32(2) + "ab"))
            << -1.0;
        // Only the 2000 bytes that exist are counted, not the million the header claims.
        QTest::newRow("data size beyond the end")
            << riff(fmt + chunk("data", 1000000, data)) << 1000 / 8000.0;
        // A block align of 4 gives 4003 / 4 = 1000 whole frames. The 3 spare bytes are dropped,
        // and chunk() adds a pad byte because 4003 is odd.
        QTest::newRow("odd byte count: whole frames only")
            << riff(fmtPcm(2, 8000, 16) + chunk("data", samples(4003))) << 1000 / 8000.0;
        // 12 bytes of RIFF header, 24 of fmt chunk, then 6 of the 8-byte data header, so the data
        // size field is cut.
        QTest::newRow("cut inside the data chunk header")
            << riff(fmt + chunk("data", data)).left(12 + 24 + 6) << -1.0;
        QTest::newRow("no data chunk") << riff(fmt + chunk("LIST", "INFO")) << -1.0;
        QTest::newRow("no fmt chunk") << riff(chunk("data", data)) << -1.0;
        // fmtPcm(0, ...) also makes the block align 0.
        QTest::newRow("zero channels") << riff(fmtPcm(0, 8000, 16) + chunk("data", data)) << -1.0;
        QTest::newRow("zero sample rate") << riff(fmtPcm(1, 0, 16) + chunk("data", data)) << -1.0;
        // A LIST size far past the end hides the data chunk from a walk by sizes, so there is no
        // length.
        QTest::newRow("chunk size beyond the end before the data")
            << riff(fmt + chunk("LIST", 0x7FFFFFF0, "INFO") + chunk("data", data)) << -1.0;
        // 5000 chunks of 8 bytes, 40000 bytes in all, lie between fmt and data.
        QByteArray many;
        for (int i = 0; i < 5000; ++i)
            many += chunk("junk", {});
        QTest::newRow("5000 empty chunks before the data")
            << riff(fmt + many + chunk("data", data)) << 1000 / 8000.0;
        // Needs the same 5000-chunk walk, ending in the unfinished-recording sizes of the first
        // row.
        QTest::newRow("5000 empty chunks before unfinished data")
            << riff(fmt + many + chunk("data", 0xFFFFFFFF, data), 0xFFFFFFFF) << 1000 / 8000.0;
        // Built by hand so that no pad follows "abc". The data chunk then starts at an odd offset
        // and must still be found.
        QTest::newRow("odd chunk without its pad byte")
            << riff(fmt + "odd " + le32(3) + "abc" + chunk("data", data)) << 1000 / 8000.0;
        // The byte after "abc" is 0x01, not 0. Skipping it as a pad lands on "data"; not skipping
        // it gives an id starting with 0x01.
        QTest::newRow("odd chunk with a pad byte that starts no id")
            << riff(fmt + "odd " + le32(3) + "abc" + '\x01' + chunk("data", data)) << 1000 / 8000.0;
        // The same missing pad, this time in front of the fmt chunk, so fmt itself starts at an
        // odd offset.
        QTest::newRow("odd chunk without its pad byte before the fmt chunk")
            << riff("odd " + le32(3) + "abc" + fmt + chunk("data", data)) << 1000 / 8000.0;

        // Formats that only libsndfile counts, and PCM that is not plain.
        const auto format = [](quint16 tag, quint16 channels, quint16 blockAlign, quint16 bits,
                               const QByteArray& extension = {}) {
            // The rate is fixed at 8000 and the byte rate at 8000 * blockAlign. The extension
            // bytes are appended inside the chunk, so its size includes them.
            return chunk("fmt ", le16(tag) + le16(channels) + le32(8000) +
                                     le32(8000u * blockAlign) + le16(blockAlign) + le16(bits) +
                                     extension);
        };
        const QByteArray pcmGuid("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71",
                                 16);
        // Differs from pcmGuid only in its first byte, 3, which is the same value as the float
        // format tag used in the next row.
        const QByteArray floatGuid = QByteArray(1, '\x03') + pcmGuid.mid(1);
        // A block align of 4 turns 2000 bytes into 500 frames, or 0.0625 s.
        QTest::newRow("float 32, 500 frames")
            << riff(format(3, 1, 4, 32) + chunk("data", data)) << 500 / 8000.0;
        // The extension is a size of 22, then 12 valid bits, a channel mask of 4 and the GUID. The
        // block align of 2 still gives 1000 frames.
        QTest::newRow("extensible PCM 16, valid bits 12")
            << riff(format(0xFFFE, 1, 2, 16, le16(22) + le16(12) + le32(4) + pcmGuid) +
                    chunk("data", data))
            << 1000 / 8000.0;
        QTest::newRow("extensible float 32")
            << riff(format(0xFFFE, 1, 4, 32, le16(22) + le16(32) + le32(4) + floatGuid) +
                    chunk("data", data))
            << 500 / 8000.0;
        // -2 checks only agreement with libsndfile. One 16-bit channel implies a block align of 2,
        // which this header contradicts.
        QTest::newRow("PCM 16, block align 4 for one channel")
            << riff(format(1, 1, 4, 16) + chunk("data", data)) << -2.0;
        QTest::newRow("PCM 12 bits") << riff(format(1, 1, 2, 12) + chunk("data", data)) << -2.0;
        // A block align of 2050 makes 20500 bytes into 10 frames. Even so, the expected result is
        // no length, and compareWithLibrary still checks agreement.
        QTest::newRow("PCM, 1025 channels")
            << riff(format(1, 1025, 2050, 16) + chunk("data", samples(20500))) << -1.0;
    }

    // A row whose expected length is -2 asserts only that our count agrees with
    // libsndfile's.
    void oddWaveHeaders()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, expected);
        const QString path = write("odd.wav", bytes);
        // Rows with -2 skip the length check and only run the comparison with libsndfile.
        if (expected != -2.0)
            compareLength(measureFile(path.toStdString()), expected);
        compareWithLibrary(path);
    }

    // A recording that was never finished runs to the end of the file, 4 GiB or
    // not. The files are sparse: the header is written, the rest is a hole.
    void unfinishedBeyond4GiB_data()
    {
        // Each row holds only a header. blockAlign and rate let the test work out the length from
        // the file size.
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("blockAlign");
        QTest::addColumn<int>("rate");

        const QByteArray fmt = fmtPcm(2, 44100, 16);
        // The header ends exactly at the data size field, so every byte after it is data.
        QTest::newRow("PCM, data size 0xFFFFFFFF")
            << riff(fmt + "data" + le32(0xFFFFFFFF), 0xFFFFFFFF) << 4 << 44100;
        QTest::newRow("PCM, data size 0") << riff(fmt + "data" + le32(0), 36) << 4 << 44100;
        // Float tag 3, 2 channels, 48000 Hz, a byte rate of 384000 = 48000 * 8, a block align of 8
        // and 32 bits.
        const QByteArray float32 =
            chunk("fmt ", le16(3) + le16(2) + le32(48000) + le32(384000) + le16(8) + le16(32));
        QTest::newRow("float, data size 0xFFFFFFFF")
            << riff(float32 + "data" + le32(0xFFFFFFFF), 0xFFFFFFFF) << 8 << 48000;
    }

    void unfinishedBeyond4GiB()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, blockAlign);
        QFETCH(int, rate);
        // 6 GiB is 6442450944 bytes, more than any 32-bit size field can state.
        constexpr qint64 kSize = 6LL << 30;
        const QString path = write("long.wav", header);
        QFile file(path);
        // Grows the file to 6 GiB with zero bytes after the header.
        QVERIFY(file.resize(kSize));
        // The integer division drops any part frame before dividing by the rate. For the PCM rows,
        // the header is 44 bytes, (6442450944 - 44) / 4 = 1610612725 frames, and dividing by 44100
        // gives about 36521.83 s.
        const double expected = double((kSize - header.size()) / blockAlign) / rate;
        compareLength(measureFile(path.toStdString()), expected);
        // Deletes the 6 GiB file before the next row writes "long.wav" again.
        QVERIFY(file.remove());
    }

    // What a sound folder also holds, recognised by its content and never taken
    // for MPEG audio, even with MPEG frames right after its magic number.
    void otherContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Reason>("reason");
        // MPEG-1 layer I, 32 kbit/s, 32 kHz, mono: 48 bytes, all bit allocations
        // zero.
        const QByteArray frames =
            (QByteArray("\xFF\xFF\x18\xC0", 4) + QByteArray(44, '\0')).repeated(50);

        // A lone ftyp box with no movie box, followed by valid MPEG frames that must not be
        // measured.
        QTest::newRow("MP4 without its movie box")
            << QByteArray("\0\0\0\030ftypM4A \0\0\0\0isomM4A ", 24) + frames
            << Reason::Mp4WithoutMovie;
        QTest::newRow("ELF") << "\177ELF\002\001\001" + frames << Reason::Executable;
        QTest::newRow("ZIP") << "PK\x03\x04" + frames << Reason::ZipArchive;
        // The end-of-central-directory signature that opens an empty ZIP archive must give the
        // same reason as an ordinary one.
        QTest::newRow("empty ZIP") << "PK\x05\x06" + frames << Reason::ZipArchive;
        QTest::newRow("PNG") << "\x89PNG\r\n\x1A\n" + frames << Reason::PngPicture;
        QTest::newRow("JPEG") << "\xFF\xD8\xFF\xE0" + frames << Reason::JpegPicture;
        QTest::newRow("PDF") << "%PDF-1.4\n" + frames << Reason::PdfDocument;
        // 26 bytes of page header, then a segment count of 1 and a segment of 8 bytes, which is
        // "fishead\0". The first packet therefore names no codec the readers take.
        QTest::newRow("Ogg of another codec")
            << QByteArray("OggS\0\x02", 6) + QByteArray(20, '\0') + "\x01" + "\x08" + "fishead\0" +
                   frames
            << Reason::OggOtherCodec;
        QTest::newRow("IFF form other than AIFF")
            << QByteArray("FORM\0\0\011\1508SVX", 12) + frames << Reason::IffNotAiff;
        // fLaC magic with MPEG frames after it is reported as unreadable by libsndfile, not
        // measured as MP3.
        QTest::newRow("FLAC, header cut short") << "fLaC" + frames << Reason::SndfileUnreadable;
        // The test binary itself is a real executable of the build platform, and a large one.
        QFile self(QCoreApplication::applicationFilePath());
        if (!self.open(QIODevice::ReadOnly))
            qFatal("cannot read the test program");
        // The whole binary is stored in the row as its bytes.
        QTest::newRow("this test program") << self.readAll() << Reason::Executable;
    }

    // The same bytes are written under three extensions: the length and the reason must not depend
    // on the file name.
    void otherContent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Reason, reason);
        for (const char* name : {"other.mp3", "other.wav", "other.mid"}) {
            const MeasureControl unlimited;
            // This overload returns a Measurement, which carries the reason alongside the seconds.
            const Measurement m = measureFile(write(name, bytes).toStdString(), unlimited);
            QCOMPARE(m.seconds, -1.0);
            QCOMPARE(m.reason, reason);
        }
    }

    // Why a file has no length, from the reader its content chose first: the readers asked after
    // it found nothing either.
    void reasons_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Reason>("reason");
        const QString folder = qEnvironmentVariable("KLW_FIXTURES");
        // Reads a prebuilt fixture from KLW_FIXTURES. A missing fixture is qFatal, which ends the
        // run.
        const auto fixture = [&](const char* name) {
            QFile file(folder + '/' + name);
            if (!file.open(QIODevice::ReadOnly))
                qFatal("no fixture %s", name);
            return file.readAll();
        };
        // An ID3v2.4 header whose syncsafe size, 32, matches the 32 zero bytes placed after it in
        // the FLAC row.
        const QByteArray id3v2("ID3\x04\0\0\0\0\0\x20", 10);
        QTest::newRow("MP4 cut before its movie box")
            << fixture("m4a_cut_before_moov.m4a") << Reason::Mp4WithoutMovie;
        QTest::newRow("MP4 cut in its media data")
            << fixture("m4a_faststart_cut.m4a") << Reason::FramesMissing;
        QTest::newRow("MP4 without sound") << fixture("mp4_video_only.mp4") << Reason::Mp4File;
        QTest::newRow("noise behind an ADTS header")
            << fixture("aac_adts_like_noise.mp3") << Reason::NoAdtsFrames;
        QTest::newRow("FLAC behind ID3v2, cut in its header")
            << id3v2 + QByteArray(32, '\0') + fixture("flac_16bit.flac").left(30)
            << Reason::SndfileUnreadable;
        // Two fixtures concatenated, so the second file's bytes follow the first's.
        QTest::newRow("chained Ogg, the second link of another codec")
            << fixture("ogg_vorbis.ogg") + fixture("ogg_other_codec.mp3") << Reason::OggOtherCodec;
        // 100 zero bytes, then an MThd header of length 6 with format 0x6400 (25600), 1 track and
        // 480 ticks per quarter, then 3000 bytes of 0x11, which hold no MPEG sync.
        QTest::newRow("MIDI header of an unknown format in the lead-in, no MPEG audio after")
            << QByteArray(100, '\0') + QByteArray("MThd\0\0\0\6\x64\0\0\1\1\xE0", 14) +
                   QByteArray(3000, '\x11')
            << Reason::UnknownMidiFormat;
    }

    void reasons()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Reason, reason);
        const MeasureControl unlimited;
        // Every row is written as "reason.mp3", so the extension never selects the reader.
        const Measurement m = measureFile(write("reason.mp3", bytes).toStdString(), unlimited);
        QCOMPARE(m.seconds, -1.0);
        QCOMPARE(m.reason, reason);
    }

    // A MIDI header of a format the reader does not know: the window names the format, up to
    // the largest its 16 bits hold.
    void unknownMidiFormatKeepsItsNumber()
    {
        // 3 is the first number past the formats 0 to 2 used elsewhere here, and 65535 is the
        // largest 16-bit value.
        for (const int format : {3, 25600, 65535}) {
            // The format is written high byte first: 25600 gives 100 then 0, and 65535 gives 0xFF
            // twice.
            const QByteArray header = QByteArray("MThd\0\0\0\6", 8) + char(format >> 8) +
                                      char(format & 0xFF) + QByteArray("\0\1\1\xE0", 4);
            const MeasureControl unlimited;
            const Measurement m = measureFile(write("format.mid", header).toStdString(), unlimited);
            QCOMPARE(m.seconds, -1.0);
            QCOMPARE(m.reason, Reason::UnknownMidiFormat);
            // The detail must carry the exact format number, not a clamped or narrowed value.
            QCOMPARE(m.detail, format);
        }
    }

    // MPEG streams whose headers promise what is not there.
    void oddMpegStreams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("expected");
        // MPEG-1 layer I, 32 kbit/s, 32 kHz, mono: 48 bytes, all bit allocations
        // zero.
        const QByteArray layer1Frame = QByteArray("\xFF\xFF\x18\xC0", 4) + QByteArray(44, '\0');

        // A 4-byte header with none of its 44 body bytes behind it gives no length.
        QTest::newRow("one frame header, nothing after") << layer1Frame.left(4) << -1.0;
        QTest::newRow("ten frames") << layer1Frame.repeated(10) << 10 * 384 / 32000.0;
        // The last frame has 47 of its 48 bytes, so only 9 frames count: 0.108 s.
        QTest::newRow("ten frames, the last cut short")
            << layer1Frame.repeated(10).chopped(1) << 9 * 384 / 32000.0;
        // Each of the four size bytes is 0x7F, a syncsafe size of 2^28 - 1 bytes, yet nothing
        // follows the header.
        QTest::newRow("ID3v2 tag claiming 256 MiB, nothing after")
            << QByteArray("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10) << -1.0;
        // The syncsafe size 00 00 01 00 is 128, which matches the 128 zero bytes before the
        // frames.
        QTest::newRow("ID3v2 tag, then frames")
            << QByteArray("ID3\x04\x00\x00\x00\x00\x01\x00", 10) + QByteArray(128, '\0') +
                   layer1Frame.repeated(10)
            << 10 * 384 / 32000.0;
        // A real file can hold much junk before its first frame; a file of junk is read no
        // further than the resync limit.
        QTest::newRow("frames after 1000 KiB of zero bytes")
            << QByteArray(1000 * 1024, '\0') + layer1Frame.repeated(10) << 10 * 384 / 32000.0;
        // 1100 KiB of zeros is too far to look for a first frame, while 1000 KiB is not. The
        // resync limit lies between the two.
        QTest::newRow("frames after 1100 KiB of zero bytes")
            << QByteArray(1100 * 1024, '\0') + layer1Frame.repeated(10) << -1.0;
        QTest::newRow("frames after 10 KiB of zero bytes")
            << QByteArray(10 * 1024, '\0') + layer1Frame.repeated(10) << 10 * 384 / 32000.0;
    }

    void oddMpegStreams()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, expected);
        // Each row is written as "odd.mp3".
        compareLength(measureFile(write("odd.mp3", bytes).toStdString()), expected);
    }

    // The probe reads a file's first 64 KiB once, of a larger file its first 16 KiB, and the
    // readers take what they need of them from memory: what lies past them, or across their
    // end, must come from the file.
    void readsPastTheHead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("expected");
        // kHead is 65536 and kFirstRead is 16384, the two read sizes given in the comment above.
        constexpr int kHead = 64 * 1024;
        constexpr int kFirstRead = 16 * 1024;
        // 8.75 s at 8 kHz, 8 bits, mono: a file larger than the head.
        const QByteArray longData = chunk("data", samples(70000));
        // 12 + 24 + 8 bytes of headers plus a LIST body of 16336 put the data chunk header at
        // 16380, 4 bytes before the first read ends. The 70000 bytes make the file larger than the
        // head, so the first read is the 16 KiB one.
        QTest::newRow("WAVE chunk header across the end of the first read")
            << riff(fmtPcm(1, 8000, 8) + chunk("LIST", QByteArray(kFirstRead - 4 - 44, 'x')) +
                    longData)
            << 8.75;
        // An ID3v2 tag that ends 20 bytes before the end of the first read (its size after the
        // header, 16,354, syncsafe 0x00 0x00 0x7F 0x62): the WAVE file behind it, shown from
        // the tag's end, has its format chunk across the end of the first read.
        QTest::newRow("WAVE behind an ID3v2 tag, across the end of the first read")
            << QByteArray("ID3\x04\x00\x00\x00\x00\x7F\x62", 10) +
                   QByteArray(kFirstRead - 20 - 10, '\0') + riff(fmtPcm(1, 8000, 8) + longData)
            << 8.75;
        const QByteArray layer1Frame = QByteArray("\xFF\xFF\x18\xC0", 4) + QByteArray(44, '\0');

        // RIFF header 12 bytes, fmt chunk 24, LIST chunk header 8: the data chunk's header
        // starts 4 bytes before the end of the head. 8,000 bytes at 8 kHz, 8 bits, mono.
        QTest::newRow("WAVE chunk header across the end of the head")
            << riff(fmtPcm(1, 8000, 8) + chunk("LIST", QByteArray(kHead - 4 - 44, 'x')) +
                    chunk("data", samples(8000)))
            << 1.0;

        // Format 0, 480 ticks per quarter: a sysex event larger than the head at tick 0, then
        // end-of-track at tick 960, 1 s at the default tempo.
        const int sysex = kHead + 1000;
        // The sysex length 66536 is a 3-byte variable-length number: 0x84, 0x87, 0x68. The delta
        // 0x87 0x40 is 960 ticks, two quarters at 480 ticks each, so end-of-track falls at 1 s at
        // 120 beats a minute.
        const QByteArray track = QByteArray("\x00\xF0", 2) + char(0x80 | (sysex >> 14)) +
                                 char(0x80 | ((sysex >> 7) & 0x7F)) + char(sysex & 0x7F) +
                                 QByteArray(sysex, '\x01') + QByteArray("\x87\x40\xFF\x2F\x00", 5);
        // Format 0, one track, 480 ticks per quarter. The MTrk length is written as a zero byte
        // followed by the low 24 bits of the track size, 66546.
        QTest::newRow("MIDI file larger than the head")
            << QByteArray("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14) + "MTrk" + QByteArray(1, '\0') +
                   char(track.size() >> 16) + char(track.size() >> 8) + char(track.size()) + track
            << 1.0;

        // An ID3v2 tag of 100,000 bytes after its header (syncsafe 0x06 0x0D 0x20).
        QTest::newRow("MP3 frames after an ID3v2 tag larger than the head")
            << QByteArray("ID3\x04\x00\x00\x00\x06\x0D\x20", 10) + QByteArray(100000, '\0') +
                   layer1Frame.repeated(10)
            << 10 * 384 / 32000.0;
        // 65,536 bytes are 1,365 frames and a third: a frame lies across the end of the head.
        QTest::newRow("MP3 stream across the end of the head")
            << layer1Frame.repeated(2200) << 2200 * 384 / 32000.0;
    }

    // Every row must be larger than the head, so each case really reaches past it.
    void readsPastTheHead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, expected);
        // Guards the premise of each row: a row that shrinks below 64 KiB would test nothing here.
        QVERIFY(bytes.size() > 64 * 1024);
        compareLength(measureFile(write("past.bin", bytes).toStdString()), expected);
    }

    // ADTS streams whole, short, broken and followed by tags.
    void oddAdtsStreams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("expected");
        // A 307-byte frame of 1024 samples at 44.1 kHz.
        const QByteArray frame = adtsFrame(300);
        // 10 * 1024 / 44100, about 0.232 s.
        QTest::newRow("ten frames") << frame.repeated(10) << 10 * 1024 / 44100.0;
        // Two raw data blocks give each frame 2048 samples.
        QTest::newRow("two raw data blocks a frame")
            << adtsFrame(600, 2).repeated(10) << 10 * 2048 / 44100.0;
        // Each frame is 309 bytes: the 9-byte header and the 300-byte body.
        QTest::newRow("CRC-protected frames")
            << adtsFrame(300, 1, 4, true).repeated(10) << 10 * 1024 / 44100.0;
        QTest::newRow("48 kHz") << adtsFrame(300, 1, 3).repeated(10) << 10 * 1024 / 48000.0;
        QTest::newRow("three frames, the whole file") << frame.repeated(3) << 3 * 1024 / 44100.0;
        // Three frames followed by junk give no length, whereas ten frames, junk and ten more, in
        // the next row, count all 20.
        QTest::newRow("three frames, then junk")
            << frame.repeated(3) + QByteArray(500, '\x11') << -1.0;
        QTest::newRow("junk between frames")
            << frame.repeated(10) + QByteArray(1000, '\x11') + frame.repeated(10)
            << 20 * 1024 / 44100.0;
        // Only the first ten frames, at 44.1 kHz, count: frames at another rate do not add to the
        // length.
        QTest::newRow("frames of another rate after the first")
            << frame.repeated(10) + adtsFrame(300, 1, 3).repeated(10) << 10 * 1024 / 44100.0;
        // The 100 bytes of an eleventh frame are not counted.
        QTest::newRow("last frame cut short")
            << frame.repeated(10) + frame.left(100) << 10 * 1024 / 44100.0;
        // A 128-byte ID3v1 tag, "TAG" and 125 spaces, after the last frame neither adds to nor
        // spoils the count.
        QTest::newRow("ID3v1 after the frames")
            << frame.repeated(10) + "TAG" + QByteArray(125, ' ') << 10 * 1024 / 44100.0;
        // The three replaced bytes carry the frame-length field, and set it below the 7-byte
        // header, so nothing may be measured.
        QTest::newRow("a frame shorter than its header")
            << adtsFrame(0).replace(3, 3, QByteArray("\x80\x00\xBF", 3)) + frame.repeated(10)
            << -1.0;
    }

    void oddAdtsStreams()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, expected);
        compareLength(measureFile(write("odd.mp3", bytes).toStdString()), expected);
    }

    // Noise, bare or behind a magic number, never has a length.
    void noise_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // 11 prefixes, each combined with 3 sizes and 5 seeds, make 165 rows. The 70000-byte rows
        // are larger than the head.
        const QList<QPair<const char*, QByteArray>> prefixes{
            {"bare", {}},
            {"RIFF WAVE", "RIFF\xFF\xFF\xFF\xFFWAVE"},
            {"RIFF WAVE fmt", "RIFF\xFF\xFF\xFF\xFFWAVEfmt \x10\0\0\0"},
            {"RF64", "RF64\xFF\xFF\xFF\xFFWAVEds64"},
            {"ID3v2", QByteArray("ID3\x03\0\0\0\0\0\x20", 10)},
            {"MPEG-1 layer III header", "\xFF\xFB\x90\x64"},
            {"MPEG-2.5 header", "\xFF\xE3\x28\xC4"},
            {"ADTS header", adtsFrame(300).left(7)},
            {"ID3v2 and ADTS header", QByteArray("ID3\x03\0\0\0\0\0\x20", 10) +
                                          QByteArray(32, '\0') + adtsFrame(300).left(7)},
            {"MP4 file type box", QByteArray("\0\0\0\030ftypM4A \0\0\0\0isomM4A ", 24)},
            {"ID3v2 and FLAC",
             QByteArray("ID3\x03\0\0\0\0\0\x20", 10) + QByteArray(32, '\0') + "fLaC"},
        };
        for (const auto& [name, prefix] : prefixes) {
            for (const int size : {16, 1000, 70000}) {
                // Each row gets its own seed value. For example, seed 2 with 1000 bytes gives 2 *
                // 7919 + 1000 = 16838.
                for (quint32 seed = 1; seed <= 5; ++seed)
                    QTest::addRow("%s, %d bytes, seed %u", name, size, seed)
                        << prefix + randomBytes(seed * 7919 + quint32(size), size);
            }
        }
    }

    void noise()
    {
        QFETCH(QByteArray, bytes);
        // Every row is written to "noise.bin" and must give exactly -1.0, whatever its prefix.
        QCOMPARE(measureFile(write("noise.bin", bytes).toStdString()), -1.0);
    }

    // A missing file, a folder, a FIFO and a file without read permission must each give no
    // length.
    void unopenable()
    {
        QCOMPARE(measureFile(m_dir.filePath("missing.wav").toStdString()), -1.0);
        QCOMPARE(measureFile(m_dir.path().toStdString()), -1.0);
        const QString fifo = m_dir.filePath("fifo.mp3");
        // mkfifo returns 0 on success. Mode 0600 lets only the owner read and write.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(measureFile(fifo.toStdString()), -1.0); // neither blocks nor reads
        // Root ignores file permissions, so the unreadable-file case runs only for other users.
        if (::geteuid() != 0) {
            const QString locked =
                write("locked.wav", riff(fmtPcm(1, 8000, 8) + chunk("data", samples(80))));
            // An empty permission set removes every read right.
            QVERIFY(QFile::setPermissions(locked, {}));
            QCOMPARE(measureFile(locked.toStdString()), -1.0);
        }
    }

    // Each reader claims its own format from the first bytes, whatever the file
    // is called.
    void recognition_data()
    {
        // The expected reader value is the names of every reader that claims the head, in the
        // order they are asked, joined by commas. An empty string means no reader claims it.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("reader");
        QTest::newRow("RIFF WAVE") << QByteArray("RIFF\0\0\0\0WAVE", 12) << "WAVE";
        QTest::newRow("RIFX WAVE") << QByteArray("RIFX\0\0\0\0WAVE", 12) << "WAVE";
        QTest::newRow("RF64 WAVE") << QByteArray("RF64\xFF\xFF\xFF\xFFWAVE", 12) << "WAVE";
        QTest::newRow("BW64 WAVE") << QByteArray("BW64\xFF\xFF\xFF\xFFWAVE", 12) << "WAVE";
        // A RIFF form other than WAVE or RMID is claimed by none.
        QTest::newRow("RIFF AVI") << QByteArray("RIFF\0\0\0\0AVI ", 12) << "";
        // An RMID form is RIFF wrapping MIDI, so the MIDI reader claims it, not the WAVE reader.
        QTest::newRow("RIFF RMID") << QByteArray("RIFF\0\0\0\0RMID", 12) << "MIDI";
        QTest::newRow("MThd") << QByteArray("MThd\0\0\0\x06", 8) << "MIDI";
        QTest::newRow("ID3v2") << QByteArray("ID3\x04\0\0\0\0\0\0", 10) << "MP3";
        // The size byte 0x80 has its top bit set, which a syncsafe size never has, so nothing
        // claims the file.
        QTest::newRow("ID3v2, size not syncsafe") << QByteArray("ID3\x04\0\0\x80\0\0\0", 10) << "";
        QTest::newRow("MPEG-1 layer III") << QByteArray("\xFF\xFB\x90\x64", 4) << "MP3";
        QTest::newRow("MPEG-2 layer III") << QByteArray("\xFF\xF3\x48\xC4", 4) << "MP3";
        QTest::newRow("MPEG-2.5 layer III") << QByteArray("\xFF\xE3\x28\xC4", 4) << "MP3";
        QTest::newRow("MPEG-1 layer II") << QByteArray("\xFF\xFD\x58\xC4", 4) << "MP3";
        QTest::newRow("MPEG-1 layer I") << QByteArray("\xFF\xFF\x18\xC0", 4) << "MP3";
        QTest::newRow("reserved version") << QByteArray("\xFF\xEB\x90\x64", 4) << "";
        QTest::newRow("reserved layer") << QByteArray("\xFF\xF9\x90\x64", 4) << "";
        QTest::newRow("bitrate index 15") << QByteArray("\xFF\xFB\xF0\x64", 4) << "";
        QTest::newRow("rate index 3") << QByteArray("\xFF\xFB\x9C\x64", 4) << "";
        // The expected string is one reader's name(), not a list of three readers.
        QTest::newRow("FLAC") << QByteArray("fLaC\0\0\0\x22", 8) << "FLAC/Ogg/AIFF";
        QTest::newRow("MP4") << QByteArray("\0\0\0\030ftypM4A ", 12) << "MP4";
        QTest::newRow("ADTS") << adtsFrame(300).left(7) << "AAC (ADTS)";
        // The same rewrite of the length field as in oddAdtsStreams, cut to the 7 header bytes.
        QTest::newRow("ADTS frame shorter than its header")
            << adtsFrame(300).replace(3, 3, QByteArray("\x80\x00\xBF", 3)).left(7) << "";
        QTest::newRow("Ogg") << QByteArray("OggS\0\x02", 6) << "FLAC/Ogg/AIFF";
        QTest::newRow("AIFF") << QByteArray("FORM\0\0\0\0AIFF", 12) << "FLAC/Ogg/AIFF";
        // An 8SVX form is still claimed here. otherContent shows that the measurement later
        // reports it as IffNotAiff.
        QTest::newRow("IFF 8SVX") << QByteArray("FORM\0\0\0\08SVX", 12) << "FLAC/Ogg/AIFF";
        // Two bytes before MThd are enough for every reader to refuse the head.
        QTest::newRow("MThd after a lead-in") << QByteArray("\0\0MThd\0\0\0\x06", 10) << "";
        // "MThe" differs from MThd only in its last byte.
        QTest::newRow("text") << QByteArray("MThe text file") << "";
        // An empty head is claimed by no reader.
        QTest::newRow("empty") << QByteArray() << "";
    }

    void recognition()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, reader);
        const WaveReader wave;
        const MidiReader midi;
        const Mp3Reader mp3;
        const SndfileReader sndfile;
        const Mp4Reader mp4;
        const AdtsReader adts;
        QStringList claimed;
        // Six readers are asked in a fixed order. claimed keeps that order, so a head claimed by
        // two readers shows as both names joined by a comma.
        for (const FormatReader* r : std::initializer_list<const FormatReader*>{
                 &wave, &midi, &mp3, &sndfile, &mp4, &adts}) {
            // bytesOf(head) views head's bytes for the length of this call only.
            if (r->recognises(bytesOf(head)))
                claimed << r->name();
        }
        QCOMPARE(claimed.join(','), reader);
    }
};

QTEST_GUILESS_MAIN(TestSoundProbe)
#include "tst_soundprobe.moc"
