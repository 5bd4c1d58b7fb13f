/*
 * Qt Test cases for the TForm1 window: its geometry, looks, tab order, keyboard and screen-reader
 * behaviour, and the counting run that hands each listed file to a length probe and adds the
 * answers into the panel text. Before each test, init makes a fresh temporary directory the
 * working directory, so files created there are what the form's file list shows; cleanup leaves it
 * again. Tests pass probes to setLengthProbe in place of real measurement, and StepClock, passed
 * to setClock, lets a test move the run's time by hand. The fixture's m_boxes and m_opened are
 * read as the record of error boxes shown and addresses opened, and PaintRecorder and PaintSpy
 * watch paint events through event filters.
 */
#include "AppFixture.h"
#include "CountRun.h"
#include "ElapsedClock.h"
#include "Exceptions.h"
#include "MessageBox.h"
#include "ScriptedProbe.h"
#include "Shell.h"
#include "Unit1.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <utility>

#include <unistd.h>

using namespace klw;
using counttest::ScriptedProbe;

namespace {

// The label's text each time it is painted.
class PaintRecorder : public QObject
{
public:
    // Installs the filter at once, so every paint of the label after construction is recorded.
    explicit PaintRecorder(QLabel* label) : m_label(label) { label->installEventFilter(this); }

    // Texts in paint order; the last entry is the text the label showed at its most recent paint.
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_label && event->type() == QEvent::Paint)
            painted << m_label->text();
        // Returning false lets the label paint as usual; recording never consumes the event.
        return false;
    }

private:
    QLabel* m_label;
};

// A clock that moves only when told.
class StepClock : public ElapsedClock
{
public:
    qint64 now = 0;
    // Returns now unchanged, so a run sees no time pass unless a test adds to now.
    qint64 elapsedMs() override { return now; }
};

// Answers each file once the window has served what its hand-over asked of the event loop, and
// gives up on it after a few polls without: the file then waits out the time limit and is not
// counted.
class ServedProbe : public LengthProbe
{
public:
    // Unserved polls tolerated per file: polls one to five return 0, and the sixth pushes the
    // clock past the time limit.
    static constexpr int kPatience = 5;

    explicit ServedProbe(StepClock& clock) : m_clock(clock) {}

    std::function<void()> onHandOver;
    bool served = false;

    void makeReady() override {}
    // Each file starts unserved with a zeroed poll count, and the hook then asks something of the
    // event loop; served becomes true only when the loop has run that request.
    void handOver(const QByteArray&) override
    {
        served = false;
        m_polls = 0;
        if (onHandOver)
            onHandOver();
    }
    // Gives 60 once served, which the run counts as one minute: four served files give the total
    // 00:04:00 checked in windowServedWhileWaiting.
    double selectionEnd() override
    {
        if (served)
            return 60;
        // Moving the clock by kLengthTimeLimitMs + 1 makes the run's wait for this file end by its
        // time limit, so that file's minute is missing from the total.
        if (++m_polls > kPatience)
            m_clock.now += kLengthTimeLimitMs + 1;
        return 0;
    }

private:
    StepClock& m_clock;
    int m_polls = 0;
};

// Tells of the widget's paint events.
class PaintSpy : public QObject
{
public:
    // The callback is stored and called on each paint of the widget.
    PaintSpy(QWidget* widget, std::function<void()> painted)
        : m_widget(widget), m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            m_painted();
        // Returning false lets the widget paint; the spy only reports.
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void()> m_painted;
};

// QLabel draws its text in the palette's WindowText colour by default, so this reads the label's
// text colour.
QColor textColour(const QWidget* w)
{
    return w->palette().color(QPalette::WindowText);
}

} // namespace

// QTest runs the private slots in order; each _data slot feeds rows to the slot of the same name
// without the suffix, and init and cleanup run around every test function.
class TestUnit1 : public apptest::AppFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowSettings();
    void controlTable_data();
    void controlTable();
    void looks();
    void linkLabelCoversAddress();
    void tabOrderAndFirstFocus();
    void accessibleToScreenReaders();
    void widthRule_data();
    void widthRule();
    void enterPressesOnlyFocusedButton();
    void linkOpensAddress();
    void doubleClickOpensFileAsItself();
    void errorBoxPeriodRule_data();
    void errorBoxPeriodRule();
    void countRunInWindow();
    void refreshGreyedDuringRun();
    void probeErrorShowsBoxAndUnlocks();
    void keyboardCountKeepsFocus_data();
    void keyboardCountKeepsFocus();
    void keyboardOpensContextMenus_data();
    void keyboardOpensContextMenus();
    void panelPaintsLastText_data();
    void panelPaintsLastText();
    void closingDuringRunEndsAfterTotal();
    void windowServedWhileWaiting_data();
    void windowServedWhileWaiting();
    void fastRunStillPumped();

