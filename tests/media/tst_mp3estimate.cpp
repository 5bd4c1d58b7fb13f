// The estimate of a stretch of MPEG audio from frames sampled across it, on streams of known
// frame counts whose bitrate steps along the file.
#include "Mp3Estimate.h"
#include "MpegStreams.h"
#include "SoundFile.h"
#include "TestBytes.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtTest>

#include <cmath>

using namespace klw::media;

namespace {

// The stretches of a stream: their bitrates in kbit/s and their sizes in bytes.
using Steps = QList<QPair<int, qint64>>;

constexpr qint64 kMB = 1000 * 1000;

// The first header of the streams that cbrFramesAt() makes, at any bitrate.
constexpr std::uint32_t kStreamHead = 0xFFFB9064;

} // namespace

class TestMp3Estimate : public QObject
{
    Q_OBJECT

private:
    QTemporaryFile m_file;

    // The bytes as the test's file, opened for reading.
    std::optional<SoundFile> fileOf(const QByteArray& content)
    {
        if (!m_file.open() || !m_file.resize(0) || m_file.write(content) != content.size() ||
            !m_file.flush())
            qFatal("cannot write %s", qPrintable(m_file.fileName()));
        return SoundFile::open(QFile::encodeName(m_file.fileName()).toStdString());
    }

private slots:
    // tolerance: of the stretch's seconds. A step is found to within a sample, so that a few
    // steps cost a few tenths of a percent at most.
    void steps_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("one bitrate") << Steps{{128, 6 * kMB}} << 0.001;
        QTest::newRow("32, then 320 kbit/s") << Steps{{32, 3 * kMB}, {320, 3 * kMB}} << 0.005;
        QTest::newRow("320, then 32 kbit/s") << Steps{{320, 3 * kMB}, {32, 3 * kMB}} << 0.005;
        QTest::newRow("64, 320, 32, 192 kbit/s")
            << Steps{{64, 2 * kMB}, {320, 2 * kMB}, {32, 2 * kMB}, {192, 2 * kMB}} << 0.01;
        QTest::newRow("a short stretch of 32 kbit/s in 320 kbit/s")
            << Steps{{320, 3 * kMB}, {32, kMB / 4}, {320, 3 * kMB}} << 0.01;
    }

    void steps()
    {
        QFETCH(Steps, steps);
        QFETCH(double, tolerance);
        QByteArray stream;
        double seconds = 0;
        for (const auto& [kbps, bytes] : steps) {
            const int frames = cbrFramesIn(kbps, bytes);
            stream += cbrFramesAt(kbps, frames);
            seconds += frames * 1152 / 44100.0;
        }
        const std::optional<SoundFile> file = fileOf(stream);
        QVERIFY(file);
        const std::optional<double> estimate =
            mp3::estimateSeconds(*file, 0, file->size(), kStreamHead);
        QVERIFY(estimate);
        QVERIFY2(std::abs(*estimate - seconds) <= tolerance * seconds,
                 qPrintable(QString("%1 s for %2 s").arg(*estimate, 0, 'f', 3).arg(seconds)));
    }

    // A stretch shorter than one sample, nothing to estimate, and no frames at all.
    void edges()
    {
        const QByteArray ten = cbrFrames(10);
        const std::uint64_t end = std::uint64_t(ten.size());
        const std::optional<SoundFile> file = fileOf(ten + randomBytes(1, 200000));
        QVERIFY(file);
        const std::optional<double> estimate = mp3::estimateSeconds(*file, 0, end, kStreamHead);
        QVERIFY(estimate);
        QVERIFY2(std::abs(*estimate - 10 * 1152 / 44100.0) < 1e-3,
                 qPrintable(QString::number(*estimate)));
        QCOMPARE(mp3::estimateSeconds(*file, end, end, kStreamHead), std::optional<double>(0.0));
        QCOMPARE(mp3::estimateSeconds(*file, end, file->size(), kStreamHead), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestMp3Estimate)
#include "tst_mp3estimate.moc"
