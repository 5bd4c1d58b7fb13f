// MP3 files on a medium that reads a few megabytes a second, measured with a deadline as the
// count measures them: a long stream without an info frame, which cannot be walked in time, is
// estimated from the part walked, and a file after it on the same medium is still counted
// exactly; a measurement given up on stops reading.
#include "MeasureControl.h"
#include "Measurer.h"
#include "MemoryFuse.h"
#include "MpegStreams.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <sys/stat.h>
#include <thread>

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
        QCOMPARE(result.reason, std::string("cancelled"));
        QTRY_COMPARE(m_fuse->openFiles(), 0);
    }

private:
    static constexpr int kLongFrames = 48000;
    static constexpr int kShortFrames = 1000;

    std::string path(const char* name) const { return (m_mountPoint + '/' + name).toStdString(); }

    LibraryScope m_libraries;
    QTemporaryDir m_dir;
    QByteArray m_mountPoint;
    std::unique_ptr<MemoryFuse> m_fuse;
};

QTEST_GUILESS_MAIN(SlowMedium)
#include "tst_slowmedium.moc"
