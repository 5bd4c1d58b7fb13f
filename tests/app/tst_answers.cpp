// What a count run leaves in the window besides the total: each entry's length or why it has
// none, the panel's summary and its copy of the total; and folders dropped onto the window.
#include "AppFixture.h"
#include "ErrorTexts.h"
#include "FastClock.h"
#include "FolderListing.h"
#include "FsTestSupport.h"
#include "MessageBox.h"
#include "PlayTime.h"
#include "ReasonText.h"
#include "RunReport.h"
#include "ScriptedProbe.h"
#include "Unit1.h"

#include <QAccessible>
#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace klw;
using counttest::FastClock;
using counttest::ScriptedProbe;

Q_DECLARE_METATYPE(klw::media::Reason)

namespace {

QString accessibleDescription(TFileListBox* list, int row)
{
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    if (!view || !view->tableInterface())
        return QStringLiteral("<no table>");
    QAccessibleInterface* cell = view->tableInterface()->cellAt(row, 0);
    return cell ? cell->text(QAccessible::Description) : QStringLiteral("<no cell>");
}

QString panelDescription(TForm1& form)
{
    return QAccessible::queryAccessibleInterface(form.Panel1)->text(QAccessible::Description);
}

QString toolTipOf(TFileListBox* list, int row)
{
    return list->model()->index(row, 0).data(Qt::ToolTipRole).toString();
}

int rowOf(TFileListBox* list, const QByteArray& name)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i) == name)
            return i;
    }
    return -1;
}

// A drop of the URLs' text/uri-list onto the window; true when the window took it. The window
// goes to the folder only after the drop has returned.
bool drop(TForm1& form, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    dropped.setAccepted(false);
    QCoreApplication::sendEvent(&form, &dropped);
    return enter.isAccepted() && dropped.isAccepted();
}

QUrl fileUrl(const QByteArray& path)
{
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
}

} // namespace

class TestAnswers : public apptest::AppFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fixtureAnswers();
    void noAnswerInTime();
    void answersGoWithNewReading();
    void answersEndWithFailedRun();
    void reasonTexts_data();
    void reasonTexts();
    void panelSummary_data();
    void panelSummary();
    void panelMenuCopiesTotal();
    void ctrlCCopiesTotal_data();
    void ctrlCCopiesTotal();
    void dropGoesToFolder_data();
    void dropGoesToFolder();
    void dropOfVanishedFolder();
    void dropRefusedDuringRun();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_folder;
};

void TestAnswers::initTestCase()
{
    startApplication();
}

void TestAnswers::init()
{
    m_boxes.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = fstest::folderOf(*m_dir);
    QVERIFY(::chdir(m_folder.constData()) == 0);
}

void TestAnswers::cleanup()
{
    QVERIFY(::chdir("/") == 0);
    m_dir.reset();
}

