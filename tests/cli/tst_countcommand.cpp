// klangwaage --count over real folders with the real readers, as the program runs it but in
// this process: what it writes, what it writes to standard error, and its exit code.
#include "CountCapture.h"
#include "CountRun.h"
#include "FsTestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace klw;

namespace {

// The options as letters: l --list, r --recursive, t --tsv, e --exact, w --type wav.
CountRequest request(const QList<QByteArray>& folders, const QByteArray& options = {})
{
    CountRequest request;
    request.folders = folders;
    request.list = options.contains('l');
    request.recursive = options.contains('r');
    request.tsv = options.contains('t');
    request.exact = options.contains('e');
    if (options.contains('w'))
        request.mask = QStringLiteral("*.wav");
    return request;
}

// A copy of a sound fixture under another name, readable by anyone; the name is taken as
// bytes, whatever their encoding.
bool copyFixture(const char* fixture, const QByteArray& to)
{
    QFile from(qEnvironmentVariable("KLW_FIXTURES") + '/' + QLatin1String(fixture));
    if (!from.open(QIODevice::ReadOnly) || !fstest::makeFile(to))
        return false;
    const QByteArray bytes = from.readAll();
    const int fd = ::open(to.constData(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, bytes.constData(), std::size_t(bytes.size())) ==
                                        ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

} // namespace

class TestCountCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneFolder_data();
    void oneFolder();
    void noLengthAnsweredAtOnce();
    void folders_data();
    void folders();
    void recursive();

private:
    QTemporaryDir m_dir;
};

// Musik holds a counted MIDI file (2.5 s, 0.04 min), a text named .mid, a WAVE file (1.000125
// s, 0.01 min) whose name is Latin-1, not UTF-8, a hidden file and a file of another type.
void TestCountCommand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Readable for the unprivileged user the recursive test counts as.
    QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
    QVERIFY(::chdir(QFile::encodeName(m_dir.path()).constData()) == 0);
    QVERIFY(fstest::makeFolder("Musik"));
    QVERIFY(copyFixture("format0_tempo_changes.mid", "Musik/Tempo.mid"));
    QVERIFY(copyFixture("text_named.mid", "Musik/kein.mid"));
    QVERIFY(copyFixture("wav_pcm8_8k_mono.wav", "Musik/Gr\xfc\xdf.wav"));
    QVERIFY(copyFixture("format1_tempo_map.mid", "Musik/.versteckt.mid"));
    QVERIFY(fstest::makeFile("Musik/notiz.txt"));
}

void TestCountCommand::cleanupTestCase()
{
    // QTemporaryDir removes by names decoded from UTF-8: this one it could not find.
    QVERIFY(::unlink("Musik/Gr\xfc\xdf.wav") == 0);
    QVERIFY(::chdir("/") == 0);
}

void TestCountCommand::oneFolder_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QByteArray>("output");

    const QByteArray total = " Gesamtspielzeit: 00:00:03 (h:m:s)\n";
    const QByteArray header = "art\tordner\tdatei\tsekunden\tminuten\tspielzeit\thinweis\n";
    const QByteArray reason = "unbekanntes MIDI-Format 28271";
    QTest::newRow("the total alone, as the window's panel shows it") << QByteArray() << total;
    QTest::newRow("--exact: the uncut sum beside it")
        << QByteArray("e") << total + " Genaue Summe: 0:00:03.50\n";
    QTest::newRow("--list: each file in the listing's order, the name as its bytes")
        << QByteArray("l")
        << "Gr\xfc\xdf.wav  L\xc3\xa4nge: 0:00:01.00, gez\xc3\xa4hlt als 0,01 Min.\n"
           "kein.mid  keine L\xc3\xa4nge: " +
               reason +
               "\n"
               "Tempo.mid  L\xc3\xa4nge: 0:00:02.50, gez\xc3\xa4hlt als 0,04 Min.\n" +
               total;
    QTest::newRow("--type wav") << QByteArray("lw")
                                << QByteArray("Gr\xfc\xdf.wav  L\xc3\xa4nge: 0:00:01.00, "
                                              "gez\xc3\xa4hlt als 0,01 Min.\n"
                                              " Gesamtspielzeit: 00:00:01 (h:m:s)\n");
    // 3.500125 s exactly is no double; its sum in long double comes back as the nearest one.
    const QByteArray folderRow = "ordner\tMusik\t\t3.5001249999999997\t0.05\t00:00:03\t\n";
    QTest::newRow("--tsv: the folder's row, seconds uncut")
        << QByteArray("t") << header + folderRow;
    QTest::newRow("--tsv --list")
        << QByteArray("tl")
        << header +
               "datei\tMusik\tGr\xfc\xdf.wav\t1.000125\t0.01\t0:00:01.00\t\n"
               "datei\tMusik\tkein.mid\t\t\t\t" +
               reason +
               "\n"
               "datei\tMusik\tTempo.mid\t2.5\t0.04\t0:00:02.50\t\n" +
               folderRow;
}

