// The answers after a count: a file's length or why it has none, and the panel's summary with
// the exact sum, the estimates in it, the cut's difference and what fits on an audio CD.
#include "RunReport.h"

#include <QTest>

using namespace klw;

class TestRunReport : public QObject
{
    Q_OBJECT

private slots:
    void exactTime_data();
    void exactTime();
    void fileAnswer_data();
    void fileAnswer();
    void runSummary_data();
    void runSummary();
    void estimatesInSummary_data();
    void estimatesInSummary();
};

// Seconds and their exact-time text. Hours have no padding and never wrap, minutes and seconds
// take two digits, hundredths are rounded to the nearest, and negative values get a leading minus.
void TestRunReport::exactTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0 << "0:00:00.00";
    // 200.004 s rounds to 200.00, not up to 200.01.
    QTest::newRow("hundredths round to nearest") << 200.004 << "0:03:20.00";
    // 59.999 s rounds to 60.00 s, which carries into the minute and gives 0:01:00.00.
    QTest::newRow("up into the next minute") << 59.999 << "0:01:00.00";
    QTest::newRow("a whole day does not wrap") << 86400.0 << "24:00:00.00";
    // 2^31 s is 596523 h 14 min 8 s, beyond a signed 32-bit count, and still formats in full.
    QTest::newRow("past 2^31 seconds") << 2147483648.0 << "596523:14:08.00";
    QTest::newRow("2^53 seconds") << 9007199254740992.0 << "2501999792983:36:32.00";
    QTest::newRow("negative") << -1.5 << "-0:00:01.50";
}

void TestRunReport::exactTime()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatExactTime(seconds), text);
}

// QTest columns need a registered type, so the outcome is carried as an int and cast back to the
// enum in fileAnswer.
void TestRunReport::fileAnswer_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("cutMinutes");
    QTest::addColumn<bool>("estimated");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");

    const int counted = int(FileAnswer::Outcome::Counted);
    // A counted file shows its exact length and its cut minutes with a decimal comma: 200 s gives
    // 3,33.
    QTest::newRow("counted") << counted << 200.0 << 3.33 << false << QString()
                             << QString::fromUtf8("Länge: 0:03:20.00, gezählt als 3,33 Min.");
    // An estimated length is marked before and after the time. 18000.25 s is 5:00:00.25.
    QTest::newRow("estimated")
        << counted << 18000.25 << 300.0 << true << QString()
        << QString::fromUtf8("Länge: etwa 5:00:00.25 (geschätzt), gezählt als 300,00 Min.");
    // German digit grouping, whatever the user's locale says.
    QTest::newRow("counted, a thousand minutes and more")
        << counted << 74073.6 << 1234.56 << false << QString()
        << QString::fromUtf8("Länge: 20:34:33.60, gezählt als 1.234,56 Min.");
    // A file without a length shows the reason it was given.
    QTest::newRow("no length") << int(FileAnswer::Outcome::NoLength) << 0.0 << 0.0 << false
                               << QString::fromUtf8("keine Sounddatei")
                               << QString::fromUtf8("keine Länge: keine Sounddatei");
    // A timeout with an empty reason gets its own fixed wording.
    QTest::newRow("timed out") << int(FileAnswer::Outcome::TimedOut) << 0.0 << 0.0 << false
                               << QString()
                               << QString::fromUtf8(
                                      "keine Länge: keine Antwort innerhalb der Zeitgrenze");
}

// Fills a FileAnswer field by field from the row, so every field the text reads comes from the
// data.
void TestRunReport::fileAnswer()
{
    QFETCH(int, outcome);
    QFETCH(double, seconds);
    QFETCH(double, cutMinutes);
    QFETCH(bool, estimated);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    FileAnswer answer;
    answer.outcome = FileAnswer::Outcome(outcome);
    answer.seconds = seconds;
    answer.cutMinutes = cutMinutes;
    answer.estimated = estimated;
    answer.reason = reason;
    QCOMPARE(fileAnswerText(answer), text);
}