private:
    // The current test's scratch directory, which is also the working directory while the test
    // runs.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUnit1::initTestCase()
{
    // Runs once before the first test; every test shares the application this starts.
    startApplication();
}

void TestUnit1::init()
{
    // Records from earlier tests are cleared so counts such as m_boxes.size() refer to this test
    // only.
    m_boxes.clear();
    m_opened.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The form reads the working directory, so a TForm1 made after this lists the files the test
    // creates here.
    QVERIFY(::chdir(QFile::encodeName(m_dir->path()).constData()) == 0);
}

void TestUnit1::cleanup()
{
    // Leaves the directory before m_dir removes it, so the process never stays in a deleted
    // directory.
    QVERIFY(::chdir("/") == 0);
    m_dir.reset();
}

void TestUnit1::windowSettings()
{
    TForm1 form;
    // The title and starting geometry match the designed window; the minimum and maximum sizes
    // bound the resizing checked in widthRule.
    QCOMPARE(form.windowTitle(), QStringLiteral("Klangwaage 1.5"));
    QCOMPARE(form.pos(), QPoint(230, 148));
    QCOMPARE(form.size(), QSize(544, 263));
    QCOMPARE(form.minimumSize(), QSize(544, 263));
    QCOMPARE(form.maximumSize(), QSize(692, 263));
    // No maximise button, since the height is fixed at 263 by equal minimum and maximum heights.
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::black));
    QVERIFY(!form.windowIcon().isNull());
    QCOMPARE(form.Panel1->text(), QString());
    QCOMPARE(m_app->title(), QStringLiteral("Klangwaage"));
    // Checked through QFontInfo, which reports the font actually matched rather than the one
    // requested.
    QCOMPARE(QFontInfo(form.font()).pixelSize(), 11);
}

void TestUnit1::controlTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("Label1") << "Label1" << QRect(272, 232, 193, 33);
    QTest::newRow("DirectoryListBox1") << "DirectoryListBox1" << QRect(8, 32, 249, 161);
    QTest::newRow("FileListBox1") << "FileListBox1" << QRect(272, 8, 264, 185);
    QTest::newRow("FilterComboBox1") << "FilterComboBox1" << QRect(272, 200, 264, 21);
    QTest::newRow("Panel1") << "Panel1" << QRect(8, 200, 249, 21);
    QTest::newRow("Button1") << "Button1" << QRect(8, 232, 129, 25);
    QTest::newRow("Button2") << "Button2" << QRect(152, 232, 105, 25);
    QTest::newRow("DriveComboBox1") << "DriveComboBox1" << QRect(8, 8, 249, 19);
    // MediaPlayer1 keeps its geometry but is expected hidden, as the check below shows.
    QTest::newRow("MediaPlayer1") << "MediaPlayer1" << QRect(472, 232, 25, 17);
}

void TestUnit1::controlTable()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);

    TForm1 form;
    form.show();
    // Geometries are compared only after the window is exposed, when the layout has been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    // The two widths follow the window: 264 at its starting width of 544.
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->isVisible(), name != QLatin1String("MediaPlayer1"));
}

