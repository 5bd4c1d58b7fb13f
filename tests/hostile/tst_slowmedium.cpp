// MP3 files on a medium that reads a few megabytes a second, measured with a deadline as the
// count measures them: a long stream without an info frame, which cannot be walked in time, is
// estimated from frames sampled across it, and a file after it on the same medium is still
// counted exactly; a file that shrinks once its end was read is measured as it is now; a
// measurement given up on stops reading. The same through the measuring pool, with the count's
// time limit: after the run nothing reads on.
#include "MeasureControl.h"
#include "Measurer.h"
#include "MemoryFuse.h"
#include "MpegStreams.h"
#include "SoundProbe.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace klw::media;
using hostile::MemoryFuse;
using Clock = MeasureControl::Clock;

namespace {

constexpr qint64 kBytesPerSecond = 4 * 1000 * 1000;

double secondsOf(int frames)
{
    return frames * 1152 / 44100.0;
}

} // namespace

class SlowMedium : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString why;
        if (!MemoryFuse::available(&why))
            QSKIP(qPrintable(why));
        QVERIFY(m_dir.isValid());
        m_mountPoint = QFile::encodeName(m_dir.path()) + "/mount";
        QVERIFY(::mkdir(m_mountPoint.constData(), 0755) == 0);
        m_fuse = std::make_unique<MemoryFuse>(m_mountPoint);
        QVERIFY2(m_fuse->isMounted(), "cannot mount the FUSE folder");
        // 20 MB, five seconds at the medium's pace; then a file of a tenth of a second.
        m_fuse->addFile("long.mp3", cbrFrames(kLongFrames));
        m_fuse->addFile("short.mp3", cbrFrames(kShortFrames));
        // Ten seconds at the medium's pace: more than the count's time limit.
        m_fuse->addFile("longer.mp3", cbrFrames(kLongerFrames));
        m_fuse->limitThroughput(kBytesPerSecond);
    }

    void cleanupTestCase() { m_fuse.reset(); }

    void longStreamEstimatedNextFileExact()
    {
        const MeasureControl control(Clock::now() + std::chrono::seconds(3));
        const Measurement estimated = measureFile(path("long.mp3"), control);
        QVERIFY(Clock::now() < control.deadline());
        QVERIFY(estimated.estimated);
        QVERIFY2(std::abs(estimated.seconds - secondsOf(kLongFrames)) < 1.0,
                 qPrintable(QString::number(estimated.seconds, 'g', 17)));

        const MeasureControl next(Clock::now() + std::chrono::seconds(3));
        const Measurement exact = measureFile(path("short.mp3"), next);
        QVERIFY(!exact.estimated);
        QVERIFY2(std::abs(exact.seconds - secondsOf(kShortFrames)) < 1e-9,
                 qPrintable(QString::number(exact.seconds, 'g', 17)));
    }

    // A stream without an info frame whose bitrate changes halfway through its bytes, ten seconds
    // of reading at the medium's pace: the estimate follows frames sampled across the whole
    // file, not the bitrate of the part walked from its start.
    void changingBitrateEstimated_data()
    {
        QTest::addColumn<int>("firstKbps");
        QTest::addColumn<int>("thenKbps");
        QTest::newRow("32 kbit/s, then 320 kbit/s") << 32 << 320;
        QTest::newRow("320 kbit/s, then 32 kbit/s") << 320 << 32;
    }

    void changingBitrateEstimated()
    {
        QFETCH(int, firstKbps);
        QFETCH(int, thenKbps);
        constexpr qint64 kHalf = 20 * 1000 * 1000;
        const int firstFrames = cbrFramesIn(firstKbps, kHalf);
        const int thenFrames = cbrFramesIn(thenKbps, kHalf);
        const QByteArray name =
            QByteArray::number(firstKbps) + '-' + QByteArray::number(thenKbps) + ".mp3";
        m_fuse->addFile(name,
                        cbrFramesAt(firstKbps, firstFrames) + cbrFramesAt(thenKbps, thenFrames));

        const MeasureControl control(Clock::now() + std::chrono::seconds(3));
        const Measurement estimated = measureFile(path(name.constData()), control);
        QVERIFY(Clock::now() < control.deadline());
        QVERIFY(estimated.estimated);
        const double expected = secondsOf(firstFrames + thenFrames);
        QVERIFY2(std::abs(estimated.seconds - expected) < 0.05 * expected,
                 qPrintable(QString("%1 s for %2 s").arg(estimated.seconds).arg(expected)));
    }

    // A file that shrinks to half once its end, or already once its head, has been read: a
    // LAME tag that agreed with the end read speaks for frames that are gone, so the length is
    // that of the frames left, walked, and exact; so is a stream without an info frame.
    void shrinkingFileNotExactAsItWas_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("infoFrame");
        QTest::addColumn<bool>("afterHead"); // else once its end was read
        QTest::newRow("info frame, after its end was read")
            << QByteArray("end.mp3") << true << false;
        QTest::newRow("info frame, after its head was read")
            << QByteArray("head.mp3") << true << true;
        QTest::newRow("no info frame, after its head was read")
            << QByteArray("walked.mp3") << false << true;
    }

    void shrinkingFileNotExactAsItWas()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, infoFrame);
        QFETCH(bool, afterHead);
        const QByteArray audio = cbrFrames(4000);
        const QByteArray tag =
            infoFrame ? lameInfoFrame(audio.left(4), "LAME3.100", audio, 4000) : QByteArray();
        m_fuse->addFile(name, tag + audio,
                        afterHead ? MemoryFuse::Reading::ShrinksAfterFirstRead
                                  : MemoryFuse::Reading::ShrinksAfterReadPast,
                        tag.size() + cbrFrames(2000).size());

        const MeasureControl control(Clock::now() + std::chrono::seconds(3));
        const Measurement measured = measureFile(path(name.constData()), control);
        QVERIFY(!measured.estimated);
        QVERIFY2(std::abs(measured.seconds - secondsOf(2000)) < 1e-9,
                 qPrintable(QString::number(measured.seconds, 'g', 17)));
    }

    void cancelledMeasurementStopsReading()
    {
        MeasureControl control; // no deadline: only the cancel ends the walk early
        std::atomic<bool> done{false};
        Measurement result;
        std::thread worker([&] {
            result = measureFile(path("long.mp3"), control);
            done = true;
        });
        QTRY_COMPARE(m_fuse->openFiles(), 1);
        control.cancel();
        // Uncancelled, the walk would read for five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(done, 1000);
        worker.join();
        QCOMPARE(result.seconds, -1.0);
        QCOMPARE(result.reason, Reason::Cancelled);
        QTRY_COMPARE(m_fuse->openFiles(), 0);
    }

    // A run of three files with the count's limit: the first cannot be walked in time and is
    // estimated, the second, measured ahead on the same medium, is exact, and the third, which
    // the run never reaches, stops reading when the run ends.
    void runThroughThePool()
    {
        const std::vector<std::string> run{path("longer.mp3"), path("short.mp3"), path("long.mp3")};
        Measurer measurer{std::chrono::milliseconds(kCountLimitMs)};
        measurer.expect(run.size(), [&](std::size_t i) { return run[i]; });
        const auto answer = [&](std::size_t index) {
            measurer.startAt(index);
            const auto handedOver = Clock::now();
            std::optional<Measurement> result;
            while (!result && Clock::now() - handedOver < std::chrono::milliseconds(kCountLimitMs))
                result = measurer.waitForResult(std::chrono::milliseconds(10));
            return result;
        };

        const std::optional<Measurement> longer = answer(0);
        QVERIFY2(longer, "no answer within the count's time limit");
        QVERIFY(longer->estimated);
        QVERIFY2(std::abs(longer->seconds - secondsOf(kLongerFrames)) < 1.0,
                 qPrintable(QString::number(longer->seconds, 'g', 17)));
        const std::optional<Measurement> next = answer(1);
        QVERIFY(next);
        QVERIFY(!next->estimated);
        QVERIFY2(std::abs(next->seconds - secondsOf(kShortFrames)) < 1e-9,
                 qPrintable(QString::number(next->seconds, 'g', 17)));

        measurer.endRun();
        QTRY_COMPARE_WITH_TIMEOUT(m_fuse->openFiles(), 0, 1000);
    }

private:
    static constexpr int kLongFrames = 48000;
    static constexpr int kLongerFrames = 96000;
    static constexpr qint64 kCountLimitMs = 7776;
    static constexpr int kShortFrames = 1000;

    std::string path(const char* name) const { return (m_mountPoint + '/' + name).toStdString(); }

    QTemporaryDir m_dir;
    QByteArray m_mountPoint;
    std::unique_ptr<MemoryFuse> m_fuse;
};

QTEST_GUILESS_MAIN(SlowMedium)
#include "tst_slowmedium.moc"
