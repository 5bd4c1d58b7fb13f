/*
 * Drives runCount with a fake host, a scripted probe and a fake clock. It checks what the run
 * tells the host (lock, progress lines, the total, unlock), how long it polls for a length and
 * when it gives up, and what RunRecorder keeps for each file. The clock moves only when the run
 * calls processMessages, by stepMs each time, so every time-limit case is exact. Run wires the
 * parts: the host passes each finished file to the recorder, and the recorder reads reasons and
 * estimates from the probe. A test adds files with scripted answers, calls run, then compares the
 * host's events and the recorder's answers.
 */
#include "CountRun.h"
#include "PlayTime.h"
#include "RunRecorder.h"
#include "ScriptedProbe.h"

#include <QTest>

#include <functional>
#include <stdexcept>

using namespace klw;
using counttest::Answer;
using counttest::ScriptedProbe;

namespace {

// Time moves only when the run pumps: each pump is one step of the fake clock.
class FakeClock : public ElapsedClock
{
public:
    qint64 now = 1'000'000;
    // Returns the fake time unchanged until the next pump.
    qint64 elapsedMs() override { return now; }
};

class FakeHost : public CountHost
{
public:
    QByteArray folder = "/music";
    QList<QByteArray> files;
    // Lock, unlock, progress and status texts in the order the run sent them, so tests can compare
    // the panel's whole history.
    QStringList events;
    std::function<void()> onPump;
    // May be null, in which case finished files are dropped; answersWithoutDetails points it at a
    // recorder without details.
    RunRecorder* recorder = nullptr;
    // Each index passed to handingOver, in call order.
    QList<int> placesTold;

    void setLockedControlsEnabled(bool enabled) override
    {
        events << (enabled ? QStringLiteral("unlock") : QStringLiteral("lock"));
    }
    int fileCount() override { return int(files.size()); }
    QByteArray fileListFolder() override { return folder; }
    QByteArray fileEntry(int index) override { return files.at(index); }
    void handingOver(int index) override { placesTold << index; }
    void fileDone(int index, double seconds, double cutMinutes, bool counted) override
    {
        if (recorder)
            recorder->fileDone(index, seconds, cutMinutes, counted);
    }
    void setProgress(int percent, double sumMinutes) override
    {
        // Stored as the panel's text, so tests compare the strings the user would see.
        events << progressText(percent, sumMinutes);
    }
    void setStatusText(const QString& text) override { events << text; }
    void processMessages() override
    {
        if (onPump)
            onPump();
    }
};

struct Run
{
    FakeHost host;
    ScriptedProbe probe;
    FakeClock clock;
    // Reads each file's reason and estimate from the probe, so it must be told of a file before
    // the next one is handed over.
    RunRecorder recorder{&probe};
    qint64 stepMs = 1;
    double total = -1;

    Run()
    {
        // Captures this, so a Run must stay where it was built; each test constructs it in place
        // and never copies it.
        host.onPump = [this] { clock.now += stepMs; };
        host.recorder = &recorder;
    }
    void add(const QByteArray& name, Answer answer)
    {
        host.files << name;
        // Keyed by folder + '/' + name, the path the run hands over for "/music";
        // pathJoinsRootFolder fills files directly instead.
        probe.answers[host.folder + '/' + name] = answer;
    }
    // The run's total in minutes; -1 until run is called.
    void run() { total = runCount(host, probe, clock); }
};

// The entries' tooltips, as the file list shows them: an entry the run did not finish has none.
QStringList answerTexts(const RunRecorder& recorder)
{
    QStringList texts;
    // An unfinished entry gives an empty string, so the list keeps one slot for each answer.
    for (const std::optional<FileAnswer>& answer : recorder.answers())
        texts << (answer ? fileAnswerText(*answer) : QString());
    return texts;
}

const QString kLock = QStringLiteral("lock");
const QString kUnlock = QStringLiteral("unlock");

} // namespace

class TestCountRun : public QObject
{
    Q_OBJECT

private slots:
    void emptyList();
    void panelTexts_data();
    void panelTexts();
    void eightFilesPercentages();
    void timeLimit_data();
    void timeLimit();
    void fileWithoutLength();
    void allSkipped();
    void errorEndsRun();
    void pathJoinsRootFolder();
    void answers_data();
    void answers();
    void answersWithoutDetails();
    void recorderKeepsHandedCut_data();
    void recorderKeepsHandedCut();
};