void TestCountCommand::oneFolder()
{
    QFETCH(QByteArray, options);
    QFETCH(QByteArray, output);

    const CapturedCount outcome = countCaptured(request({"Musik"}, options));
    QCOMPARE(outcome.out, output);
    QCOMPARE(outcome.err, QByteArray());
    QCOMPARE(outcome.status, 0);
}

// The window's run waits out the time limit for a file without a length, in case its player
// is still measuring; the command line's answer is final, so such files cost no waiting.
void TestCountCommand::noLengthAnsweredAtOnce()
{
    QTemporaryDir dir;
    for (const char* name : {"a.mid", "b.wav", "c.mp3"})
        QVERIFY(fstest::makeFile(QFile::encodeName(dir.filePath(QLatin1String(name)))));
    QElapsedTimer timer;
    timer.start();
    const CapturedCount outcome = countCaptured(request({QFile::encodeName(dir.path())}, "l"));
    QVERIFY2(timer.elapsed() < kLengthTimeLimitMs,
             qPrintable(QStringLiteral("%1 ms for three empty files").arg(timer.elapsed())));
    QCOMPARE(outcome.out.count("keine L\xc3\xa4nge"), 3);
    QCOMPARE(outcome.status, 0);
}

void TestCountCommand::folders_data()
{
    QTest::addColumn<QList<QByteArray>>("folders");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errors");
    QTest::addColumn<int>("status");

    using Folders = QList<QByteArray>;
    QTest::newRow("no folder: the current one")
        << Folders{} << QByteArray(" Gesamtspielzeit: 00:00:00 (h:m:s)\n") << QByteArray() << 0;
    QTest::newRow("two folders, each with its total, then the total over both")
        << Folders{"Musik", "./Musik/"}
        << QByteArray("Musik:\n"
                      " Gesamtspielzeit: 00:00:03 (h:m:s)\n"
                      "\n"
                      "./Musik/:\n"
                      " Gesamtspielzeit: 00:00:03 (h:m:s)\n"
                      "\n"
                      "Insgesamt (2 Ordner):\n"
                      " Gesamtspielzeit: 00:00:06 (h:m:s)\n")
        << QByteArray() << 0;
    QTest::newRow("a folder that is not there: named on stderr, the others counted, exit 1")
        << Folders{"H\xc3\xb6rspiele", "Musik"}
        << QByteArray("Musik:\n"
                      " Gesamtspielzeit: 00:00:03 (h:m:s)\n"
                      "\n"
                      "Insgesamt (1 Ordner):\n"
                      " Gesamtspielzeit: 00:00:03 (h:m:s)\n")
        << QByteArray("Klangwaage kann den Ordner \xe2\x80\x9eH\xc3\xb6rspiele\xe2\x80\x9c nicht "
                      "\xc3\xb6"
                      "ffnen: Datei nicht gefunden.\n")
        << 1;
    QTest::newRow("a file is no folder")
        << Folders{"Musik/Tempo.mid"} << QByteArray()
        << QByteArray("Klangwaage kann den Ordner \xe2\x80\x9eMusik/Tempo.mid\xe2\x80\x9c nicht "
                      "\xc3\xb6"
                      "ffnen: Ung\xc3\xbcltiger Dateiname.\n")
        << 1;
    QTest::newRow("an empty name") << Folders{""} << QByteArray()
                                   << QByteArray("Klangwaage kann den Ordner \xe2\x80\x9e\xe2\x80"
                                                 "\x9c nicht \xc3\xb6"
                                                 "ffnen: Datei nicht "
                                                 "gefunden.\n")
                                   << 1;
}

