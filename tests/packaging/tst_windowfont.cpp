#include "AppFixture.h"
#include "Unit1.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>
#include <QToolTip>

#include <memory>

using namespace klw;

// The window's texts are laid out for the metrics of one face: only in it do Label1's two lines
// fit the label's fixed size, and does Label2 cover the address in Label1's first line. fonts.sh
// runs these checks with the package's font as the only one, and without it.
class TestWindowFont : public apptest::AppFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void label1KeepsItsTwoLines();
    void label2StaysOnTheAddress();
    void qtTextsInAProportionalFace();

private:
};

void TestWindowFont::initTestCase()
{
    startApplication();
    TForm1 form;
    qInfo("face: %s", qPrintable(QFontInfo(form.font()).family()));
    qInfo("Qt's face: %s", qPrintable(QFontInfo(QToolTip::font()).family()));
}

void TestWindowFont::label1KeepsItsTwoLines()
{
    TForm1 form;
    const QLabel* label = form.Label1;
    const int needed = label->heightForWidth(label->width());
    QVERIFY2(needed <= label->height(),
             qPrintable(QStringLiteral("Label1 needs %1 pixels of height at its width of %2, "
                                       "it has %3")
                            .arg(needed)
                            .arg(label->width())
                            .arg(label->height())));
}

void TestWindowFont::label2StaysOnTheAddress()
{
    TForm1 form;
    const QString firstLine = form.Label1->text().section(QLatin1Char('\n'), 0, 0);
    const int firstLineWidth = QFontMetrics(form.Label1->font()).horizontalAdvance(firstLine);
    const QRect text = form.Label1->contentsRect().translated(form.Label1->pos());
    // A first line wider than the label wraps before the address, which then stands below the
    // words that lead to it while Label2 stays on the first line.
    QVERIFY2(firstLineWidth <= text.width(),
             qPrintable(QStringLiteral("the first line is %1 pixels wide, the label %2")
                            .arg(firstLineWidth)
                            .arg(text.width())));
    QCOMPARE(form.Label2->y(), text.top());
    QVERIFY(form.Label2->geometry().right() <= text.right());
}

// What Qt writes itself, a file's answer in its tooltip or the scroll bar's menu, is in the
// desktop's face, not in the window's: a monospaced one would set those texts like a terminal.
void TestWindowFont::qtTextsInAProportionalFace()
{
    for (const char* kind : {"QTipLabel", "QMenu", "QMessageBox"}) {
        const QFontInfo face(QApplication::font(kind));
        QVERIFY2(!face.fixedPitch(),
                 qPrintable(QStringLiteral("%1 in %2").arg(QLatin1String(kind), face.family())));
    }
}

QTEST_MAIN(TestWindowFont)
#include "tst_windowfont.moc"