// The real player over fixtures: a counted file, a file that is no sound, one cut inside its
// header and one that cannot be opened (each of these three costs the run the whole time
// limit). Each entry's tooltip and accessible description say the same.
void TestAnswers::fixtureAnswers()
{
    const QString fixtures = qEnvironmentVariable("KLW_FIXTURES");
    QVERIFY(!fixtures.isEmpty());
    for (const char* name : {"format1_tempo_map.mid", "not_midi.mid", "wav_truncated_header.wav"})
        QVERIFY(QFile::copy(fixtures + '/' + QLatin1String(name), m_dir->filePath(name)));
    QVERIFY(QFile::copy(fixtures + "/format1_tempo_map.mid", m_dir->filePath("gesperrt.mid")));
    // Permission bits do not stop root: the run reads as "nobody", who may enter the folder
    // and read every file but the locked one.
    QVERIFY(::chmod(m_folder.constData(), 0755) == 0);
    for (const QString& name : QDir(m_dir->path()).entryList(QDir::Files))
        QVERIFY(::chmod((m_folder + '/' + QFile::encodeName(name)).constData(), 0644) == 0);
    QVERIFY(::chmod((m_folder + "/gesperrt.mid").constData(), 0) == 0);

    TForm1 form;
    QCOMPARE(form.FileListBox1->count(), 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY(toolTipOf(form.FileListBox1, i).isEmpty());
    {
        const fstest::AsUnprivileged asNobody;
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    }
    QVERIFY(m_boxes.isEmpty());

    const double cut = cutToHundredths(secondsToMinutes(172.5));
    const QList<std::pair<QByteArray, QString>> expected{
        {"format1_tempo_map.mid", QString::fromUtf8("Länge: 0:02:52.50, gezählt als 2,87 Min.")},
        {"not_midi.mid",
         QString::fromUtf8("keine Länge: keine Sounddatei (keine MPEG-Audio-Frames)")},
        {"wav_truncated_header.wav",
         QString::fromUtf8("keine Länge: im Kopf abgeschnitten (kein Formatabschnitt)")},
        {"gesperrt.mid", QString::fromUtf8("keine Länge: Dateizugriff verweigert")},
    };
    for (const auto& [name, text] : expected) {
        const int row = rowOf(form.FileListBox1, name);
        QVERIFY2(row >= 0, name.constData());
        QCOMPARE(toolTipOf(form.FileListBox1, row), text);
        QCOMPARE(accessibleDescription(form.FileListBox1, row), text);
    }
    RunSummary summary;
    summary.counted = 1;
    summary.notCounted = 3;
    summary.exactSeconds = 172.5L;
    summary.totalMinutes = addToSum(0, cut);
    QCOMPARE(form.Panel1->toolTip(), runSummaryText(summary));
    QCOMPARE(form.Panel1->text(), totalText(summary.totalMinutes));
}

// A file that does not answer within the time limit says so; the one after it still counts.
void TestAnswers::noAnswerInTime()
{
    for (const char* n : {"a.mid", "b.mid"})
        QVERIFY(fstest::makeFile(m_folder + '/' + n));
    TForm1 form;
    ScriptedProbe probe;
    FastClock clock;
    probe.answers[m_folder + "/a.mid"] = 0;
    probe.answers[m_folder + "/b.mid"] = 30;
    form.setLengthProbe(&probe);
    form.setClock(&clock);
    form.Button1Click();
    QCOMPARE(toolTipOf(form.FileListBox1, 0),
             QString::fromUtf8("keine Länge: keine Antwort innerhalb der Zeitgrenze"));
    QCOMPARE(toolTipOf(form.FileListBox1, 1),
             QString::fromUtf8("Länge: 0:00:30.00, gezählt als 0,50 Min."));
    QVERIFY(
        form.Panel1->toolTip().startsWith(QString::fromUtf8("1 Datei gezählt, 1 nicht gezählt\n")));
}

// The answers belong to the run: a new reading of the list, by refresh, by another type or in
// another folder, takes them away.
void TestAnswers::answersGoWithNewReading()
{
    QVERIFY(fstest::makeFile(m_folder + "/a.mid"));
    QVERIFY(fstest::makeFolder(m_folder + "/sub"));
    QVERIFY(fstest::makeFile(m_folder + "/sub/b.mid"));
    TForm1 form;
    ScriptedProbe probe;
    probe.answers[m_folder + "/a.mid"] = 60;
    probe.answers[m_folder + "/sub/b.mid"] = 60;
    form.setLengthProbe(&probe);

    const QList<std::function<void()>> readings{
        [&] { form.mnuRefresh->trigger(); },
        [&] {
            form.FilterComboBox1->setCurrentIndex(1);
            emit form.FilterComboBox1->activated(1);
        },
        [&] { form.DirectoryListBox1->setDirectory(m_folder + "/sub"); },
    };
    for (const auto& read : readings) {
        form.Button1Click();
        QVERIFY(!toolTipOf(form.FileListBox1, 0).isEmpty());
        read();
        QCOMPARE(form.FileListBox1->count(), 1);
        QVERIFY(toolTipOf(form.FileListBox1, 0).isEmpty());
        QVERIFY(accessibleDescription(form.FileListBox1, 0).isEmpty());
    }
}

// A run that an error ends answers for the files it finished and no others, and has no total
// to sum up or copy.
void TestAnswers::answersEndWithFailedRun()
{
    for (const char* n : {"a.mid", "b.mid", "c.mid"})
        QVERIFY(fstest::makeFile(m_folder + '/' + n));
    TForm1 form;
    ScriptedProbe probe;
    probe.answers[m_folder + "/a.mid"] = 60;
    probe.answers[m_folder + "/b.mid"] = 60;
    int handOvers = 0;
    probe.onHandOver = [&](int) {
        if (++handOvers == 2)
            throw std::runtime_error("Das Gerät ist nicht bereit");
    };
    form.setLengthProbe(&probe);
    form.Button1Click();
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(toolTipOf(form.FileListBox1, 0),
             QString::fromUtf8("Länge: 0:01:00.00, gezählt als 1,00 Min."));
    QVERIFY(toolTipOf(form.FileListBox1, 1).isEmpty());
    QVERIFY(toolTipOf(form.FileListBox1, 2).isEmpty());
    QVERIFY(form.Panel1->toolTip().isEmpty());
    QCOMPARE(panelDescription(form), QStringLiteral("Status"));
    emit form.PanelMenu->aboutToShow();
    QVERIFY(!form.mnuCopyTotal->isEnabled());
}

void TestAnswers::reasonTexts_data()
{
    using media::Reason;
    QTest::addColumn<Reason>("reason");
    QTest::addColumn<int>("detail");
    QTest::addColumn<QString>("german");
    QTest::newRow("empty") << Reason::EmptyFile << 0 << QString::fromUtf8("leere Datei");
    QTest::newRow("other content")
        << Reason::PdfDocument << 0 << QString::fromUtf8("keine Sounddatei (PDF-Dokument)");
    QTest::newRow("cut header") << Reason::NoWaveHeader << 0
                                << QString::fromUtf8("im Kopf abgeschnitten");
    QTest::newRow("cut MIDI header")
        << Reason::NoMidiHeader << 0 << QString::fromUtf8("kein vollständiger MIDI-Kopf");
    QTest::newRow("number in the reason")
        << Reason::UnknownMidiFormat << 7 << QString::fromUtf8("unbekanntes MIDI-Format 7");
    QTest::newRow("reader out of time") << Reason::NoFramesInTime << 0 << noAnswerText();
    QTest::newRow("open denied") << Reason::OpenFailed << EACCES << folderErrorText(EACCES);
    QTest::newRow("open of a vanished file")
        << Reason::OpenFailed << ENOENT << folderErrorText(ENOENT);
    QTest::newRow("open failed otherwise") << Reason::OpenFailed << EIO << folderErrorText(EIO);
    QTest::newRow("read failed") << Reason::ReadFailed << EIO << QString::fromUtf8("E/A-Fehler 5");
    QTest::newRow("read denied") << Reason::ReadFailed << EACCES
                                 << QString::fromUtf8("Dateizugriff verweigert");
    QTest::newRow("unknown") << Reason::Unknown << 0
                             << QString::fromUtf8("die Länge ließ sich nicht bestimmen");
}

void TestAnswers::reasonTexts()
{
    QFETCH(media::Reason, reason);
    QFETCH(int, detail);
    QFETCH(QString, german);
    QCOMPARE(reasonText(reason, detail), german);
}

// The panel's tooltip sums up what the window saw of the run, at the lengths around a CD.
void TestAnswers::panelSummary_data()
{
    QTest::addColumn<QList<double>>("lengths");
    QTest::addColumn<QString>("cdLine");
    QTest::newRow("no files") << QList<double>{}
                              << QString::fromUtf8("Audio-CD 74 Min.: passt, 1:14:00.00 frei");
    QTest::newRow("one 30 s file")
        << QList<double>{30} << QString::fromUtf8("Audio-CD 80 Min.: passt");
    QTest::newRow("73:59 of files")
        << QList<double>{1800, 1800, 839}
        << QString::fromUtf8("Audio-CD 74 Min.: passt, 0:00:01.00 frei");
    QTest::newRow("80:01 of files")
        << QList<double>{2400, 2401}
        << QString::fromUtf8("Audio-CD 80 Min.: passt nicht, 0:00:01.00 zu viel");
}

void TestAnswers::panelSummary()
{
    QFETCH(QList<double>, lengths);
    QFETCH(QString, cdLine);
    ScriptedProbe probe;
    RunSummary expected;
    for (int i = 0; i < lengths.size(); ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".wav";
        QVERIFY(fstest::makeFile(m_folder + '/' + name));
        probe.answers[m_folder + '/' + name] = lengths[i];
        ++expected.counted;
        expected.exactSeconds += lengths[i];
        expected.totalMinutes =
            addToSum(expected.totalMinutes, cutToHundredths(secondsToMinutes(lengths[i])));
    }
    QVERIFY(fstest::makeFile(m_folder + "/ohne.wav"));
    ++expected.notCounted;
    TForm1 form;
    FastClock clock;
    form.setClock(&clock);
    form.setLengthProbe(&probe);
    QCOMPARE(panelDescription(form), QStringLiteral("Status"));
    form.Button1Click();
    QCOMPARE(form.Panel1->toolTip(), runSummaryText(expected));
    QVERIFY2(form.Panel1->toolTip().contains(cdLine), qPrintable(form.Panel1->toolTip()));
    // A screen reader reads the summary without a mouse, as the panel's description.
    QCOMPARE(panelDescription(form), form.Panel1->toolTip());
    QCOMPARE(form.Panel1->text(), totalText(expected.totalMinutes));
}

// The menu copies a finished run's total and nothing else: before a run its entry is off.
void TestAnswers::panelMenuCopiesTotal()
{
    QVERIFY(fstest::makeFile(m_folder + "/a.mid"));
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ScriptedProbe probe;
    probe.answers[m_folder + "/a.mid"] = 200;
    form.setLengthProbe(&probe);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("vorher"));

    emit form.Panel1->customContextMenuRequested(QPoint(4, 4));
    QTRY_VERIFY(form.PanelMenu->isVisible());
    QVERIFY(!form.mnuCopyTotal->isEnabled());
    form.mnuCopyTotal->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("vorher"));
    form.PanelMenu->close();

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    emit form.Panel1->customContextMenuRequested(QPoint(4, 4));
    QTRY_VERIFY(form.PanelMenu->isVisible());
    QVERIFY(form.mnuCopyTotal->isEnabled());
    form.mnuCopyTotal->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("Gesamtspielzeit: 00:03:20 (h:m:s)"));
    form.PanelMenu->close();
}