void TestCountRun::emptyList()
{
    Run r;
    r.run();
    QCOMPARE(r.probe.handedOver.size(), 0);
    // With no files there is no progress line, only the zero total between lock and unlock.
    QCOMPARE(r.host.events,
             QStringList({kLock, QStringLiteral(" Gesamtspielzeit: 00:00:00 (h:m:s)"), kUnlock}));
}

void TestCountRun::panelTexts_data()
{
    QTest::addColumn<QList<double>>("lengths");
    QTest::addColumn<QStringList>("texts");

    // Known after 3 polls. 6.66 min is 399.6 s, which the panel shows as 00:06:40.
    QTest::newRow("one file of 90 s")
        << QList<double>{90}
        << QStringList{" Einlesen ... (100%)   00:01:30 (h:m:s)",
                       " Gesamtspielzeit: 00:01:30 (h:m:s)"};
    // Each counts 3.33 minutes, so the sum is 6.66 minutes, not 6:40 exactly.
    QTest::newRow("two files of 200 s")
        << QList<double>{200, 200}
        << QStringList{" Einlesen ... (50%)   00:03:20 (h:m:s)",
                       " Einlesen ... (100%)   00:06:40 (h:m:s)",
                       " Gesamtspielzeit: 00:06:40 (h:m:s)"};
    // 17.4 s counts 0.29 min, so the running sums are 0.29, 0.58 and 0.87 min. The second is 34.8
    // s, shown as 00:00:35.
    QTest::newRow("cut per file, not on the sum")
        << QList<double>{17.4, 17.4, 17.4}
        << QStringList{" Einlesen ... (33%)   00:00:17 (h:m:s)",
                       " Einlesen ... (67%)   00:00:35 (h:m:s)",
                       " Einlesen ... (100%)   00:00:52 (h:m:s)",
                       " Gesamtspielzeit: 00:00:52 (h:m:s)"};
}

void TestCountRun::panelTexts()
{
    QFETCH(QList<double>, lengths);
    QFETCH(QStringList, texts);

    Run r;
    for (int i = 0; i < lengths.size(); ++i)
        r.add("f" + QByteArray::number(i) + ".mp3", {lengths[i], 3});
    r.run();
    QCOMPARE(r.host.events, QStringList{kLock} + texts + QStringList{kUnlock});
}

void TestCountRun::eightFilesPercentages()
{
    Run r;
    for (int i = 0; i < 8; ++i)
        r.add("f" + QByteArray::number(i) + ".wav", {60, 0});
    r.run();
    QStringList percents;
    for (const QString& e : r.host.events) {
        if (e.startsWith(QLatin1String(" Einlesen")))
            percents << e.section(QLatin1Char('('), 1, 1).section(QLatin1Char('%'), 0, 0);
    }
    // Halves go to the even neighbour: 1/8 is 12.5 and shows 12, 3/8 is 37.5 and shows 38.
    QCOMPARE(percents, QStringList({"12", "25", "38", "50", "62", "75", "88", "100"}));
    // Lock, then eight progress lines, so the total is the tenth event.
    QCOMPARE(r.host.events.at(9), QStringLiteral(" Gesamtspielzeit: 00:08:00 (h:m:s)"));
}

void TestCountRun::timeLimit_data()
{
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<int>("pollsUntilKnown");
    QTest::addColumn<bool>("counted");

    // Polls happen at 1 s, 2 s, ...: the 8th poll is the first past 7.776 s.
    QTest::newRow("known in the 7th poll") << qint64(1000) << 6 << true;
    QTest::newRow("known in the poll that passes the limit") << qint64(1000) << 7 << false;
    // 7776 ms are not yet "more than 7.776 s".
    QTest::newRow("known at exactly the limit") << qint64(7776) << 0 << true;
    QTest::newRow("known one ms past the limit") << qint64(7777) << 0 << false;
}

void TestCountRun::timeLimit()
{
    QFETCH(qint64, stepMs);
    QFETCH(int, pollsUntilKnown);
    QFETCH(bool, counted);

    Run r;
    r.stepMs = stepMs;
    r.add("slow.mid", {90, pollsUntilKnown});
    r.run();
    const QString total = counted ? QStringLiteral(" Gesamtspielzeit: 00:01:30 (h:m:s)")
                                  : QStringLiteral(" Gesamtspielzeit: 00:00:00 (h:m:s)");
    // Lock, progress, total, unlock when counted. A timed-out file adds no progress line.
    QCOMPARE(r.host.events.size(), counted ? 4 : 3);
    QCOMPARE(r.host.events.at(r.host.events.size() - 2), total);
}