void TestUnit1::looks()
{
    TForm1 form;
    QCOMPARE(form.Button1->text(), QStringLiteral("Zählen"));
    QCOMPARE(form.Button2->text(), QStringLiteral("Beenden"));
    QCOMPARE(form.mnuRefresh->text(), QStringLiteral("Aktualisieren"));
    // The popup menu holds only the refresh action and uses the form's font.
    QCOMPARE(form.PopupMenu1->actions(), QList<QAction*>{form.mnuRefresh});
    QCOMPARE(form.PopupMenu1->font(), form.font());
    QCOMPARE(textColour(form.Label1), QColor(0, 255, 0));
    QCOMPARE(form.Label1->palette().color(QPalette::Window), QColor(Qt::black));
    QVERIFY(form.Label1->autoFillBackground());
    QVERIFY(form.Label1->wordWrap());
    // Label1 has two lines, the first ending with the address that Label2 is drawn over.
    QCOMPARE(form.Label1->text().count(QLatin1Char('\n')), 1);
    QVERIFY(form.Label1->text().section(QLatin1Char('\n'), 0, 0).endsWith(
        QLatin1String(kMakerWebAddress)));
    QCOMPARE(textColour(form.Label2), QColor(255, 0, 0));
    QVERIFY(!form.Label2->autoFillBackground());
    QVERIFY(form.Label2->font().underline());
    QCOMPARE(form.Label2->text(), QLatin1String(kMakerWebAddress));
    QCOMPARE(form.Label2->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(form.Label1->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(form.Panel1->backgroundRole(), QPalette::Button);
    QCOMPARE(form.Panel1->frameShadow(), QFrame::Sunken);
    QCOMPARE(form.Panel1->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // Four filter entries, with the first one shown.
    QCOMPARE(form.FilterComboBox1->count(), 4);
    QCOMPARE(form.FilterComboBox1->currentText(), QStringLiteral("Alle Sounddateien"));
}

void TestUnit1::linkLabelCoversAddress()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Render both labels and compare: where Label1 draws the address in lime, Label2 must draw
    // red on top glyph for glyph, so no pixel in Label2's rectangle may be more lime than red.
    // Where both cover a pixel in part, the red over the lime still outweighs it; a glyph of
    // Label1 that Label2 misses by a fraction of a pixel leaves a lime fringe.
    const QImage shot = form.grab().toImage();
    const QRect address = form.Label2->geometry();
    int red = 0;
    for (int y = address.top(); y <= address.bottom(); ++y) {
        for (int x = address.left(); x <= address.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            QVERIFY2(c.green() <= c.red(),
                     qPrintable(QStringLiteral("lime at %1,%2: %3").arg(x).arg(y).arg(c.name())));
            // Counts clearly red pixels: more than 50 are required below, so a Label2 that draws
            // nothing cannot pass the lime check with an empty rectangle.
            red += c.red() > 128 && c.green() < 100;
        }
    }
    QVERIFY(red > 50);
    // Same top edge and no farther right than Label1, so Label2 lies on Label1's first line.
    QCOMPARE(form.Label2->y(), form.Label1->y());
    QVERIFY(form.Label2->geometry().right() <= form.Label1->geometry().right());
}

void TestUnit1::tabOrderAndFirstFocus()
{
    TForm1 form;
    form.show();
    form.activateWindow();
    // Focus starts on DirectoryListBox1, so the Tab chain below tests the order from a known
    // place.
    form.DirectoryListBox1->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(QApplication::focusWidget(), form.DirectoryListBox1);

    // Six stops that wrap back to the start; Label2 and Panel1 are absent because neither is a tab
    // stop.
    const QList<QWidget*> expected = {form.FileListBox1, form.FilterComboBox1, form.Button1,
                                      form.Button2, form.DriveComboBox1, form.DirectoryListBox1};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Backtab from DirectoryListBox1 goes back to DriveComboBox1, the reverse of the last step
    // above.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), form.DriveComboBox1);

    // Switched-off controls are skipped.
    form.FilterComboBox1->setEnabled(false);
    // With FilterComboBox1 and Button1 switched off, Tab from FileListBox1 skips both and lands on
    // Button2.
    form.Button1->setEnabled(false);
    form.FileListBox1->setFocus();
    QTest::keyClick(form.FileListBox1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Button2);
}

void TestUnit1::accessibleToScreenReaders()
{
    // The files exist before the form is made, so its list shows them.
    for (const char* n : {"b.WAV", "A.mid"})
        QFile(m_dir->filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
    TForm1 form;
    ScriptedProbe probe;
    // Answers are keyed by absolute encoded path; 60 and 30 add up to the 00:01:30 total checked
    // after the press.
    probe.answers[QFile::encodeName(m_dir->path()) + "/A.mid"] = 60;
    probe.answers[QFile::encodeName(m_dir->path()) + "/b.WAV"] = 30;
    form.setLengthProbe(&probe);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The panel text is set directly to show that its accessible name follows whatever text it
    // holds.
    form.Panel1->setText(QStringLiteral(" Einlesen ... (50%)   00:01:00 (h:m:s)"));

    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(form.Panel1);
    QVERIFY(panel);
    QCOMPARE(panel->text(QAccessible::Name), form.Panel1->text());

    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form.Button1);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Zählen"));
    QVERIFY(button->actionInterface());
    QSignalSpy pressed(form.Button1, &QPushButton::clicked);
    // Pressing through the accessibility action emits clicked like a mouse click and runs the
    // whole count before the panel is read again.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(pressed.size(), 1);
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral(" Gesamtspielzeit: 00:01:30 (h:m:s)"));

    QAccessibleInterface* files = QAccessible::queryAccessibleInterface(form.FileListBox1);
    QCOMPARE(files->role(), QAccessible::List);
    QCOMPARE(files->text(QAccessible::Name), QStringLiteral("Dateien"));
    QStringList entries;
    for (int i = 0; i < files->childCount(); ++i)
        entries << files->child(i)->text(QAccessible::Name);
    // The list's accessible children are its entries in the order shown.
    QCOMPARE(entries, QStringList({"A.mid", "b.WAV"}));

    for (QWidget* w : {static_cast<QWidget*>(form.DirectoryListBox1),
                       static_cast<QWidget*>(form.DriveComboBox1),
                       static_cast<QWidget*>(form.FilterComboBox1)})
        QVERIFY(!QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).isEmpty());
    QVERIFY(QAccessible::queryAccessibleInterface(form.Label2)
                ->text(QAccessible::Name)
                .contains(QLatin1String(kMakerWebAddress)));

    // Qt on Linux names a combo box by its text; the purpose goes with the description.
    QCOMPARE(QAccessible::queryAccessibleInterface(form.DriveComboBox1)
                 ->text(QAccessible::Description),
             QStringLiteral("Laufwerk"));
    QCOMPARE(QAccessible::queryAccessibleInterface(form.FilterComboBox1)
                 ->text(QAccessible::Description),
             QStringLiteral("Dateityp"));

    // The link can be pressed from a screen reader, though it is no tab stop; Label1 cannot.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(form.Label2);
    QCOMPARE(link->role(), QAccessible::Link);
    QVERIFY(link->actionInterface());
    QCOMPARE(link->actionInterface()->actionNames(),
             QStringList{QAccessibleActionInterface::pressAction()});
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Exactly one address is opened by the screen-reader press.
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(form.Label2->focusPolicy(), Qt::NoFocus);
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(form.Label1);
    // Label1 must offer no press: it has either no action interface or one with no actions.
    QVERIFY(!text->actionInterface() || text->actionInterface()->actionNames().isEmpty());
}