// Counts, the exact sum in seconds, the cut total in minutes, and the whole summary. The summary
// gives the exact sum, how much less the cut counts (exact seconds minus totalMinutes × 60), and
// the room on a 74 and an 80 minute CD. The CD room is given first for the exact sum, then again
// with 2 s added for each counted file.
void TestRunReport::runSummary_data()
{
    QTest::addColumn<int>("counted");
    QTest::addColumn<int>("notCounted");
    QTest::addColumn<double>("exactSeconds");
    QTest::addColumn<double>("totalMinutes");
    QTest::addColumn<QString>("text");

    // Joins the expected lines with newlines, so the summary is compared as one text.
    const auto lines = [](std::initializer_list<const char*> list) {
        QStringList all;
        for (const char* line : list)
            all << QString::fromUtf8(line);
        return all.join(QLatin1Char('\n'));
    };
    const char* gaps = "Mit 2 s Pause vor jedem Titel, wie Brennprogramme sie voreinstellen:";

    // With no counted file no pause is added, so both CD blocks agree. The count word is singular
    // only for exactly 1.
    QTest::newRow("no files")
        << 0 << 1 << 0.0 << 0.0
        << lines({"0 Dateien gezählt, 1 nicht gezählt", "Genaue Summe: 0:00:00.00",
                  "Das Abschneiden auf Hundertstelminuten zählt 0:00:00.00 weniger",
                  "Audio-CD 74 Min.: passt, 1:14:00.00 frei",
                  "Audio-CD 80 Min.: passt, 1:20:00.00 frei", gaps,
                  "Audio-CD 74 Min.: passt, 1:14:00.00 frei",
                  "Audio-CD 80 Min.: passt, 1:20:00.00 frei"});
    // 30 s leave 4410 of the 4440 s on a 74 minute CD (1:13:30). One 2 s pause leaves 4408 s
    // (1:13:28).
    QTest::newRow("one 30 s file")
        << 1 << 0 << 30.0 << 0.5
        << lines({"1 Datei gezählt, 0 nicht gezählt", "Genaue Summe: 0:00:30.00",
                  "Das Abschneiden auf Hundertstelminuten zählt 0:00:00.00 weniger",
                  "Audio-CD 74 Min.: passt, 1:13:30.00 frei",
                  "Audio-CD 80 Min.: passt, 1:19:30.00 frei", gaps,
                  "Audio-CD 74 Min.: passt, 1:13:28.00 frei",
                  "Audio-CD 80 Min.: passt, 1:19:28.00 frei"});
    // Two files of 36:59.5 each: cut to 36.99 minutes, 0.2 s below the exact sum together.
    QTest::newRow("73:59 of files")
        << 2 << 0 << 4439.0 << 73.98
        << lines({"2 Dateien gezählt, 0 nicht gezählt", "Genaue Summe: 1:13:59.00",
                  "Das Abschneiden auf Hundertstelminuten zählt 0:00:00.20 weniger",
                  "Audio-CD 74 Min.: passt, 0:00:01.00 frei",
                  "Audio-CD 80 Min.: passt, 0:06:01.00 frei", gaps,
                  "Audio-CD 74 Min.: passt nicht, 0:00:03.00 zu viel",
                  "Audio-CD 80 Min.: passt, 0:05:57.00 frei"});
    // The CD lines use the exact sum, not the cut total: 4801 s is 361 s (6:01) over 74 minutes,
    // while the cut counts 4801 − 4800.6 = 0.4 s less.
    QTest::newRow("80:01 of files")
        << 1 << 2 << 4801.0 << 80.01
        << lines({"1 Datei gezählt, 2 nicht gezählt", "Genaue Summe: 1:20:01.00",
                  "Das Abschneiden auf Hundertstelminuten zählt 0:00:00.40 weniger",
                  "Audio-CD 74 Min.: passt nicht, 0:06:01.00 zu viel",
                  "Audio-CD 80 Min.: passt nicht, 0:00:01.00 zu viel", gaps,
                  "Audio-CD 74 Min.: passt nicht, 0:06:03.00 zu viel",
                  "Audio-CD 80 Min.: passt nicht, 0:00:03.00 zu viel"});
    // 2,000 files of one second, each cut to 0.01 minutes.
    QTest::newRow("thousands of files")
        << 2000 << 1234 << 2000.0 << 20.0
        << lines({"2.000 Dateien gezählt, 1.234 nicht gezählt", "Genaue Summe: 0:33:20.00",
                  "Das Abschneiden auf Hundertstelminuten zählt 0:13:20.00 weniger",
                  "Audio-CD 74 Min.: passt, 0:40:40.00 frei",
                  "Audio-CD 80 Min.: passt, 0:46:40.00 frei", gaps,
                  "Audio-CD 74 Min.: passt nicht, 0:26:00.00 zu viel",
                  "Audio-CD 80 Min.: passt nicht, 0:20:00.00 zu viel"});
}

void TestRunReport::runSummary()
{
    QFETCH(int, counted);
    QFETCH(int, notCounted);
    QFETCH(double, exactSeconds);
    QFETCH(double, totalMinutes);
    QFETCH(QString, text);
    // Aggregate order of RunSummary: counted, notCounted, exactSeconds, totalMinutes. The fields
    // after these are left to their defaults.
    const RunSummary summary{counted, notCounted, exactSeconds, totalMinutes};
    QCOMPARE(runSummaryText(summary), text);
}

// The line under the exact sum that tells how much of it is estimated; none without estimates.
void TestRunReport::estimatesInSummary_data()
{
    QTest::addColumn<int>("estimated");
    QTest::addColumn<double>("estimatedSeconds");
    QTest::addColumn<QString>("line");

    QTest::newRow("no estimate") << 0 << 0.0 << QString();
    // 11991 s is 3:19:51. The line shows only the estimated seconds, not the whole sum.
    QTest::newRow("one file") << 1 << 11991.0
                              << QString::fromUtf8("Davon geschätzt: 1 Datei mit 3:19:51.00");
    QTest::newRow("thousands of files")
        << 2000 << 7200000.0
        << QString::fromUtf8("Davon geschätzt: 2.000 Dateien mit 2000:00:00.00");
}

void TestRunReport::estimatesInSummary()
{
    QFETCH(int, estimated);
    QFETCH(double, estimatedSeconds);
    QFETCH(QString, line);
    RunSummary summary;
    summary.counted = estimated + 1;
    summary.exactSeconds = estimatedSeconds + 30;
    summary.totalMinutes = 0.5;
    summary.estimated = estimated;
    summary.estimatedSeconds = estimatedSeconds;
    const QStringList lines = runSummaryText(summary).split(QLatin1Char('\n'));
    // At least three lines are needed for lines[2] to exist.
    QVERIFY(lines.size() > 2);
    if (line.isEmpty())
        QVERIFY2(lines[2].startsWith(QString::fromUtf8("Das Abschneiden")), qPrintable(lines[2]));
    else
        QCOMPARE(lines[2], line);
}

QTEST_APPLESS_MAIN(TestRunReport)
#include "tst_runreport.moc"
