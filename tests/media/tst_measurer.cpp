// The measurement worker: results only for the file last started, and a stuck measurement that
// holds up nothing.
#include "Measurer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace klw::media;

namespace {

// Measurements of the paths in `blocked` wait until they are released; every other path
// measures at once as its length in `lengths`. Shared with the measuring function, which may
// outlive the test that made it.
struct FakeFiles
{
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, double> lengths;
    std::set<std::string> blocked;
    std::set<std::string> returned;
    std::set<std::thread::id> threads;

    void release(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        blocked.erase(path);
        changed.notify_all();
    }

    bool hasReturned(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        return returned.count(path) > 0;
    }

    std::size_t threadCount()
    {
        const std::lock_guard lock(mutex);
        return threads.size();
    }
};

Measurer::MeasureFunction measuring(const std::shared_ptr<FakeFiles>& files)
{
    return [files](const std::string& path) {
        std::unique_lock lock(files->mutex);
        files->threads.insert(std::this_thread::get_id());
        files->changed.wait(lock, [&] { return files->blocked.count(path) == 0; });
        files->returned.insert(path);
        if (path == "throws")
            throw std::runtime_error("unreadable");
        return files->lengths.at(path);
    };
}

} // namespace

class TestMeasurer : public QObject
{
    Q_OBJECT

private slots:
    void resultIsZeroUntilDone()
    {
        auto files = std::make_shared<FakeFiles>();
        files->lengths = {{"a", 2.5}};
        files->blocked = {"a"};
        Measurer measurer(measuring(files));
        QCOMPARE(measurer.result(), 0.0); // nothing started yet
        measurer.start("a");
        QCOMPARE(measurer.result(), 0.0);
        files->release("a");
        QTRY_COMPARE(measurer.result(), 2.5);
    }