void TestAnswers::ctrlCCopiesTotal_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("counted");    // Ctrl+C after a count, not before
    QTest::addColumn<bool>("selectFile"); // an entry of the file list is selected
    QTest::addColumn<QString>("copied");  // empty: the name of the folder shown
    const QString total = QStringLiteral("Gesamtspielzeit: 00:03:20 (h:m:s)");
    QTest::newRow("Zählen") << "Button1" << true << false << total;
    QTest::newRow("Beenden") << "Button2" << true << false << total;
    QTest::newRow("drive box") << "DriveComboBox1" << true << false << total;
    QTest::newRow("filter box") << "FilterComboBox1" << true << false << total;
    QTest::newRow("file list without a selection") << "FileListBox1" << true << false << total;
    // A control with a selection of its own copies that.
    QTest::newRow("file list with a selected entry")
        << "FileListBox1" << true << true << QStringLiteral("b.mid");
    QTest::newRow("folder list, its current folder")
        << "DirectoryListBox1" << true << false << QString();
    QTest::newRow("no total before a count") << "Button1" << false << false << "vorher";
}

// Ctrl+C in the window copies the total the panel shows, unless the control with the focus has
// a selection to copy.
void TestAnswers::ctrlCCopiesTotal()
{
    QFETCH(QString, focus);
    QFETCH(bool, counted);
    QFETCH(bool, selectFile);
    QFETCH(QString, copied);
    for (const char* n : {"a.mid", "b.mid"})
        QVERIFY(fstest::makeFile(m_folder + '/' + n));
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    ScriptedProbe probe;
    probe.answers[m_folder + "/a.mid"] = 200;
    form.setLengthProbe(&probe);
    FastClock clock;
    form.setClock(&clock);
    if (counted)
        form.Button1Click();
    if (selectFile)
        form.FileListBox1->setCurrentIndex(form.FileListBox1->model()->index(1, 0));
    auto* control = form.findChild<QWidget*>(focus);
    QVERIFY(control);
    control->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), control);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("vorher"));

    QTest::keyClick(control, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(),
             copied.isEmpty() ? QFile::decodeName(m_folder).section(QLatin1Char('/'), -1) : copied);
}

