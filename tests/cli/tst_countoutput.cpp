// What klangwaage --count writes, from what the count run's record holds: the plain lines, the
// tab-separated rows, and how names and numbers appear in them.
#include "CountOutput.h"
#include "LengthProbe.h"
#include "PlayTime.h"
#include "RunRecorder.h"

#include <QTest>

using namespace klw;
using klw::cli::CountedFolder;
using klw::cli::CountOutput;

namespace {

// What the player says of the file it measured last, besides its length.
class Details : public LengthDetails
{
public:
    // Returned as lastReason; counted sets it before each fileDone so the recorder reads this
    // file's reason.
    QString reason;
    // Returned as lastEstimated and set per file in the same way as reason.
    bool estimated = false;
    QString lastReason() const override { return reason; }
    bool lastEstimated() const override { return estimated; }
};

// A folder's files as the run records them: a length in seconds counts; -1 is no length with
// the reason given; 0 is no answer within the time limit. A reason "~" marks an estimate.
struct File
{
    // Kept in result.names in the same order as the recorder's answers, so names and answers pair
    // up by index.
    QByteArray name;
    double seconds;
    const char* reason = "";
};

// Builds a folder's record the way a run would: for each file, it sets what the details report
// before calling fileDone with the file's index. It then copies the answers and a summary.
// totalMinutes goes to the summary as given and is not summed from the files, so callers pass the
// total the run returned (4.08 for kMixed).
CountedFolder counted(const QByteArray& folder, const QList<File>& files, double totalMinutes)
{
    Details details;
    RunRecorder recorder(&details);
    CountedFolder result;
    result.folder = folder;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const File& file = files[i];
        // "~" marks an estimate and leaves the reason empty. Any other string is the reason, and
        // "" is no reason.
        details.estimated = qstrcmp(file.reason, "~") == 0;
        details.reason = details.estimated ? QString() : QString::fromUtf8(file.reason);
        // Only a positive length counts; -1 and 0 both go in uncounted with 0.0 minutes. The
        // output still tells them apart: the reason for -1, and the time-limit text for 0.
        const bool isCounted = file.seconds > 0;
        // The share is cut here as the run cuts it: 200 s is 3.333 min, cut to 3.33.
        recorder.fileDone(int(i), file.seconds,
                          isCounted ? cutToHundredths(secondsToMinutes(file.seconds)) : 0.0,
                          isCounted);
        result.names << file.name;
    }
    result.answers = recorder.answers();
    result.summary = recorder.summary(totalMinutes);
    return result;
}

// 200 s count 3.33 min, 45.3 s count 0.75; the total is what the run returned for them.
const QList<File> kMixed = {
    {"Ärger.mid", 200},
    {"kaputt.wav", -1, "im Kopf abgeschnitten"},
    {"lang.mp3", 45.3, "~"},
    {"hängt.mp3", 0},
};
// 3.33 + 0.75: 45.3 s is 0.755 min, cut to 0.75. The sum of the cut shares, not of the lengths.
constexpr double kMixedMinutes = 4.08;

} // namespace

class TestCountOutput : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void numbers_data();
    void numbers();
    void oneFolder_data();
    void oneFolder();
    void severalFolders_data();
    void severalFolders();
};

void TestCountOutput::names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("tsv");

    QTest::newRow("plain ASCII") << QByteArray("Lied 1.mp3") << QByteArray("Lied 1.mp3")
                                 << QByteArray("Lied 1.mp3");
    QTest::newRow("UTF-8 as it is")
        << QByteArray("H\xc3\xb6rspiel.mid") << QByteArray("H\xc3\xb6rspiel.mid")
        << QByteArray("H\xc3\xb6rspiel.mid");
    QTest::newRow("not UTF-8: its bytes")
        << QByteArray("Gr\xfc\xdf.wav") << QByteArray("Gr\xfc\xdf.wav")
        << QByteArray("Gr\xfc\xdf.wav");
    // Only the tab-separated form doubles a backslash, because there it starts the \t, \n and \r
    // escapes and must stay distinguishable from them.
    QTest::newRow("a backslash is escaped only where names are read back")
        << QByteArray("AC\\DC.mp3") << QByteArray("AC\\DC.mp3") << QByteArray("AC\\\\DC.mp3");
    // Both forms write these as two-character escapes, so a name cannot end a line or, in tsv,
    // split a column.
    QTest::newRow("tab, line feed, carriage return")
        << QByteArray("a\tb\nc\rd.mid") << QByteArray("a\\tb\\nc\\rd.mid")
        << QByteArray("a\\tb\\nc\\rd.mid");
    // Other control bytes and DEL become \x with two lowercase hex digits in both forms, so no
    // escape sequence reaches a terminal.
    QTest::newRow("a terminal's escape and DEL")
        << QByteArray("\x1b]0;x\x07\x7f.mp3") << QByteArray("\\x1b]0;x\\x07\\x7f.mp3")
        << QByteArray("\\x1b]0;x\\x07\\x7f.mp3");
}

