// The measuring pool: answers only for the file last started, measured ahead from the run's
// list, and stuck or slow files that hold up nothing.
#include "CountRun.h"
#include "MeasureControl.h"
#include "Measurer.h"
#include "PlayTime.h"
#include "SoundProbe.h"
#include "TestBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace klw::media;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(klw::media::Reason)

namespace {

constexpr std::chrono::milliseconds kLimit{klw::kLengthTimeLimitMs};

// 8 kHz, mono, 8 bits: 4000 samples are half a second.
QByteArray halfSecondWave()
{
    return "RIFF" + le32(36 + 4000) + "WAVEfmt " + le32(16) + QByteArray("\x01\x00\x01\x00", 4) +
           le32(8000) + le32(8000) + QByteArray("\x01\x00\x08\x00", 4) + "data" + le32(4000) +
           QByteArray(4000, '\x80');
}

// A scripted medium. Every path measures at once as its length in `lengths`, except:
// - the first `stuck[path]` measurements of a path hang until it is released, cancelled or not,
//   as a read does on a volume that stopped answering;
// - the first measurement of a path in `slow` waits until it is released or cancelled, as a
//   long read does that stops at its next read;
// - the measurements of a path in `fromMedium` tell that a read waited for the medium.
// Shared with the measuring function, which may outlive the test that made it.
struct Script
{
    struct Call
    {
        std::string path;
        std::thread::id thread;
        MeasureControl::Clock::time_point at;
        MeasureControl::Clock::time_point deadline;
        int inFlight;    // measurements under way as it started, itself included
        int answersSeen; // answers the test had had as it started
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, double> lengths;
    std::map<std::string, int> stuck;
    std::set<std::string> slow;
    std::set<std::string> fromMedium;
    std::set<std::string> released;
    std::vector<Call> calls;
    std::map<std::string, int> callCount;
    std::map<std::string, int> returned;
    std::map<std::string, MeasureControl::Clock::time_point> lastReturn;
    std::set<std::string> cancelSeen;
    int inFlight = 0;
    int answersSeen = 0; // told by the test
    // For paths "f<index>": the index handed over last, and how far ahead of it any
    // measurement started.
    std::atomic<long> handedOver{-1};
    long furthestAhead = 0;

    void release(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        released.insert(path);
        changed.notify_all();
    }
    int returns(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        return returned.count(path) ? returned[path] : 0;
    }
    int measurements(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        return callCount.count(path) ? callCount[path] : 0;
    }
    // Whether the last measurement of the path had come back before the given moment.
    bool returnedBefore(const std::string& path, MeasureControl::Clock::time_point moment)
    {
        const std::lock_guard lock(mutex);
        return lastReturn.count(path) && lastReturn[path] < moment;
    }
    bool sawCancel(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        return cancelSeen.count(path) > 0;
    }
    // Waits, at most 10 s, until the script's state is as asked; no poll, so that a test that
    // waits for the pool keeps well within kAloneAfter.
    bool waitUntil(const std::function<bool()>& reached)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, reached);
    }
    std::size_t threadCount()
    {
        const std::lock_guard lock(mutex);
        std::set<std::thread::id> threads;
        for (const Call& call : calls)
            threads.insert(call.thread);
        return threads.size();
    }

    Measurement measure(const std::string& path, const MeasureControl& control)
    {
        std::unique_lock lock(mutex);
        ++inFlight;
        calls.push_back({path, std::this_thread::get_id(), MeasureControl::Clock::now(),
                         control.deadline(), inFlight, answersSeen});
        changed.notify_all();
        if (fromMedium.count(path))
            control.noteMediumRead();
        const int call = ++callCount[path];
        if (path.size() > 1 && path[0] == 'f' && std::isdigit(static_cast<unsigned char>(path[1])))
            furthestAhead = std::max(furthestAhead, std::stol(path.substr(1)) - handedOver);
        const bool hangs = call <= (stuck.count(path) ? stuck[path] : 0);
        const bool waits = call == 1 && slow.count(path);
        while ((hangs || waits) && !released.count(path)) {
            if (control.cancelled()) {
                cancelSeen.insert(path);
                if (!hangs)
                    break;
            }
            changed.wait_for(lock, 1ms);
        }
        ++returned[path];
        --inFlight;
        changed.notify_all();
        lastReturn[path] = MeasureControl::Clock::now();
        if (path == "throws")
            throw std::runtime_error("unreadable");
        if (control.cancelled())
            return {-1, Reason::Cancelled, false};
        return {lengths.at(path), {}, false};
    }
};