void TestAnswers::dropGoesToFolder_data()
{
    QTest::addColumn<QByteArray>("dropped");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("folder") << QByteArray("/sub") << QByteArray("/sub");
    QTest::newRow("folder with a trailing slash") << QByteArray("/sub/") << QByteArray("/sub");
    QTest::newRow("file: its folder") << QByteArray("/sub/b.mid") << QByteArray("/sub");
    QTest::newRow("folder named in bytes that are not UTF-8")
        << QByteArray("/L\xE4nge") << QByteArray("/L\xE4nge");
    // Cut at the NUL, the path would name "sub".
    QTest::newRow("path holding a NUL byte: refused")
        << QByteArray("/sub\0/b.mid", 11) << QByteArray();
}

// As a double-click in the folder list: the folder list, the file list and the drive box go
// there.
void TestAnswers::dropGoesToFolder()
{
    QFETCH(QByteArray, dropped);
    QFETCH(QByteArray, folder);
    QVERIFY(fstest::makeFolder(m_folder + "/sub"));
    QVERIFY(fstest::makeFile(m_folder + "/sub/b.mid"));
    QVERIFY(fstest::makeFolder(m_folder + "/L\xE4nge"));
    {
        TForm1 form;
        const bool taken = drop(form, {fileUrl(m_folder + dropped)});
        QCOMPARE(taken, !folder.isEmpty());
        QCOMPARE(form.DirectoryListBox1->directory(), m_folder);
        QTRY_COMPARE(form.DirectoryListBox1->directory(), m_folder + folder);
        QCOMPARE(form.FileListBox1->directory(), m_folder + folder);
        QCOMPARE(form.DriveComboBox1->drive(), form.DirectoryListBox1->drive());
        QCoreApplication::processEvents();
        QCOMPARE(form.DirectoryListBox1->directory(), m_folder + folder);
        QVERIFY(m_boxes.isEmpty());
    }
    // QTemporaryDir removes only what it can name in UTF-8.
    QVERIFY(::rmdir((m_folder + "/L\xE4nge").constData()) == 0);
}