void TestCountOutput::names()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, tsv);
    QCOMPARE(cli::plainName(name), plain);
    QCOMPARE(cli::tsvField(name), tsv);
}

void TestCountOutput::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("seconds");
    QTest::addColumn<QByteArray>("minutes");

    QTest::newRow("whole") << 200.0 << QByteArray("200") << QByteArray("200.00");
    QTest::newRow("one decimal") << 3.3 << QByteArray("3.3") << QByteArray("3.30");
    // Seconds get the shortest digits that give back the same double; minutes always get exactly
    // two decimals.
    QTest::newRow("every digit the double needs")
        << 0.1 + 0.2 << QByteArray("0.30000000000000004") << QByteArray("0.30");
    QTest::newRow("small, without exponent")
        << 1e-7 << QByteArray("0.0000001") << QByteArray("0.00");
    // Neither form switches to exponent notation, even at 1e20.
    QTest::newRow("large, without exponent")
        << 1e20 << QByteArray("100000000000000000000") << QByteArray("100000000000000000000.00");
    QTest::newRow("zero") << 0.0 << QByteArray("0") << QByteArray("0.00");
}

// A decimal point whatever the locale: the test also runs under German.
void TestCountOutput::numbers()
{
    QFETCH(double, value);
    QFETCH(QByteArray, seconds);
    QFETCH(QByteArray, minutes);
    QCOMPARE(cli::decimalSeconds(value), seconds);
    QCOMPARE(cli::decimalMinutes(value), minutes);
}

void TestCountOutput::oneFolder_data()
{
    QTest::addColumn<bool>("list");
    QTest::addColumn<bool>("tsv");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QByteArray>("output");

    // The exact sum: 200 + 45.3 s.
    QTest::newRow("the total alone, as the panel shows it")
        << false << false << false << QByteArray(" Gesamtspielzeit: 00:04:05 (h:m:s)\n");
    // The exact line is from the uncut lengths. The total above it is from the cut 4.08 min (244.8
    // s), so the two can disagree.
    QTest::newRow("--exact") << false << false << true
                             << QByteArray(" Gesamtspielzeit: 00:04:05 (h:m:s)\n"
                                           " Genaue Summe: 0:04:05.30\n");
    QTest::newRow("--list: each file with its tooltip's text")
        << true << false << false
        << QByteArray("\xc3\x84rger.mid  L\xc3\xa4nge: 0:03:20.00, gez\xc3\xa4hlt als 3,33 Min.\n"
                      "kaputt.wav  keine L\xc3\xa4nge: im Kopf abgeschnitten\n"
                      "lang.mp3  L\xc3\xa4nge: etwa 0:00:45.30 (gesch\xc3\xa4tzt), gez\xc3\xa4hlt "
                      "als 0,75 Min.\n"
                      "h\xc3\xa4ngt.mp3  keine L\xc3\xa4nge: keine Antwort innerhalb der "
                      "Zeitgrenze\n"
                      " Gesamtspielzeit: 00:04:05 (h:m:s)\n");
    QTest::newRow("--tsv: the header and the folder's row")
        << false << true << false
        << QByteArray("art\tordner\tdatei\tsekunden\tminuten\tspielzeit\thinweis\n"
                      "ordner\tMusik\t\t245.3\t4.08\t00:04:05\t\n");
    // An uncounted file leaves seconds, minutes and play time empty and puts its reason in the
    // last column. An estimate keeps its numbers and puts "geschätzt" there instead of the "etwa"
    // of the plain line.
    QTest::newRow("--tsv --list: a row for each file; --exact changes nothing")
        << true << true << true
        << QByteArray("art\tordner\tdatei\tsekunden\tminuten\tspielzeit\thinweis\n"
                      "datei\tMusik\t\xc3\x84rger.mid\t200\t3.33\t0:03:20.00\t\n"
                      "datei\tMusik\tkaputt.wav\t\t\t\tim Kopf abgeschnitten\n"
                      "datei\tMusik\tlang.mp3\t45.3\t0.75\t0:00:45.30\tgesch\xc3\xa4tzt\n"
                      "datei\tMusik\th\xc3\xa4ngt.mp3\t\t\t\tkeine Antwort innerhalb der "
                      "Zeitgrenze\n"
                      "ordner\tMusik\t\t245.3\t4.08\t00:04:05\t\n");
}