Measurer::MeasureFunction scripted(const std::shared_ptr<Script>& script)
{
    return [script](int, const std::string& path, const MeasureControl& control) {
        return script->measure(path, control);
    };
}

Measurer::PathAt listOf(std::vector<std::string> paths)
{
    return [paths = std::move(paths)](std::size_t index) { return paths.at(index); };
}

double seconds(const std::optional<Measurement>& answer)
{
    return answer ? answer->seconds : 0;
}

// The measurer as the window's player offers it to the count run.
class PoolProbe : public klw::LengthProbe
{
public:
    PoolProbe(Measurer& measurer, Script& script) : m_measurer(measurer), m_script(script) {}

    void makeReady() override {}
    void handOver(const QByteArray& path) override
    {
        const std::string handedOver = path.toStdString();
        m_script.handedOver = long(entry);
        if (m_script.returnedBefore(handedOver, MeasureControl::Clock::now()))
            measuredAhead.insert(handedOver);
        m_measurer.startAt(entry);
    }
    double selectionEnd() override { return seconds(m_measurer.waitForResult(1ms)); }

    // The place of the next hand-over, as the window tells its player.
    std::size_t entry = 0;
    // Files whose measurement had come back before their hand-over.
    std::set<std::string> measuredAhead;

private:
    Measurer& m_measurer;
    Script& m_script;
};

// A run over the files f0, f1, ... in which each pass of the message loop takes 50 ms.
class ScriptedHost : public klw::CountHost, public klw::ElapsedClock
{
public:
    ScriptedHost(int files, PoolProbe& probe) : m_files(files), m_probe(probe) {}

    void setLockedControlsEnabled(bool) override {}
    int fileCount() override { return m_files; }
    QByteArray fileListFolder() override { return {}; }
    QByteArray fileEntry(int index) override { return 'f' + QByteArray::number(index); }
    void handingOver(int index) override { m_probe.entry = std::size_t(index); }
    void fileDone(int, double, double, bool) override {}
    void setProgress(int percent, double sumMinutes) override
    {
        status = klw::progressText(percent, sumMinutes);
    }
    void setStatusText(const QString& text) override { status = text; }
    void processMessages() override
    {
        if (!holdClock || !holdClock())
            m_nowMs += 50;
    }
    qint64 elapsedMs() override { return m_nowMs; }

    QString status;
    std::function<bool()> holdClock;

private:
    int m_files;
    PoolProbe& m_probe;
    qint64 m_nowMs = 0;
};

std::vector<std::string> runList(int files)
{
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i)
        paths.push_back("/f" + std::to_string(i));
    return paths;
}

} // namespace

class TestMeasurer : public QObject
{
    Q_OBJECT

private slots:
    void noAnswerUntilDone()
    {
        auto script = std::make_shared<Script>();
        script->lengths = {{"a", 2.5}};
        script->slow = {"a"};
        Measurer measurer(kLimit, scripted(script));
        QVERIFY(!measurer.result()); // nothing started yet
        measurer.start("a");
        QVERIFY(!measurer.result());
        script->release("a");
        QTRY_COMPARE(seconds(measurer.result()), 2.5);
    }