// A folder gone by the time it is dropped: the error box, once the drop has returned, and
// everything stays.
void TestAnswers::dropOfVanishedFolder()
{
    QVERIFY(fstest::makeFolder(m_folder + "/weg"));
    TForm1 form;
    QVERIFY(::rmdir((m_folder + "/weg").constData()) == 0);
    QVERIFY(drop(form, {fileUrl(m_folder + "/weg")}));
    QVERIFY(m_boxes.isEmpty());
    QTRY_COMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, errorBoxText(folderErrorText(ENOENT)));
    QCOMPARE(form.DirectoryListBox1->directory(), m_folder);
    QCOMPARE(form.FileListBox1->directory(), m_folder);
}

// A run keeps its folder: the window takes no drop while it lasts, and one afterwards.
void TestAnswers::dropRefusedDuringRun()
{
    QVERIFY(fstest::makeFolder(m_folder + "/sub"));
    QVERIFY(fstest::makeFile(m_folder + "/a.mid"));
    TForm1 form;
    ScriptedProbe probe;
    probe.answers[m_folder + "/a.mid"] = 60;
    bool takenDuring = true;
    probe.onHandOver = [&](int) { takenDuring = drop(form, {fileUrl(m_folder + "/sub")}); };
    form.setLengthProbe(&probe);
    form.Button1Click();
    QVERIFY(!takenDuring);
    QCOMPARE(form.DirectoryListBox1->directory(), m_folder);
    QCOMPARE(form.Panel1->text(), totalText(1.0));
    QVERIFY(drop(form, {fileUrl(m_folder + "/sub")}));
    QTRY_COMPARE(form.DirectoryListBox1->directory(), m_folder + "/sub");
}

QTEST_MAIN(TestAnswers)
#include "tst_answers.moc"