void TestUnit1::widthRule_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("clientWidth");
    QTest::addColumn<int>("controlWidth");

    // Columns: requested width, expected window width after clamping to 544..692, and the width of
    // both right-hand controls, which is the window width minus 280; for example 600 gives 320.
    QTest::newRow("smallest") << 544 << 544 << 264;
    QTest::newRow("in between") << 600 << 600 << 320;
    QTest::newRow("largest") << 692 << 692 << 412;
    QTest::newRow("too wide") << 900 << 692 << 412;
    QTest::newRow("too narrow") << 300 << 544 << 264;
}

void TestUnit1::widthRule()
{
    QFETCH(int, requested);
    QFETCH(int, clientWidth);
    QFETCH(int, controlWidth);

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The 400 height is asked for but the window stays at 263, since its minimum and maximum
    // heights are equal.
    form.resize(requested, 400);
    // QTRY because the window system may apply the resize after the call returns.
    QTRY_COMPARE(form.size(), QSize(clientWidth, 263));
    QTRY_COMPARE(form.FileListBox1->width(), controlWidth);
    QCOMPARE(form.FilterComboBox1->width(), controlWidth);
    // The right edge stays 8 px from the window edge: 272 + 320 = 592 = 600 - 8.
    QCOMPARE(form.FileListBox1->geometry().right() + 1, clientWidth - 8);
    // Nothing else moves.
    QCOMPARE(form.FileListBox1->pos(), QPoint(272, 8));
    QCOMPARE(form.Label1->geometry(), QRect(272, 232, 193, 33));
    QCOMPARE(form.Button2->geometry(), QRect(152, 232, 105, 25));
    QCOMPARE(form.DirectoryListBox1->width(), 249);
}

void TestUnit1::enterPressesOnlyFocusedButton()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QSignalSpy counts(form.Button1, &QPushButton::clicked);
    QSignalSpy exits(form.Button2, &QPushButton::clicked);

    // Return and Escape in the list or the filter box press neither button: the form has no
    // default or cancel button.
    for (QWidget* w : {static_cast<QWidget*>(form.FileListBox1),
                       static_cast<QWidget*>(form.FilterComboBox1)}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Escape);
    }
    form.Button2->setFocus();
    QTest::keyClick(form.Button2, Qt::Key_Escape);
    // Escape on Beenden does not press it either.
    QCOMPARE(counts.size() + exits.size(), 0);

    form.Button1->setFocus();
    QTest::keyClick(form.Button1, Qt::Key_Return);
    QCOMPARE(counts.size(), 1);
    form.Button2->setFocus();
    QTest::keyClick(form.Button2, Qt::Key_Enter);
    QCOMPARE(exits.size(), 1);
    // "Beenden" posted a request to quit; take it so it does not end a later test's loop.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    // The window is still shown because the posted quit request was removed before it could run.
    QVERIFY(form.isVisible());
}

void TestUnit1::linkOpensAddress()
{
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The lime words before the address do nothing; the address opens the maker's page.
    QTest::mouseClick(&form, Qt::LeftButton, {}, form.Label1->geometry().topLeft() + QPoint(5, 5));
    QVERIFY(m_opened.isEmpty());
    QTest::mouseClick(form.Label2, Qt::LeftButton, {}, QPoint(5, 5));
    // Exactly one address is opened, and only by the click on Label2.
    QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("http://klangwaage.example"))});
}

