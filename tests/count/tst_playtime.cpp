#include "PlayTime.h"

#include <QTest>

#include <clocale>

using namespace klw;

class TestPlayTime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formatPlayTime_data();
    void formatPlayTime();
    void cutToHundredths_data();
    void cutToHundredths();
    void progressPercent_data();
    void progressPercent();
    void panelTexts_data();
    void panelTexts();
};

void TestPlayTime::initTestCase()
{
    // The German run is only worth something when the C library really uses ",".
    if (qgetenv("LC_ALL").startsWith("de_DE"))
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
}

void TestPlayTime::formatPlayTime_data()
{
    QTest::addColumn<double>("minutes");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0 << "00:00:00";
    QTest::newRow("0.3 s rounds down") << 0.005 << "00:00:00";
    QTest::newRow("0.6 s rounds up") << 0.01 << "00:00:01";
    QTest::newRow("59.4 s") << 0.99 << "00:00:59";
    QTest::newRow("90 s") << 1.5 << "00:01:30";
    QTest::newRow("7.5 s halfway to even 8") << 0.125 << "00:00:08";
    QTest::newRow("22.5 s halfway to even 22") << 0.375 << "00:00:22";
    QTest::newRow("0.275 not narrowed to double") << 0.275 << "00:00:17";
    QTest::newRow("just under an hour") << 59.99 << "00:59:59";
    QTest::newRow("rounds up to the hour") << 59.999 << "01:00:00";
    QTest::newRow("99.99") << 99.99 << "01:39:59";
    QTest::newRow("past 24 hours no wrap") << 1000.5 << "16:40:30";
    QTest::newRow("largest two-digit hours") << 5999.99 << "99:59:59";
    QTest::newRow("100 hours three digits") << 6000.0 << "100:00:00";
    QTest::newRow("205 hours") << 12345.67 << "205:45:40";
    QTest::newRow("2^31 - 2 s") << 35791394.1 << "596523:14:06";
    QTest::newRow("2^31 - 0.5 s halfway to even 2^31") << 35791394.125 << "596523:14:08";
    QTest::newRow("2^31 + 1 s") << 35791394.15 << "596523:14:09";
    QTest::newRow("142 years of a slow MIDI file") << 74635200.0 << "1243920:00:00";
    QTest::newRow("1e12 minutes") << 1e12 << "16666666666:40:00";
    // The nearest double to 2^53 / 60 minutes lies 1/8 s below 2^53 s.
    QTest::newRow("2^53 s") << 150119987579016.53125 << "2501999792983:36:32";
    QTest::newRow("beyond 2^63 s stays at the largest") << 1e300 << "2562047788015215:30:07";
}

void TestPlayTime::formatPlayTime()
{
    QFETCH(double, minutes);
    QFETCH(QString, text);
    QCOMPARE(FormatPlayTime(minutes), text);
}

void TestPlayTime::cutToHundredths_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("counted");

    QTest::newRow("200 s") << 200.0 << 3.33;
    QTest::newRow("45.3 s is 0.755 min") << 45.3 << 0.75;
    QTest::newRow("90 s") << 90.0 << 1.5;
    QTest::newRow("120 s whole") << 120.0 << 2.0;
    QTest::newRow("7200 s whole") << 7200.0 << 120.0;
    QTest::newRow("17.4 s stays 0.29") << 17.4 << 0.29;
    QTest::newRow("59.999 s") << 59.999 << 0.99;
    QTest::newRow("15 digits round up to 1") << 59.99999999999999 << 1.0;
    QTest::newRow("0.6 s") << 0.6 << 0.01;
    QTest::newRow("0.5 s") << 0.5 << 0.0;
    QTest::newRow("0.003 s is no exponent") << 0.003 << 0.0;
    QTest::newRow("an hour and a bit") << 3723.7 << 62.06;
}

void TestPlayTime::cutToHundredths()
{
    QFETCH(double, seconds);
    QFETCH(double, counted);
    // Bit-exact: the cut must give the very double that reading the decimal back gives. QCOMPARE
    // holds doubles a few units in the last place apart as equal, so it would pass a cut that is
    // one off.
    const double cut = klw::cutToHundredths(secondsToMinutes(seconds));
    QVERIFY2(
        cut == counted,
        qPrintable(QStringLiteral("%1 is not %2").arg(cut, 0, 'g', 17).arg(counted, 0, 'g', 17)));
}

void TestPlayTime::progressPercent_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("percent");

    QTest::newRow("1 of 1") << 1 << 1 << 100;
    QTest::newRow("1 of 3") << 1 << 3 << 33;
    QTest::newRow("2 of 3") << 2 << 3 << 67;
    const int eighths[] = {12, 25, 38, 50, 62, 75, 88, 100};
    for (int i = 0; i < 8; ++i)
        QTest::addRow("%d of 8", i + 1) << i + 1 << 8 << eighths[i];
    QTest::newRow("23 of 40") << 23 << 40 << 58;
    QTest::newRow("59 of 200") << 59 << 200 << 29;
    QTest::newRow("109 of 200") << 109 << 200 << 54;
}

void TestPlayTime::progressPercent()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, percent);
    QCOMPARE(klw::progressPercent(done, total), percent);
}

void TestPlayTime::panelTexts_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<double>("sum");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("total");

    QTest::newRow("two files of 200 s") << 50 << 6.66 << " Einlesen ... (50%)   00:06:40 (h:m:s)"
                                        << " Gesamtspielzeit: 00:06:40 (h:m:s)";
    QTest::newRow("2^31 s") << 100 << 35791394.13333333
                            << " Einlesen ... (100%)   596523:14:08 (h:m:s)"
                            << " Gesamtspielzeit: 596523:14:08 (h:m:s)";
    QTest::newRow("2^53 s") << 7 << 150119987579016.53125
                            << " Einlesen ... (7%)   2501999792983:36:32 (h:m:s)"
                            << " Gesamtspielzeit: 2501999792983:36:32 (h:m:s)";
}

void TestPlayTime::panelTexts()
{
    QFETCH(int, percent);
    QFETCH(double, sum);
    QFETCH(QString, progress);
    QFETCH(QString, total);
    QCOMPARE(progressText(percent, sum), progress);
    QCOMPARE(totalText(sum), total);
}

QTEST_GUILESS_MAIN(TestPlayTime)
#include "tst_playtime.moc"