void TestCountRun::fileWithoutLength()
{
    Run r;
    // Small steps, so the clock check below shows the run polled past the limit rather than
    // jumping over it in one step.
    r.stepMs = 10;
    r.add("a.wav", {60, 0});
    r.add("broken.mp3", {-1, 0});
    r.add("c.wav", {60, 0});
    const qint64 start = r.clock.now;
    r.run();
    // The broken file waits out the whole limit: -1 does not end the wait, and the panel does
    // not change for it.
    QVERIFY(r.clock.now - start > kLengthTimeLimitMs);
    QCOMPARE(r.host.events, QStringList({kLock, " Einlesen ... (33%)   00:01:00 (h:m:s)",
                                         " Einlesen ... (100%)   00:02:00 (h:m:s)",
                                         " Gesamtspielzeit: 00:02:00 (h:m:s)", kUnlock}));
}

void TestCountRun::allSkipped()
{
    Run r;
    // Both files are handed over and neither counts: -1 is no length and 0 seconds is no answer.
    r.stepMs = 500;
    r.add("x.mp3", {-1, 0});
    r.add("y.mp3", {0, 0});
    r.run();
    QCOMPARE(r.probe.handedOver.size(), 2);
    QCOMPARE(r.host.events,
             QStringList({kLock, " Gesamtspielzeit: 00:00:00 (h:m:s)", kUnlock}));
}

void TestCountRun::errorEndsRun()
{
    Run r;
    for (int i = 1; i <= 5; ++i)
        r.add("f" + QByteArray::number(i) + ".wav", {120, 1, i == 3});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, r.run());
    QCOMPARE(r.probe.handedOver.size(), 3);
    // Each place is told before its hand-over, the failing one's too.
    QCOMPARE(r.host.placesTold, QList<int>({0, 1, 2}));
    // Unlock still arrives after the throw, and no total is written.
    QCOMPARE(r.host.events, QStringList({kLock, " Einlesen ... (20%)   00:02:00 (h:m:s)",
                                         " Einlesen ... (40%)   00:04:00 (h:m:s)", kUnlock}));
    // The files before the error have their answers, the others none.
    const QString counted = QString::fromUtf8("Länge: 0:02:00.00, gezählt als 2,00 Min.");
    // Only the two finished files have answers; the failing third gets none.
    QCOMPARE(answerTexts(r.recorder), QStringList({counted, counted}));
}

void TestCountRun::pathJoinsRootFolder()
{
    Run r;
    r.host.folder = "/";
    r.host.files = {"song.mid"};
    r.run();
    // At the root folder the path gets one slash, not two.
    QCOMPARE(r.probe.handedOver, QList<QByteArray>({"/song.mid"}));
}

// Lets Answer lists be test-data columns.
Q_DECLARE_METATYPE(Answer)

void TestCountRun::answers_data()
{
    QTest::addColumn<QList<Answer>>("files");
    QTest::addColumn<QStringList>("texts");
    // The panel's tooltip up to the exact sum and the estimates in it.
    QTest::addColumn<QString>("summary");

    // Polls come a second apart: the 8th poll is the first past the limit.
    const auto counted = [](double seconds, bool estimated = false) {
        // Known on the second poll at one-second steps, well inside the limit.
        return Answer(seconds, 2, false, "", estimated);
    };
    // 200 + 90 = 290 s in the exact sum; the estimate is counted and also listed apart.
    QTest::newRow("each outcome once")
        << QList<Answer>{counted(200), counted(90, true), {-1, 0, false, "leere Datei"}, {0, 0}}
        << QStringList{QString::fromUtf8("Länge: 0:03:20.00, gezählt als 3,33 Min."),
                       QString::fromUtf8("Länge: etwa 0:01:30.00 (geschätzt), gezählt als 1,50 "
                                         "Min."),
                       QString::fromUtf8("keine Länge: leere Datei"),
                       QString::fromUtf8("keine Länge: keine Antwort innerhalb der Zeitgrenze")}
        << QString::fromUtf8("2 Dateien gezählt, 2 nicht gezählt\nGenaue Summe: 0:04:50.00\n"
                             "Davon geschätzt: 1 Datei mit 0:01:30.00");
    // The reason is asked before the next file is handed over, so it is this file's.
    QTest::newRow("reasons of two files in a row")
        << QList<Answer>{{-1, 1, false, "leere Datei"}, {-1, 1, false, "kein Ton"}, counted(30)}
        << QStringList{QString::fromUtf8("keine Länge: leere Datei"),
                       QString::fromUtf8("keine Länge: kein Ton"),
                       QString::fromUtf8("Länge: 0:00:30.00, gezählt als 0,50 Min.")}
        << QString::fromUtf8("1 Datei gezählt, 2 nicht gezählt\nGenaue Summe: 0:00:30.00");
    // Known only in the 8th poll, which comes after the limit, so the file is reported as timed
    // out.
    QTest::newRow("length in the poll that passes the limit")
        << QList<Answer>{{90, 7}}
        << QStringList{QString::fromUtf8("keine Länge: keine Antwort innerhalb der Zeitgrenze")}
        << QString::fromUtf8("0 Dateien gezählt, 1 nicht gezählt\nGenaue Summe: 0:00:00.00");
    // With no reason from the probe, a fixed fallback text stands in.
    QTest::newRow("no length without a reason")
        << QList<Answer>{{-1, 0}}
        << QStringList{QString::fromUtf8("keine Länge: die Länge ließ sich nicht bestimmen")}
        << QString::fromUtf8("0 Dateien gezählt, 1 nicht gezählt\nGenaue Summe: 0:00:00.00");
    // The exact sum is of the uncut lengths, the total the run's, cut file by file.
    QTest::newRow("cut per file")
        << QList<Answer>{counted(17.4), counted(17.4), counted(17.4)}
        << QStringList(3, QString::fromUtf8("Länge: 0:00:17.40, gezählt als 0,29 Min."))
        << QString::fromUtf8("3 Dateien gezählt, 0 nicht gezählt\nGenaue Summe: 0:00:52.20");
    QTest::newRow("empty list")
        << QList<Answer>{} << QStringList{}
        << QString::fromUtf8("0 Dateien gezählt, 0 nicht gezählt\nGenaue Summe: 0:00:00.00");
}