void TestUnit1::doubleClickOpensFileAsItself()
{
    const QByteArray dir = QFile::encodeName(m_dir->path());
    // The names are a shell substitution, a leading dash and a byte that is not valid UTF-8; the
    // file must be opened under exactly these names.
    const QByteArray names[] = {"$(touch x).mp3", "-rf.wav", "ab\xff" "cd.mid"};
    for (const QByteArray& n : names) {
        // QFile cannot name the one that is not valid UTF-8; make them through the system.
        FILE* out = std::fopen((dir + '/' + n).constData(), "w");
        QVERIFY(out);
        std::fclose(out);
    }
    TForm1 form;
    // All three files are listed, including the one whose name is not valid UTF-8.
    QCOMPARE(form.FileListBox1->count(), 3);
    for (int i = 0; i < 3; ++i) {
        form.FileListBox1->setCurrentIndex(form.FileListBox1->model()->index(i, 0));
        QCOMPARE(form.FileListBox1->itemIndex(), i);
        form.FileListBox1DblClick();
        // The expected URL is built from the raw bytes of the directory and the listed item, so
        // the comparison holds byte for byte.
        QCOMPARE(m_opened.last(), urlFromLocalPath(dir + '/' + form.FileListBox1->item(i)));
    }
    QCOMPARE(m_opened.size(), 3);
    // The 0xFF byte shows up percent-encoded as %FF in the opened URL.
    const QByteArray invalid = QByteArray("file://") + dir + "/ab%FFcd.mid";
    QVERIFY(m_opened.contains(QUrl::fromEncoded(invalid)));
    // No file x was made, so the $(touch x) part was never run as a command.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("x"))));
    // QTemporaryDir cannot see that name to remove it either.
    QCOMPARE(::unlink((dir + "/ab\xff" "cd.mid").constData()), 0);
}

void TestUnit1::errorBoxPeriodRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    // A period is added when the message ends in a letter, digit, umlaut or colon, and not when it
    // ends in a period, exclamation mark, parenthesis or blank, or is empty.
    QTest::newRow("letter") << "Datei nicht gefunden" << "Datei nicht gefunden.";
    QTest::newRow("digit") << "E/A-Fehler 21" << "E/A-Fehler 21.";
    QTest::newRow("umlaut") << "Zugriff auf Gerät" << "Zugriff auf Gerät.";
    QTest::newRow("colon") << "Fehler:" << "Fehler:.";
    QTest::newRow("period") << "Fertig." << "Fertig.";
    QTest::newRow("exclamation") << "Achtung!" << "Achtung!";
    QTest::newRow("parenthesis") << "Fehler (5)" << "Fehler (5)";
    QTest::newRow("blank") << "Fehler " << "Fehler ";
    QTest::newRow("empty") << "" << "";
}

void TestUnit1::errorBoxPeriodRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);

    // A std::runtime_error thrown inside runHandler is expected to become exactly one box showing
    // the application's title as its caption.
    runHandler([&] { throw std::runtime_error(message.toStdString()); });
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Klangwaage"));
    QCOMPARE(m_boxes[0].text, shown);

    // EAbort shows no box: the count stays at 1.
    runHandler([] { throw EAbort(); });
    QCOMPARE(m_boxes.size(), 1);
}