    void noLength_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Reason>("reason");
        QTest::newRow("no length") << "none" << Reason::Unknown;
        QTest::newRow("measurement throws") << "throws" << Reason::MeasurementFailed;
    }

    void noLength()
    {
        QFETCH(QString, path);
        QFETCH(Reason, reason);
        auto script = std::make_shared<Script>();
        script->lengths = {{"none", -1}};
        Measurer measurer(kLimit, scripted(script));
        measurer.start(path.toStdString());
        QTRY_VERIFY(measurer.result());
        QCOMPARE(measurer.result()->seconds, -1.0);
        QCOMPARE(measurer.result()->reason, reason);
    }

    // Without a list, each hand-over replaces the one before.
    void stuckMeasurementDoesNotHoldUpTheNext()
    {
        auto script = std::make_shared<Script>();
        script->lengths = {{"stuck", 7}, {"next", 1}, {"after", 3}};
        script->stuck = {{"stuck", 1}};
        Measurer measurer(kLimit, scripted(script));
        measurer.start("stuck");
        QTRY_COMPARE(script->measurements("stuck"), 1);
        measurer.start("next");
        QTRY_COMPARE(seconds(measurer.result()), 1.0);
        QTRY_VERIFY(script->sawCancel("stuck")); // given up on

        // The late result of the stuck file is not reported for a newer one.
        script->release("stuck");
        QTRY_COMPARE(script->returns("stuck"), 1);
        measurer.start("after");
        QTRY_COMPARE(seconds(measurer.result()), 3.0);
    }

    // Each file stuck in a read that never returns leaves its worker behind, and the pool
    // starts another, but only up to the bound: past it the file handed over waits without a
    // new thread until a stuck worker comes back, which then measures it.
    void workersLeftBehindAreBounded()
    {
        auto script = std::make_shared<Script>();
        const int bound = Measurer::mostThreads(Measurer::defaultThreads());
        std::vector<std::string> paths;
        for (int i = 0; i <= bound; ++i) {
            paths.push_back("s" + std::to_string(i));
            script->lengths[paths.back()] = i;
            if (i < bound)
                script->stuck[paths.back()] = 1;
        }
        Measurer measurer(kLimit, scripted(script));
        for (int i = 0; i < bound; ++i) {
            measurer.start(paths[i]);
            QTRY_COMPARE(script->measurements(paths[i]), 1);
        }
        QCOMPARE(script->threadCount(), std::size_t(bound));
        measurer.start(paths[bound]);
        script->release(paths[0]);
        QTRY_COMPARE(seconds(measurer.result()), double(bound));
        QCOMPARE(script->threadCount(), std::size_t(bound));
        for (const std::string& path : paths)
            script->release(path);
        QTRY_COMPARE(script->returns(paths[bound - 1]), 1);
    }

    // The late result of an earlier file is not reported for the file still measuring: neither
    // a look at the result shows it nor does it end a wait for the result.
    void lateResultOfAnEarlierFile_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::newRow("result") << false;
        QTest::newRow("waitForResult") << true;
    }

    void lateResultOfAnEarlierFile()
    {
        QFETCH(bool, waiting);
        auto script = std::make_shared<Script>();
        script->lengths = {{"first", 5}, {"second", 6}};
        script->stuck = {{"first", 1}, {"second", 1}};
        Measurer measurer(kLimit, scripted(script));
        measurer.start("first");
        QTRY_COMPARE(script->measurements("first"), 1);
        measurer.start("second");
        QTRY_COMPARE(script->measurements("second"), 1);
        script->release("first");
        QTRY_COMPARE(script->returns("first"), 1);
        if (waiting) {
            QVERIFY(!measurer.waitForResult(1ms));
            std::thread releaser([script] { script->release("second"); });
            QCOMPARE(seconds(measurer.waitForResult(1h)), 6.0);
            releaser.join();
        } else {
            QVERIFY(!measurer.result());
            script->release("second");
            QTRY_COMPARE(seconds(measurer.result()), 6.0);
        }
    }

    // waitForResult() comes back with the length as soon as a worker has it; without the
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
        auto script = std::make_shared<Script>();
        script->lengths = {{"a", 4.5}};
        script->slow = {"a"};
        Measurer measurer(kLimit, scripted(script));
        measurer.start("a");
        QTRY_COMPARE(script->measurements("a"), 1);
        std::thread releaser;
        if (doneBeforeTheWait) {
            script->release("a");
            QTRY_COMPARE(seconds(measurer.result()), 4.5);
        } else {
            releaser = std::thread([script] { script->release("a"); });
        }
        QCOMPARE(seconds(measurer.waitForResult(1h)), 4.5);
        if (releaser.joinable())
            releaser.join();
    }

    void restartBeforeAWorkerTookTheFile()
    {
        auto script = std::make_shared<Script>();
        script->lengths = {{"a", 1}, {"b", 2}};
        Measurer measurer(kLimit, scripted(script));
        measurer.start("a");
        measurer.start("b");
        QTRY_COMPARE(seconds(measurer.result()), 2.0);
    }

    void destructionDoesNotWaitForAStuckWorker()
    {
        auto script = std::make_shared<Script>();
        script->lengths = {{"stuck", 1}};
        script->stuck = {{"stuck", 1}};
        {
            Measurer measurer(kLimit, scripted(script));
            measurer.start("stuck");
            QTRY_COMPARE(script->measurements("stuck"), 1);
        }
        // The abandoned worker comes back to state it still shares; ASan watches it.
        QTRY_VERIFY(script->sawCancel("stuck"));
        script->release("stuck");
        QTRY_COMPARE(script->returns("stuck"), 1);
    }

    // A worker left behind on a stuck file opens through the run's folder when it comes back,
    // after its caller closed its handle on it (and the number went to another folder) and the
    // measurer is gone.
    void folderOutlivesALateWorker()
    {
        QTemporaryDir dir;
        QTemporaryDir other;
        QVERIFY(dir.isValid() && other.isValid());
        QVERIFY(QFile(dir.filePath("a.wav")).open(QIODevice::WriteOnly));
        auto script = std::make_shared<Script>();
        script->lengths = {{"a.wav", 1}};
        script->stuck = {{"a.wav", 1}};
        auto found = std::make_shared<std::atomic<int>>(-1);
        {
            Measurer measurer(kLimit, [script, found](int folder, const std::string& path,
                                                      const MeasureControl& control) {
                const Measurement answer = script->measure(path, control);
                struct stat st;
                *found = ::fstatat(folder, path.c_str(), &st, 0) == 0 ? 0 : errno;
                return answer;
            });
            const int folder =
                ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(folder >= 0);
            measurer.expect(1, listOf({"a.wav"}), folder);
            ::close(folder);
            const int reused = ::open(QFile::encodeName(other.path()).constData(),
                                      O_PATH | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(reused >= 0);
            measurer.startAt(0);
            QTRY_COMPARE(script->measurements("a.wav"), 1);
            measurer.endRun();
            ::close(reused);
        }
        script->release("a.wav");
        QTRY_COMPARE(script->returns("a.wav"), 1);
        QTRY_COMPARE(found->load(), 0);
    }

    void measuredAheadIsAnsweredAtOnce()
    {
        auto script = std::make_shared<Script>();
        const std::vector<std::string> paths = runList(10);
        for (std::size_t i = 0; i < paths.size(); ++i)
            script->lengths[paths[i]] = double(i + 1);
        Measurer measurer(kLimit, scripted(script));
        measurer.expect(paths.size(), listOf(paths));
        const auto runStart = MeasureControl::Clock::now();
        measurer.startAt(0);
        QTRY_VERIFY(std::all_of(paths.begin(), paths.end(),
                                [&](const std::string& path) { return script->returns(path); }));
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const auto handOver = MeasureControl::Clock::now();
            if (i > 0)
                measurer.startAt(i);
            // Measured before it was handed over, so the answer is there at once.
            QVERIFY(script->returnedBefore(paths[i], handOver));
            QCOMPARE(seconds(measurer.waitForResult(1h)), double(i + 1));
            QCOMPARE(script->measurements(paths[i]), 1);
        }
        measurer.endRun();
        QCOMPARE(seconds(measurer.result()), 10.0); // the last file keeps its answer

        const std::lock_guard lock(script->mutex);
        // Nothing is measured before the run's first hand-over, and a file measured ahead keeps
        // to a deadline no later than the run's would be, had it been handed over when its
        // measurement started.
        for (const Script::Call& call : script->calls) {
            QVERIFY(call.at >= runStart);
            QVERIFY(call.deadline <= call.at + kLimit);
            QVERIFY(call.deadline >= runStart + kLimit);
        }
    }

    void samePathTwiceInTheRun()
    {
        auto script = std::make_shared<Script>();
        script->lengths = {{"x", 5}, {"y", 7}};
        script->stuck = {{"x", 1}}; // the first measurement of x hangs
        // Two workers, so that the second x waits for one: with more, it is measured ahead
        // beside the first, and which of the two hangs is a race.
        Measurer measurer(kLimit, scripted(script), 2);
        measurer.expect(3, listOf({"x", "y", "x"}));
        measurer.startAt(0);
        QTRY_COMPARE(script->returns("y"), 1);
        QVERIFY(!measurer.result());
        measurer.startAt(1); // the run gave up on the first x
        QTRY_COMPARE(seconds(measurer.result()), 7.0);
        QTRY_VERIFY(script->sawCancel("x"));
        measurer.startAt(2);
        QTRY_COMPARE(seconds(measurer.result()), 5.0);
        QCOMPARE(script->measurements("x"), 2);
        script->release("x");
        QTRY_COMPARE(script->returns("x"), 2);
        QCOMPARE(seconds(measurer.result()), 5.0);
    }

    // A file handed over without its place is measured alone and answered for itself, however
    // far the list was measured ahead; the list's places are still there after it.
    void handOverOffTheList()
    {
        auto script = std::make_shared<Script>();
        script->lengths = {{"a", 1}, {"b", 2}, {"z", 9}};
        Measurer measurer(kLimit, scripted(script));
        measurer.expect(2, listOf({"a", "b"}));
        measurer.startAt(0);
        QTRY_COMPARE(script->returns("b"), 1);
        measurer.start("z");
        QTRY_COMPARE(seconds(measurer.result()), 9.0);
        measurer.startAt(1);
        QTRY_COMPARE(seconds(measurer.result()), 2.0);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, measurer.startAt(2));
    }

    // A run that an error ends leaves files measured ahead; the next run measures them again,
    // as they are by then.
    void runEndedEarlyByAnError()
    {
        auto script = std::make_shared<Script>();
        script->lengths = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
        script->stuck = {{"d", 1}};
        Measurer measurer(kLimit, scripted(script));
        measurer.expect(4, listOf({"a", "b", "c", "d"}));
        measurer.startAt(0);
        QTRY_COMPARE(script->returns("c"), 1);
        QTRY_COMPARE(script->measurements("d"), 1);
        measurer.startAt(1);
        QTRY_COMPARE(seconds(measurer.result()), 2.0);
        measurer.endRun();
        QTRY_VERIFY(script->sawCancel("d"));
        {
            const std::lock_guard lock(script->mutex);
            script->lengths["c"] = 30;
            script->lengths["d"] = 40;
        }
        measurer.expect(2, listOf({"c", "d"}));
        measurer.startAt(0);
        QTRY_COMPARE(seconds(measurer.result()), 30.0);
        measurer.startAt(1);
        QTRY_COMPARE(seconds(measurer.result()), 40.0);
        script->release("d"); // the first run's measurement comes back late
        QTRY_COMPARE(script->returns("d"), 2);
        QCOMPARE(seconds(measurer.result()), 40.0);
    }

    // The file handed over has waited a while for its length: the files measured ahead give
    // it the medium and are measured again after it.
    void slowFileReadsAlone()
    {
        auto script = std::make_shared<Script>();
        script->lengths = {{"slow", 9}, {"a", 1}, {"b", 2}};
        script->slow = {"slow", "a", "b"};
        Measurer measurer(kLimit, scripted(script), 3);
        measurer.expect(3, listOf({"slow", "a", "b"}));
        measurer.startAt(0);
        QTRY_COMPARE(script->measurements("b"), 1);
        QTRY_VERIFY((measurer.result(), script->sawCancel("a") && script->sawCancel("b")));
        QVERIFY(!script->sawCancel("slow"));
        QCOMPARE(script->measurements("a"), 1); // not again while the slow file reads
        script->release("slow");
        QTRY_COMPARE(seconds(measurer.result()), 9.0);
        QTRY_COMPARE(script->returns("b"), 2);
        measurer.startAt(1);
        QTRY_COMPARE(seconds(measurer.result()), 1.0);
        measurer.startAt(2);
        QTRY_COMPARE(seconds(measurer.result()), 2.0);
    }

    // From the page cache a run is measured by the pool of one worker a CPU; once a measurement
    // had to wait for the medium, eight read at once, until one comes from the cache
    // again. Every file here waits until the test lets it go, in the run's order, so that the
    // pool fills up to what it allows before each answer.
    void moreReadsInFlightOnlyFromTheMedium_data()
    {
        QTest::addColumn<int>("fromMedium"); // the run's first files whose reads wait
        QTest::newRow("page cache") << 0;
        QTest::newRow("medium") << 12;
        QTest::newRow("medium for the first file, then the cache") << 1;
    }

    void moreReadsInFlightOnlyFromTheMedium()
    {
        QFETCH(int, fromMedium);
        const int files = 12;
        const int threads = 2;
        const int cold = Measurer::coldThreads(threads);
        QCOMPARE(cold, 8);
        auto script = std::make_shared<Script>();
        const std::vector<std::string> paths = runList(files);
        for (int i = 0; i < files; ++i) {
            script->lengths[paths[std::size_t(i)]] = i + 1;
            script->slow.insert(paths[std::size_t(i)]);
            if (i < fromMedium)
                script->fromMedium.insert(paths[std::size_t(i)]);
        }
        // Measurements at most, once the test has had this many answers.
        const auto allowed = [&](int answers) {
            return answers > 0 && answers <= fromMedium ? cold : threads;
        };
        Measurer measurer(kLimit, scripted(script), threads);
        measurer.expect(paths.size(), listOf(paths));
        for (int i = 0; i < files; ++i) {
            measurer.startAt(std::size_t(i));
            const int full = std::min(allowed(i), files - i);
            QVERIFY(script->waitUntil([&] { return script->inFlight >= full; }));
            script->release(paths[std::size_t(i)]);
            QCOMPARE(seconds(measurer.waitForResult(10s)), double(i + 1));
            const std::lock_guard lock(script->mutex);
            script->answersSeen = i + 1;
        }
        measurer.endRun();

        const std::lock_guard lock(script->mutex);
        QCOMPARE(script->calls.size(), std::size_t(files)); // none given up and measured again
        for (const Script::Call& call : script->calls) {
            // Started before or after the pool had the answer the test had not had yet.
            const int most = std::max(allowed(call.answersSeen), allowed(call.answersSeen + 1));
            QVERIFY2(call.inFlight <= most,
                     (call.path + ": " + std::to_string(call.inFlight) + " under way").c_str());
        }
    }

    // The answer for the file last started does not wait for the files after it that are still
    // being measured, whatever the wait; only its end may come later than the answer. Were it
    // held back for them, the wait would end only once the releaser gave up on it.
    void waitForResultDoesNotWaitForTheFilesAhead_data()
    {
        QTest::addColumn<int>("waitMs");
        QTest::newRow("long wait") << 3'600'000;
        QTest::newRow("short wait") << int(Measurer::kShortWait.count());
    }

    void waitForResultDoesNotWaitForTheFilesAhead()
    {
        QFETCH(int, waitMs);
        auto script = std::make_shared<Script>();
        const std::vector<std::string> paths = runList(3);
        for (std::size_t i = 0; i < paths.size(); ++i)
            script->lengths[paths[i]] = double(i + 1);
        script->slow = {paths[1], paths[2]};
        Measurer measurer(kLimit, scripted(script));
        measurer.expect(paths.size(), listOf(paths));
        measurer.startAt(0);
        QTRY_COMPARE(script->returns(paths[0]), 1);
        QTRY_COMPARE(script->measurements(paths[1]) + script->measurements(paths[2]), 2);
        measurer.startAt(1);
        std::atomic<bool> answered{false};
        // Done while the wait is under way, most likely; the file after it only once the
        // answer is there, or after half a minute.
        std::thread releaser([&] {
            std::this_thread::sleep_for(20ms);
            script->release(paths[1]);
            for (int i = 0; i < 3000 && !answered; ++i)
                std::this_thread::sleep_for(10ms);
            script->release(paths[2]);
        });
        std::optional<Measurement> answer;
        while (!answer)
            answer = measurer.waitForResult(std::chrono::milliseconds(waitMs));
        answered = true;
        const bool aheadWasDone = script->returns(paths[2]) > 0;
        releaser.join();
        QCOMPARE(seconds(answer), 2.0);
        QVERIFY(!aheadWasDone);
    }

    // The count run over a list with a file in the middle whose read never returns: it costs
    // one time limit, and the files after it are measured meanwhile and answered at once.
    void stuckFileInTheMiddleOfARun()
    {
        const int files = 10;
        auto script = std::make_shared<Script>();
        const std::vector<std::string> paths = runList(files);
        for (int i = 0; i < files; ++i)
            script->lengths[paths[i]] = 60.0 * (i + 1);
        script->stuck = {{"/f4", 1000}};
        Measurer measurer(kLimit, scripted(script));
        PoolProbe probe(measurer, *script);
        ScriptedHost host(files, probe);
        // While f4 waits, the clock moves only once the files after it are measured.
        host.holdClock = [&] {
            return script->handedOver == 4 &&
                   std::any_of(paths.begin() + 5, paths.end(),
                               [&](const std::string& path) { return script->returns(path) == 0; });
        };
        measurer.expect(paths.size(), listOf(paths));
        klw::runCount(host, probe, host);

        double sum = 0;
        for (int i = 0; i < files; ++i)
            sum = i == 4 ? sum : klw::addToSum(sum, double(i + 1));
        QCOMPARE(host.status, klw::totalText(sum));
        QVERIFY2(host.elapsedMs() <= kLimit.count() + 50 * (files + 2),
                 QByteArray::number(host.elapsedMs()).constData());
        for (int i = 5; i < files; ++i)
            QVERIFY2(probe.measuredAhead.count(paths[i]), paths[i].c_str());
        QTRY_VERIFY(script->sawCancel(paths[4]));
        script->release(paths[4]);
    }

    void longRunKeepsTheQueueBounded()
    {
        const long files = 100000;
        auto script = std::make_shared<Script>();
        Measurer measurer(kLimit, [script](int, const std::string& path, const MeasureControl&) {
            const long index = std::stol(path.substr(1));
            const std::lock_guard lock(script->mutex);
            script->furthestAhead = std::max(script->furthestAhead, index - script->handedOver);
            ++script->callCount[path];
            return Measurement{double(index % 7 + 1), {}, false};
        });
        measurer.expect(std::size_t(files),
                        [](std::size_t index) { return 'f' + std::to_string(index); });
        double sum = 0;
        for (long i = 0; i < files; ++i) {
            script->handedOver = i;
            measurer.startAt(std::size_t(i));
            std::optional<Measurement> answer;
            while (!(answer = measurer.waitForResult(1s))) {
            }
            QCOMPARE(answer->seconds, double(i % 7 + 1));
            sum += answer->seconds;
        }
        measurer.endRun();
        const std::lock_guard lock(script->mutex);
        QVERIFY2(script->furthestAhead <= long(Measurer::kAhead),
                 QByteArray::number(script->furthestAhead).constData());
        QCOMPARE(long(script->callCount.size()), files); // every file measured, none twice
        QVERIFY(std::all_of(script->callCount.begin(), script->callCount.end(),
                            [](const auto& entry) { return entry.second == 1; }));
    }

    void measuresRealFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray wave = halfSecondWave();
        QFile file(dir.filePath("half.mp3"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(wave), wave.size());
        file.close();

        Measurer measurer(kLimit);
        measurer.start(file.fileName().toStdString());
        QTRY_COMPARE(seconds(measurer.result()), 0.5);
        measurer.start(dir.filePath("missing.wav").toStdString());
        QTRY_VERIFY(measurer.result());
        QCOMPARE(measurer.result()->seconds, -1.0);
        QCOMPARE(measurer.result()->reason, Reason::OpenFailed);
        QCOMPARE(measurer.result()->detail, ENOENT);

        // The run's names are opened from its folder, not from the current one.
        const int folder =
            ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        measurer.expect(2, listOf({"half.mp3", "missing.wav"}), folder);
        ::close(folder);
        measurer.startAt(0);
        QTRY_COMPARE(seconds(measurer.result()), 0.5);
        measurer.startAt(1);
        QTRY_VERIFY(measurer.result());
        QCOMPARE(measurer.result()->reason, Reason::OpenFailed);
        QCOMPARE(measurer.result()->detail, ENOENT);
    }

    // A measurement of a real file tells whether a read had to wait for the medium: the pool
    // reads more files at once only then.
    void realReadsTellWhetherTheyWaited()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray wave = halfSecondWave();
        const std::string path = dir.filePath("half.wav").toStdString();
        // Written to the medium and dropped from the page cache. Dropping is only a request: a
        // page another CPU still holds on its way into the cache stays, so the drop is checked
        // (mincore reads nothing in) and asked for again until it took.
        const auto drop = [&] {
            for (int attempt = 0; attempt < 50; ++attempt) {
                const int fd = ::open(path.c_str(), O_RDONLY);
                if (fd < 0)
                    return false;
                ::fdatasync(fd);
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                void* const map = ::mmap(nullptr, std::size_t(wave.size()), PROT_READ,
                                         MAP_SHARED, fd, 0);
                ::close(fd);
                if (map == MAP_FAILED)
                    return false;
                std::vector<unsigned char> resident(
                    (std::size_t(wave.size()) + std::size_t(::getpagesize()) - 1) /
                    std::size_t(::getpagesize()));
                const bool gone =
                    ::mincore(map, std::size_t(wave.size()), resident.data()) == 0 &&
                    std::none_of(resident.begin(), resident.end(),
                                 [](unsigned char page) { return page & 1; });
                ::munmap(map, std::size_t(wave.size()));
                if (gone)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        };
        // Whether the system tells that a read would wait, by a read that asks the page cache
        // alone. That read may start the reading from the medium: it is waited for and the file
        // dropped again.
        const auto dropAndAsk = [&] {
            if (!drop())
                return false;
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0)
                return false;
            char byte = 0;
            iovec one{&byte, 1};
            const bool tells = ::preadv2(fd, &one, 1, 0, RWF_NOWAIT) < 0 && errno == EAGAIN;
            std::vector<char> all(std::size_t(wave.size()));
            const bool read = ::pread(fd, all.data(), all.size(), 0) == ssize_t(all.size());
            ::close(fd);
            return tells && read;
        };
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(wave), wave.size());
        file.close();
        if (!dropAndAsk())
            QSKIP("this file system does not tell a read that would wait");
        QVERIFY(drop());

        const MeasureControl fromMedium;
        const Measurement first = measureFile(path, fromMedium);
        QCOMPARE(first.seconds, 0.5);
        QVERIFY(fromMedium.readFromMedium());
        const MeasureControl fromCache;
        const Measurement second = measureFile(path, fromCache);
        QCOMPARE(second.seconds, 0.5);
        QVERIFY(!fromCache.readFromMedium());
    }

    // A file system that cannot tell the page cache from the medium (FUSE, a network share, a
    // tmpfs) is read as a medium: there more reads in flight are what helps.
    void fileSystemThatCannotTellIsReadAsAMedium()
    {
        QTemporaryDir dir(QStringLiteral("/dev/shm/klw-measurer-XXXXXX"));
        if (!dir.isValid())
            QSKIP("no /dev/shm here");
        const QString path = dir.filePath("short.mid");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("MThd"), 4);
        file.close();
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        char byte = 0;
        iovec one{&byte, 1};
        const bool cannotTell = ::preadv2(fd, &one, 1, 0, RWF_NOWAIT) < 0 && errno == EOPNOTSUPP;
        ::close(fd);
        if (!cannotTell)
            QSKIP("the file system of /dev/shm tells");

        const MeasureControl control;
        QCOMPARE(measureFile(path.toStdString(), control).seconds, -1.0);
        QVERIFY(control.readFromMedium());
    }

    // The pool follows the CPUs the process may run on (taskset, a container's cpuset), not
    // all the machine has, and is never smaller than two nor larger than four.
    void threadsFollowTheAllowedCpus_data()
    {
        QTest::addColumn<int>("allowed");
        QTest::addColumn<int>("threads");
        QTest::newRow("one CPU: still two, so that reads overlap") << 1 << 2;
        QTest::newRow("two CPUs") << 2 << 2;
        QTest::newRow("three CPUs") << 3 << 3;
        QTest::newRow("four CPUs") << 4 << 4;
        QTest::newRow("six CPUs: four, more only cost") << 6 << 4;
    }

    void threadsFollowTheAllowedCpus()
    {
        QFETCH(int, allowed);
        QFETCH(int, threads);
        cpu_set_t all;
        CPU_ZERO(&all);
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        if (CPU_COUNT(&all) < allowed)
            QSKIP("the test may not run on that many CPUs");
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; taken < allowed; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        }
        QCOMPARE(sched_setaffinity(0, sizeof some, &some), 0);
        const int counted = Measurer::defaultThreads();
        QCOMPARE(sched_setaffinity(0, sizeof all, &all), 0);
        QCOMPARE(counted, threads);
    }
};

QTEST_GUILESS_MAIN(TestMeasurer)
#include "tst_measurer.moc"