void TestCountOutput::oneFolder()
{
    QFETCH(bool, list);
    QFETCH(bool, tsv);
    QFETCH(bool, exact);
    QFETCH(QByteArray, output);

    // With the last flag false, no folder heading and no grand total are written; severalFolders
    // passes true.
    CountOutput out(list, tsv, exact, false);
    // begin writes the tsv header, and folder writes the file lines or rows and the folder's
    // total. end adds nothing for a single folder here.
    const QByteArray written =
        out.begin() + out.folder(counted("Musik", kMixed, kMixedMinutes)) + out.end();
    QCOMPARE(written, output);
}

// More than one folder: each under its heading, then the total over all of them, which adds
// the folders' totals as the count adds its files.
void TestCountOutput::severalFolders_data()
{
    QTest::addColumn<bool>("tsv");
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("plain") << false
                           << QByteArray("Musik:\n"
                                         " Gesamtspielzeit: 00:04:05 (h:m:s)\n"
                                         " Genaue Summe: 0:04:05.30\n"
                                         "\n"
                                         "Musik/a\\nb:\n"
                                         " Gesamtspielzeit: 00:00:00 (h:m:s)\n"
                                         " Genaue Summe: 0:00:00.00\n"
                                         "\n"
                                         "Musik/Gr\xfc\xdf:\n"
                                         " Gesamtspielzeit: 00:01:30 (h:m:s)\n"
                                         " Genaue Summe: 0:01:30.00\n"
                                         "\n"
                                         "Insgesamt (3 Ordner):\n"
                                         " Gesamtspielzeit: 00:05:35 (h:m:s)\n"
                                         " Genaue Summe: 0:05:35.30\n");
    // The "gesamt" row leaves folder and file empty: 245.3 + 0 + 90 = 335.3 s, and 4.08 + 0 + 1.5
    // = 5.58 min.
    QTest::newRow("tsv") << true
                         << QByteArray("art\tordner\tdatei\tsekunden\tminuten\tspielzeit\thinweis\n"
                                       "ordner\tMusik\t\t245.3\t4.08\t00:04:05\t\n"
                                       "ordner\tMusik/a\\nb\t\t0\t0.00\t00:00:00\t\n"
                                       "ordner\tMusik/Gr\xfc\xdf\t\t90\t1.50\t00:01:30\t\n"
                                       "gesamt\t\t\t335.3\t5.58\t00:05:35\t\n");
}

void TestCountOutput::severalFolders()
{
    QFETCH(bool, tsv);
    QFETCH(QByteArray, output);

    // No list, tsv from the data row, exact on, several folders on: each plain folder block gets
    // its exact line.
    CountOutput out(false, tsv, true, true);
    QByteArray written = out.begin();
    written += out.folder(counted("Musik", kMixed, kMixedMinutes));
    // A line feed in a folder name is escaped in the heading and in the row. An empty folder still
    // gets a block with zero totals.
    written += out.folder(counted("Musik/a\nb", {}, 0));
    // A folder name that is not UTF-8 is written as its bytes.
    written += out.folder(counted("Musik/Gr\xfc\xdf", {{"x.wav", 90}}, 1.5));
    written += out.end();
    QCOMPARE(written, output);
}

QTEST_GUILESS_MAIN(TestCountOutput)
#include "tst_countoutput.moc"