void TestUnit1::countRunInWindow()
{
    TForm1 form;
    ScriptedProbe probe;
    const QByteArray dir = QFile::encodeName(m_dir->path());
    // c.txt is created but has no answer; only a.mid and b.wav are expected to reach the probe.
    probe.answers[dir + "/a.mid"] = 200;
    probe.answers[dir + "/b.wav"] = 200;
    for (const char* n : {"a.mid", "b.wav", "c.txt"})
        QFile(m_dir->filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
    form.FileListBox1->readFolder();
    form.setLengthProbe(&probe);

    QStringList seen;
    QList<bool> lockedDuring;
    // At each hand-over, records whether every control except the file list is locked, and the
    // panel text as it stood then.
    probe.onHandOver = [&](int) {
        lockedDuring << (!form.DriveComboBox1->isEnabled() && !form.DirectoryListBox1->isEnabled() &&
                         !form.FilterComboBox1->isEnabled() && !form.Button1->isEnabled() &&
                         form.FileListBox1->isEnabled());
        seen << form.Panel1->text();
    };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(probe.handedOver, QList<QByteArray>({dir + "/a.mid", dir + "/b.wav"}));
    QCOMPARE(lockedDuring, QList<bool>({true, true}));
    // The first hand-over sees an empty panel; the second sees 50% and 00:03:20, the 200 s of
    // a.mid; both files give 400 s, or 00:06:40.
    QCOMPARE(seen, QStringList({"", " Einlesen ... (50%)   00:03:20 (h:m:s)"}));
    QCOMPARE(form.Panel1->text(), QStringLiteral(" Gesamtspielzeit: 00:06:40 (h:m:s)"));
    for (QWidget* w : {static_cast<QWidget*>(form.DriveComboBox1),
                       static_cast<QWidget*>(form.DirectoryListBox1),
                       static_cast<QWidget*>(form.FilterComboBox1),
                       static_cast<QWidget*>(form.Button1)})
        QVERIFY(w->isEnabled());
}

void TestUnit1::refreshGreyedDuringRun()
{
    TForm1 form;
    ScriptedProbe probe;
    const QByteArray dir = QFile::encodeName(m_dir->path());
    probe.answers[dir + "/a.mid"] = 60;
    QFile(m_dir->filePath(QStringLiteral("a.mid"))).open(QIODevice::WriteOnly);
    form.FileListBox1->readFolder();
    form.setLengthProbe(&probe);

    bool enabledDuring = true;
    probe.onHandOver = [&](int) {
        // Emitting aboutToShow stands for the menu opening mid-run; the refresh action is expected
        // greyed then and enabled again after the run.
        emit form.PopupMenu1->aboutToShow();
        enabledDuring = form.mnuRefresh->isEnabled();
    };
    form.Button1Click();
    QVERIFY(!enabledDuring);
    emit form.PopupMenu1->aboutToShow();
    QVERIFY(form.mnuRefresh->isEnabled());
}

void TestUnit1::probeErrorShowsBoxAndUnlocks()
{
    TForm1 form;
    ScriptedProbe probe;
    const QByteArray dir = QFile::encodeName(m_dir->path());
    for (int i = 1; i <= 5; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".wav";
        QFile(m_dir->filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
        probe.answers[dir + '/' + name] = 120;
    }
    // f3 throws on hand-over, so three files are handed over and two are counted: 40% of five
    // files and 2 × 120 s = 00:04:00; the controls unlock and one box shows.
    probe.answers[dir + "/f3.wav"].failOnHandOver = true;
    form.FileListBox1->readFolder();
    form.setLengthProbe(&probe);

    form.Button1Click();
    QCOMPARE(probe.handedOver.size(), 3);
    QCOMPARE(form.Panel1->text(), QStringLiteral(" Einlesen ... (40%)   00:04:00 (h:m:s)"));
    QVERIFY(form.Button1->isEnabled() && form.DriveComboBox1->isEnabled() &&
            form.DirectoryListBox1->isEnabled() && form.FilterComboBox1->isEnabled());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Das Gerät ist nicht bereit."));
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Klangwaage"));
}

// Tab to "Zählen", Enter, wait for the total, Enter again: while the run has "Zählen" switched
// off the focus is in the file list, where the same key pressed again ends nothing and starts
// nothing, and after the run it is back on "Zählen", so the second Enter counts again instead of
// ending the program.
void TestUnit1::keyboardCountKeepsFocus_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("key");
    // Rows give whether b.wav fails and which key presses Zählen; Space and Return both press a
    // focused button.
    QTest::newRow("Enter, run to the total") << false << int(Qt::Key_Return);
    QTest::newRow("Space, run to the total") << false << int(Qt::Key_Space);
    QTest::newRow("Enter, run ends with an error box") << true << int(Qt::Key_Return);
}

void TestUnit1::keyboardCountKeepsFocus()
{
    QFETCH(bool, fails);
    QFETCH(int, key);

    TForm1 form;
    ScriptedProbe probe;
    const QByteArray dir = QFile::encodeName(m_dir->path());
    for (const char* n : {"a.mid", "b.wav"}) {
        QFile(m_dir->filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
        probe.answers[dir + '/' + n] = 60;
    }
    if (fails)
        probe.answers[dir + "/b.wav"].failOnHandOver = true;
    form.FileListBox1->readFolder();
    form.setLengthProbe(&probe);
    form.show();
    form.DirectoryListBox1->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QSignalSpy exits(form.Button2, &QPushButton::clicked);

    QList<QWidget*> focusDuring;
    // Presses the key again on odd hand-overs, the first file of each two-file run, while focus is
    // expected in the file list.
    probe.onHandOver = [&](int handOvers) {
        focusDuring << QApplication::focusWidget();
        if (handOvers % 2 == 1)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    };

    // Three Tabs from DirectoryListBox1 pass FileListBox1 and FilterComboBox1 and reach Button1.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Button1);
    for (int run = 1; run <= 2; ++run) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // Each run hands over both files, even when b.wav fails on its hand-over.
        QCOMPARE(probe.handedOver.size(), run * 2);
        QCOMPARE(QApplication::focusWidget(), form.Button1);
    }
    // Four hand-overs over two runs, each with focus in FileListBox1.
    QCOMPARE(focusDuring, QList<QWidget*>(4, form.FileListBox1));
    QCOMPARE(exits.size(), 0);
    // One error box for each failing run, two in all.
    QCOMPARE(m_boxes.size(), fails ? 2 : 0);
    QVERIFY(form.isVisible());
}

// Shift+F10 opens the menu the Menu key opens: the file list's own, and for a control without
// one the panel's, which takes no focus. A right click beside the controls opens nothing.
void TestUnit1::keyboardOpensContextMenus_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("panelMenu"); // the panel's menu, not the file list's
    QTest::newRow("file list") << "FileListBox1" << false;
    QTest::newRow("folder list") << "DirectoryListBox1" << true;
    QTest::newRow("filter box") << "FilterComboBox1" << true;
    QTest::newRow("Zählen") << "Button1" << true;
    QTest::newRow("drive box") << "DriveComboBox1" << true;
}

