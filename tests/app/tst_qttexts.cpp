#include "AppFixture.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace klw;

// Qt's own texts follow the user's language once the application object is made: German under
// a German locale (with Qt's translations installed), English under the C locale.
class TestQtTexts : public apptest::AppFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void qtTextsInTheUsersLanguage_data();
    void qtTextsInTheUsersLanguage();

private:
};

void TestQtTexts::initTestCase()
{
    startApplication();
}

void TestQtTexts::qtTextsInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");

    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Close);
    QTest::newRow("standard button Cancel")
        << buttons.button(QDialogButtonBox::Cancel)->text() << "Cancel"
        << "Abbrechen";
    QTest::newRow("standard button Close") << buttons.button(QDialogButtonBox::Close)->text()
                                           << "Close" << QString::fromUtf8("Schließen");
    // The scroll bar's context menu, as QScrollBar builds it.
    QTest::newRow("scroll bar menu")
        << QCoreApplication::translate("QScrollBar", "Scroll here") << "Scroll here"
        << "Hierher scrollen";
}

void TestQtTexts::qtTextsInTheUsersLanguage()
{
    QFETCH(QString, shown);
    QFETCH(QString, english);
    QFETCH(QString, german);

    QCOMPARE(shown, QLocale().language() == QLocale::German ? german : english);
}

QTEST_MAIN(TestQtTexts)
#include "tst_qttexts.moc"