void TestCountRun::answers()
{
    QFETCH(QList<Answer>, files);
    QFETCH(QStringList, texts);
    QFETCH(QString, summary);

    Run r;
    r.stepMs = 1000;
    for (int i = 0; i < files.size(); ++i)
        r.add("f" + QByteArray::number(i) + ".mp3", files[i]);
    r.run();
    QCOMPARE(answerTexts(r.recorder), texts);
    const RunSummary facts = r.recorder.summary(r.total);
    // Compares only up to "\nDas Abschneiden"; the text after it is not checked here.
    QCOMPARE(runSummaryText(facts).section(QString::fromUtf8("\nDas Abschneiden"), 0, 0), summary);
    // The total the summary tells is the one the panel shows.
    QCOMPARE(r.host.events.at(r.host.events.size() - 2), totalText(facts.totalMinutes));
}

// A probe put in the player's place tells nothing besides its lengths.
void TestCountRun::answersWithoutDetails()
{
    Run r;
    // Without details the recorder cannot learn reasons or estimates: a.mp3 gets the fallback text
    // and b.mp3 no "etwa".
    RunRecorder recorder(nullptr);
    r.host.recorder = &recorder;
    r.add("a.mp3", {-1, 0, false, "leere Datei"});
    r.add("b.mp3", {60, 0, false, "", true});
    r.run();
    QCOMPARE(answerTexts(recorder),
             QStringList({QString::fromUtf8("keine Länge: die Länge ließ sich nicht bestimmen"),
                          QString::fromUtf8("Länge: 0:01:00.00, gezählt als 1,00 Min.")}));
}

void TestCountRun::recorderKeepsHandedCut_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("cutMinutes");
    QTest::addColumn<QString>("text");

    QTest::newRow("as the run cut it")
        << 200.0 << cutToHundredths(secondsToMinutes(200))
        << QString::fromUtf8("Länge: 0:03:20.00, gezählt als 3,33 Min.");
    // The tooltip tells what went into the sum; the recorder does not cut the length again.
    QTest::newRow("another share than the length's cut")
        << 200.0 << 3.0 << QString::fromUtf8("Länge: 0:03:20.00, gezählt als 3,00 Min.");
}

void TestCountRun::recorderKeepsHandedCut()
{
    QFETCH(double, seconds);
    QFETCH(double, cutMinutes);
    QFETCH(QString, text);

    RunRecorder recorder(nullptr);
    // The recorder keeps the 3.0 it is handed and does not cut the length again.
    recorder.fileDone(0, seconds, cutMinutes, true);
    QCOMPARE(answerTexts(recorder), QStringList{text});
    QCOMPARE(recorder.answers().at(0)->cutMinutes, cutMinutes);
}

QTEST_GUILESS_MAIN(TestCountRun)
#include "tst_countrun.moc"