void TestUnit1::keyboardOpensContextMenus()
{
    QFETCH(QString, focus);
    QFETCH(bool, panelMenu);
    QFile(m_dir->filePath(QStringLiteral("a.mid"))).open(QIODevice::WriteOnly);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Both menus are checked after each key, so showing the wrong one also fails the test.
    QMenu* const menus[] = {form.PopupMenu1, form.PanelMenu};
    QMenu* expected = panelMenu ? form.PanelMenu : form.PopupMenu1;
    auto* control = form.findChild<QWidget*>(focus);
    QVERIFY(control);
    control->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), control);

    // Shift+F10 is sent to the control that has focus.
    QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(expected->isVisible());
    for (QMenu* m : menus) {
        QCOMPARE(m->isVisible(), m == expected);
        m->close();
    }

    // A mouse context-menu event on Label1 stands for a right click beside the controls; no menu
    // may open.
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5),
                            form.Label1->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(form.Label1, &right);
    QCoreApplication::processEvents();
    for (QMenu* m : menus)
        QVERIFY(!m->isVisible());
}

void TestUnit1::panelPaintsLastText_data()
{
    // With failAt 20, files 1 to 19 are counted: 19 minutes, and 19 of 30 is 63.3%, shown as 63%.
    QTest::addColumn<int>("failAt"); // the file whose hand-over throws, 0 for none
    QTest::addColumn<QString>("last");
    QTest::newRow("run to the total") << 0 << " Gesamtspielzeit: 00:30:00 (h:m:s)";
    QTest::newRow("probe error midway") << 20 << " Einlesen ... (63%)   00:19:00 (h:m:s)";
}