void TestCountCommand::folders()
{
    QFETCH(QList<QByteArray>, folders);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errors);
    QFETCH(int, status);

    QTemporaryDir empty;
    if (folders.isEmpty())
        QVERIFY(::chdir(QFile::encodeName(empty.path()).constData()) == 0);
    const CapturedCount outcome = countCaptured(request(folders));
    QVERIFY(::chdir(QFile::encodeName(m_dir.path()).constData()) == 0);
    QCOMPARE(outcome.out, output);
    QCOMPARE(outcome.err, errors);
    QCOMPARE(outcome.status, status);
}

// Each folder of the tree once, in the listing's order, each with its total; a folder that
// cannot be read is named and the rest counted; a symbolic link back up ends there, and one to
// a folder counted already adds nothing.
void TestCountCommand::recursive()
{
    QVERIFY(fstest::makeFolder("Baum"));
    QVERIFY(copyFixture("format0_tempo_changes.mid", "Baum/a.mid"));
    QVERIFY(fstest::makeFolder("Baum/B-gesperrt"));
    QVERIFY(copyFixture("format1_tempo_map.mid", "Baum/B-gesperrt/x.mid"));
    QVERIFY(::chmod("Baum/B-gesperrt", 0) == 0);
    QVERIFY(fstest::makeFolder("Baum/C"));
    QVERIFY(copyFixture("wav_pcm8_8k_mono.wav", "Baum/C/c.wav"));
    QVERIFY(::symlink("..", "Baum/C/zur\xc3\xbc"
                            "ck") == 0);
    QVERIFY(fstest::makeFolder("Baum/C/D"));
    QVERIFY(copyFixture("running_status.mid", "Baum/C/D/d.mid"));
    QVERIFY(::symlink("C", "Baum/E-Verweis") == 0);

    CapturedCount outcome;
    {
        const fstest::AsUnprivileged unprivileged;
        outcome = countCaptured(request({"Baum"}, "re"));
    }
    QVERIFY(::chmod("Baum/B-gesperrt", 0755) == 0);
    QCOMPARE(outcome.out, QByteArray("Baum:\n"
                                     " Gesamtspielzeit: 00:00:02 (h:m:s)\n"
                                     " Genaue Summe: 0:00:02.50\n"
                                     "\n"
                                     "Baum/C:\n"
                                     " Gesamtspielzeit: 00:00:01 (h:m:s)\n"
                                     " Genaue Summe: 0:00:01.00\n"
                                     "\n"
                                     "Baum/C/D:\n"
                                     " Gesamtspielzeit: 00:00:01 (h:m:s)\n"
                                     " Genaue Summe: 0:00:01.50\n"
                                     "\n"
                                     "Insgesamt (3 Ordner):\n"
                                     " Gesamtspielzeit: 00:00:04 (h:m:s)\n"
                                     " Genaue Summe: 0:00:05.00\n"));
    QCOMPARE(outcome.err, QByteArray("Klangwaage kann den Ordner \xe2\x80\x9e"
                                     "Baum/B-gesperrt\xe2\x80\x9c nicht \xc3\xb6"
                                     "ffnen: "
                                     "Dateizugriff verweigert.\n"));
    QCOMPARE(outcome.status, 1);
}

QTEST_GUILESS_MAIN(TestCountCommand)
#include "tst_countcommand.moc"