    void noLength_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no length") << "none";
        QTest::newRow("measurement throws") << "throws";
    }

    void noLength()
    {
        QFETCH(QString, path);
        auto files = std::make_shared<FakeFiles>();
        files->lengths = {{"none", -1}};
        Measurer measurer(measuring(files));
        measurer.start(path.toStdString());
        QTRY_COMPARE(measurer.result(), -1.0);
    }

    void stuckMeasurementDoesNotHoldUpTheNext()
    {
        auto files = std::make_shared<FakeFiles>();
        files->lengths = {{"stuck", 7}, {"next", 1}, {"after", 3}};
        files->blocked = {"stuck"};
        Measurer measurer(measuring(files));
        measurer.start("stuck");
        QTRY_COMPARE(files->threadCount(), std::size_t(1)); // the worker is inside "stuck"
        measurer.start("next");
        QTRY_COMPARE(measurer.result(), 1.0);

        // The late result of the stuck file is not reported for the newer one ...
        files->release("stuck");
        QTRY_VERIFY(files->hasReturned("stuck"));
        measurer.start("after");
        QTRY_COMPARE(measurer.result(), 3.0);
        QCOMPARE(files->threadCount(), std::size_t(2)); // ... and the fresh worker stays
    }

    void lateResultIsNotReportedForAFileStillMeasuring()
    {
        auto files = std::make_shared<FakeFiles>();
        files->lengths = {{"first", 5}, {"second", 6}};
        files->blocked = {"first", "second"};
        Measurer measurer(measuring(files));
        measurer.start("first");
        QTRY_COMPARE(files->threadCount(), std::size_t(1));
        measurer.start("second");
        QTRY_COMPARE(files->threadCount(), std::size_t(2));
        files->release("first");
        QTRY_VERIFY(files->hasReturned("first"));
        QCOMPARE(measurer.result(), 0.0);
        files->release("second");
        QTRY_COMPARE(measurer.result(), 6.0);
    }

    // waitForResult() comes back with the length as soon as the worker has it; without the
    // wake-up it would wait the whole hour, and the test would run into its time-out.
    void waitForResultWakesWhenDone_data()
    {
        QTest::addColumn<bool>("doneBeforeTheWait");
        QTest::newRow("done while waiting") << false;
        QTest::newRow("done before the wait") << true;
    }

    void waitForResultWakesWhenDone()
    {
        QFETCH(bool, doneBeforeTheWait);
        auto files = std::make_shared<FakeFiles>();
        files->lengths = {{"a", 4.5}};
        files->blocked = {"a"};
        Measurer measurer(measuring(files));
        measurer.start("a");
        QTRY_COMPARE(files->threadCount(), std::size_t(1));
        std::thread releaser;
        if (doneBeforeTheWait) {
            files->release("a");
            QTRY_COMPARE(measurer.result(), 4.5);
        } else {
            releaser = std::thread([files] { files->release("a"); });
        }
        QCOMPARE(measurer.waitForResult(std::chrono::hours(1)), 4.5);
        if (releaser.joinable())
            releaser.join();
    }

    // The end of an earlier file ends no wait for the file last started.
    void waitForResultIgnoresAnEarlierFile()
    {
        auto files = std::make_shared<FakeFiles>();
        files->lengths = {{"first", 5}, {"second", 6}};
        files->blocked = {"first", "second"};
        Measurer measurer(measuring(files));
        measurer.start("first");
        QTRY_COMPARE(files->threadCount(), std::size_t(1));
        measurer.start("second");
        QTRY_COMPARE(files->threadCount(), std::size_t(2));
        files->release("first");
        QTRY_VERIFY(files->hasReturned("first"));
        QCOMPARE(measurer.waitForResult(std::chrono::milliseconds(1)), 0.0);
        std::thread releaser([files] { files->release("second"); });
        QCOMPARE(measurer.waitForResult(std::chrono::hours(1)), 6.0);
        releaser.join();
    }

    void idleWorkerIsReused()
    {
        auto files = std::make_shared<FakeFiles>();
        for (int i = 1; i <= 10; ++i)
            files->lengths[std::to_string(i)] = i;
        Measurer measurer(measuring(files));
        for (int i = 1; i <= 10; ++i) {
            measurer.start(std::to_string(i));
            QTRY_COMPARE(measurer.result(), double(i));
        }
        QCOMPARE(files->threadCount(), std::size_t(1));
    }

    void restartBeforeTheWorkerTookTheFile()
    {
        auto files = std::make_shared<FakeFiles>();
        files->lengths = {{"a", 1}, {"b", 2}};
        Measurer measurer(measuring(files));
        measurer.start("a");
        measurer.start("b");
        QTRY_COMPARE(measurer.result(), 2.0);
    }

    void destructionDoesNotWaitForAStuckWorker()
    {
        auto files = std::make_shared<FakeFiles>();
        files->lengths = {{"stuck", 1}};
        files->blocked = {"stuck"};
        {
            Measurer measurer(measuring(files));
            measurer.start("stuck");
            QTRY_COMPARE(files->threadCount(), std::size_t(1));
        }
        // The abandoned worker comes back to state it still shares; ASan watches it.
        files->release("stuck");
        QTRY_VERIFY(files->hasReturned("stuck"));
    }

    void measuresRealFiles()
    {
        LibraryScope libraries;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // 8 kHz, mono, 8 bits: 4000 samples are half a second.
        const auto le32 = [](quint32 v) {
            const char bytes[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
            return QByteArray(bytes, 4);
        };
        const QByteArray wave = "RIFF" + le32(36 + 4000) + "WAVEfmt " + le32(16) +
                                QByteArray("\x01\x00\x01\x00", 4) + le32(8000) + le32(8000) +
                                QByteArray("\x01\x00\x08\x00", 4) + "data" + le32(4000) +
                                QByteArray(4000, '\x80');
        QFile file(dir.filePath("half.mp3"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(wave), wave.size());
        file.close();

        Measurer measurer;
        measurer.start(file.fileName().toStdString());
        QTRY_COMPARE(measurer.result(), 0.5);
        measurer.start(dir.filePath("missing.wav").toStdString());
        QTRY_COMPARE(measurer.result(), -1.0);
    }
};

QTEST_GUILESS_MAIN(TestMeasurer)
#include "tst_measurer.moc"