// A run faster than the screen changes the panel's text at most once a frame, but whatever ends
// the run, the text it leaves is shown and painted.
void TestUnit1::panelPaintsLastText()
{
    QFETCH(int, failAt);
    QFETCH(QString, last);
    TForm1 form;
    ScriptedProbe probe;
    const QByteArray dir = QFile::encodeName(m_dir->path());
    for (int i = 1; i <= 30; ++i) {
        // Two-digit numbers keep name order the same as number order, f01 to f30.
        const QByteArray name = "f" + QByteArray::number(i).rightJustified(2, '0') + ".wav";
        QFile(m_dir->filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
        probe.answers[dir + '/' + name] = 60;
        if (i == failAt)
            probe.answers[dir + '/' + name].failOnHandOver = true;
    }
    form.FileListBox1->readFolder();
    form.setLengthProbe(&probe);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    PaintRecorder recorder(form.Panel1);
    // Each new text is an event for a screen reader: at most one a frame (16 ms) may reach it.
    int changes = 0;
    QString shown = form.Panel1->text();
    // Counts each change of the panel text seen between hand-overs.
    probe.onHandOver = [&](int) {
        if (form.Panel1->text() != shown) {
            shown = form.Panel1->text();
            ++changes;
        }
    };

    QElapsedTimer run;
    run.start();
    form.Button1Click();
    // Frames started during the run, rounded up: 40 ms gives 40 / 16 + 1 = 3, so at most three
    // text changes are allowed.
    const qint64 frames = run.elapsed() / 16 + 1;
    QCOMPARE(form.Panel1->text(), last);
    QVERIFY2(changes <= frames,
             qPrintable(QStringLiteral("%1 texts in %2 frames").arg(changes).arg(frames)));
    // QTRY waits for the repaint still pending, which must show the final text.
    QTRY_VERIFY(!recorder.painted.isEmpty() && recorder.painted.last() == last);
}

void TestUnit1::closingDuringRunEndsAfterTotal()
{
    TForm1 form;
    ScriptedProbe probe;
    const QByteArray dir = QFile::encodeName(m_dir->path());
    for (const char* n : {"a.mp3", "b.mp3", "c.mp3"}) {
        QFile(m_dir->filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
        probe.answers[dir + '/' + n] = 60;
    }
    form.FileListBox1->readFolder();
    form.setLengthProbe(&probe);
    form.show();

    // "Beenden" while the first file is measured, and the close box on the second.
    probe.onHandOver = [&](int n) {
        if (n == 1)
            QTimer::singleShot(0, form.Button2, &QPushButton::click);
        if (n == 2)
            QTimer::singleShot(0, &form, &QWidget::close);
    };
    // The run starts from inside exec; the test expects exec to return 0 only after all three
    // files are counted and the total shown, with the form still visible and Button1 enabled.
    QTimer::singleShot(0, form.Button1, &QPushButton::click);
    const int exitCode = QApplication::exec();

    QCOMPARE(exitCode, 0);
    QCOMPARE(probe.handedOver.size(), 3);
    QCOMPARE(form.Panel1->text(), QStringLiteral(" Gesamtspielzeit: 00:03:00 (h:m:s)"));
    QVERIFY(form.isVisible());
    QVERIFY(form.Button1->isEnabled());
}

void TestUnit1::windowServedWhileWaiting_data()
{
    // Three kinds of request a hand-over can leave for the event loop: a queued call, a zero timer
    // and a repaint.
    QTest::addColumn<QString>("request");
    QTest::newRow("posted event") << "posted";
    QTest::newRow("zero timer") << "timer";
    QTest::newRow("paint") << "paint";
}

// While the window waits for a file's answer, whatever it was asked meanwhile is served at the
// next polls, however little time has passed: here no time passes at all, and each answer comes
// only once the event loop has run what its hand-over asked of it.
void TestUnit1::windowServedWhileWaiting()
{
    QFETCH(QString, request);
    const QByteArray dir = QFile::encodeName(m_dir->path());
    for (const char* n : {"a.mid", "b.wav", "c.mp3", "d.mid"})
        QFile(m_dir->filePath(QString::fromLatin1(n))).open(QIODevice::WriteOnly);
    TForm1 form;
    form.FileListBox1->readFolder();
    StepClock clock;
    ServedProbe probe(clock);
    form.setLengthProbe(&probe);
    form.setClock(&clock);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTimer timer;
    // A zero-interval single-shot timer fires only when the event loop processes timers.
    timer.setSingleShot(true);
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, [&] { probe.served = true; });
    // Label1 is marked served only when it actually paints after update().
    PaintSpy paints(form.Label1, [&] { probe.served = true; });
    probe.onHandOver = [&] {
        if (request == "posted")
            QMetaObject::invokeMethod(&form, [&] { probe.served = true; }, Qt::QueuedConnection);
        else if (request == "timer")
            timer.start();
        else
            form.Label1->update();
    };
    form.Button1Click();
    // All four files answered, four minutes; a file that waited out its time limit would be
    // missing from the total.
    QCOMPARE(form.Panel1->text(), QStringLiteral(" Gesamtspielzeit: 00:04:00 (h:m:s)"));
}

// Files answered at their first poll still leave the window served once a millisecond has
// passed on the run's clock.
void TestUnit1::fastRunStillPumped()
{
    const QByteArray dir = QFile::encodeName(m_dir->path());
    TForm1 form;
    ScriptedProbe probe;
    for (int i = 1; i <= 6; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".wav";
        QFile(m_dir->filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
        probe.answers[dir + '/' + name] = counttest::Answer(60, 0);
    }
    form.FileListBox1->readFolder();
    StepClock clock;
    form.setLengthProbe(&probe);
    form.setClock(&clock);

    // The hand-over during which the posted call ran; 0 while it has not.
    int ranDuring = 0;
    // Only on the third hand-over: it posts a queued call and moves the run's clock by 1 ms.
    probe.onHandOver = [&](int handOvers) {
        if (handOvers != 3)
            return;
        QMetaObject::invokeMethod(
            &form, [&] { ranDuring = int(probe.handedOver.size()); }, Qt::QueuedConnection);
        clock.now += 1;
    };
    form.Button1Click();
    QCOMPARE(probe.handedOver.size(), 6);
    // The posted call ran while the third file was being measured, before the fourth hand-over.
    QCOMPARE(ranDuring, 3);
}

// QTEST_MAIN makes the application object and runs the tests; the moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
