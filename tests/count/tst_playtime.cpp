/*
 * Checks the play-time helpers. FormatPlayTime turns minutes into h:mm:ss text, cutToHundredths
 * cuts minute values to hundredths, progressPercent turns done and total into a whole percent, and
 * progressText and totalText build the panel's two lines. Each check is data-driven: a _data slot
 * fills named rows, and its partner fetches and compares them. The cut is checked twice: on named
 * rows bit for bit, and on many thousands of generated values against cutFromExpansion, a slow
 * reference built from the full decimal expansion that the C library prints. initTestCase guards
 * the run under a German locale, whose decimal point differs.
 */
#include "PlayTime.h"

#include <QTest>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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
    void cutAsTheDecimalExpansionReads_data();
    void cutAsTheDecimalExpansionReads();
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
    // The double nearest 0.275 lies a little above it, so its 16.5 s sit a hair above the tie and
    // round up to 17, not to the even 16.
    QTest::newRow("0.275 not narrowed to double") << 0.275 << "00:00:17";
    QTest::newRow("just under an hour") << 59.99 << "00:59:59";
    // 59.999 min is 3599.94 s, which rounds to 3600 and carries through the minutes into the hour.
    QTest::newRow("rounds up to the hour") << 59.999 << "01:00:00";
    QTest::newRow("99.99") << 99.99 << "01:39:59";
    QTest::newRow("past 24 hours no wrap") << 1000.5 << "16:40:30";
    QTest::newRow("largest two-digit hours") << 5999.99 << "99:59:59";
    // 6000 min is exactly 100 h, the first value that needs a third hour digit.
    QTest::newRow("100 hours three digits") << 6000.0 << "100:00:00";
    QTest::newRow("205 hours") << 12345.67 << "205:45:40";
    QTest::newRow("2^31 - 2 s") << 35791394.1 << "596523:14:06";
    // 35791394.125 × 60 is 2147483647.5 s, a tie that goes to the even 2147483648.
    QTest::newRow("2^31 - 0.5 s halfway to even 2^31") << 35791394.125 << "596523:14:08";
    QTest::newRow("2^31 + 1 s") << 35791394.15 << "596523:14:09";
    QTest::newRow("142 years of a slow MIDI file") << 74635200.0 << "1243920:00:00";
    QTest::newRow("1e12 minutes") << 1e12 << "16666666666:40:00";
    // The nearest double to 2^53 / 60 minutes lies 1/8 s below 2^53 s.
    QTest::newRow("2^53 s") << 150119987579016.53125 << "2501999792983:36:32";
    // Values past the 64-bit range are held at 2^63 − 1 s. 9223372036854775807 s is
    // 2562047788015215 h with 1807 s left over, which is 30 min 7 s.
    QTest::newRow("beyond 2^63 s stays at the largest") << 1e300 << "2562047788015215:30:07";
}

void TestPlayTime::formatPlayTime()
{
    QFETCH(double, minutes);
    QFETCH(QString, text);
    QCOMPARE(FormatPlayTime(minutes), text);
}

// Rows of seconds and the cut minutes they must give. The seconds go through secondsToMinutes
// first, and the cut drops every digit after the second decimal place instead of rounding: 45.3 s
// (0.755 min) gives 0.75, and 200 s (3.333… min) gives 3.33.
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
    // 59.99999999999999 s is 0.9999999999999998… min. Its 16th significant digit rounds the first
    // 15 up to 1.00000000000000, so the cut gives 1, not 0.99.
    QTest::newRow("15 digits round up to 1") << 59.99999999999999 << 1.0;
    QTest::newRow("0.6 s") << 0.6 << 0.01;
    // 0.5 s is 0.00833… min, below a hundredth, so only 0 is left.
    QTest::newRow("0.5 s") << 0.5 << 0.0;
    // 0.003 s is 0.00005 min, far below a hundredth, and also cuts to 0.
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

namespace {

// The cut as it is defined, from the exact decimal expansion that the C library writes (767
// significant digits hold every double's): 15 significant digits, the 16th rounding up from 5,
// every digit after the second decimal place dropped, the rest read back in extended precision.
double cutFromExpansion(double minutes)
{
    char text[800];
    // 767 significant digits (one before the point and 766 after) hold the exact value of any
    // double, so printf rounds nothing away. The sign is dropped here and put back at the end.
    std::snprintf(text, sizeof text, "%.766e", std::fabs(minutes));
    // "d.ddd...e±XX", the point as the locale writes it.
    const std::string sixteen = std::string(1, text[0]) + std::string(text + 2, 15);
    int exponent = std::atoi(std::strchr(text, 'e') + 1);
    long long digits = std::stoll(sixteen.substr(0, 15));
    // Rounding up from a 16th digit of 5 or more can carry past 15 digits. For 0.9999999999999998
    // (exponent −1), 999999999999999 becomes 10^15, which is cut back to 10^14 with the exponent
    // raised to 0.
    if (sixteen[15] >= '5' && ++digits == 1'000'000'000'000'000) {
        digits /= 10;
        ++exponent;
    }
    // digits × 10^(exponent − 14), cut to hundredths.
    const int decimals = 14 - exponent;
    std::string cut;
    // With at most two decimals there is nothing to drop, so the digits go out with their own
    // power of ten: 1e20 gives 100000000000000e6.
    if (decimals <= 2) {
        cut = std::to_string(digits) + "e" + std::to_string(-decimals);
    } else {
        const std::string whole = std::to_string(digits);
        // Dropping removes the last decimals − 2 digits and leaves a count of hundredths. For
        // 3.333… min, 12 of the 15 digits go and 333e-2 is left. When every digit would go, as for
        // any value below 0.01, the count is 0.
        const int drop = decimals - 2;
        cut =
            (drop >= int(whole.size()) ? std::string("0") : whole.substr(0, whole.size() - drop)) +
            "e-2";
    }
    long double value = 0;
    // The text is read into long double and narrowed to double once, which gives the reference
    // result.
    std::from_chars(cut.data(), cut.data() + cut.size(), value);
    const double result = static_cast<double>(value);
    return minutes < 0 ? -result : result;
}

} // namespace

// Kinds of minute values, each many of them at random (the same every run) and the doubles next
// to some: the cut is taken from the value's bits where it can and from its decimal text
// elsewhere, and must give the same double as the definition everywhere, at the edges of both
// ways too.
void TestPlayTime::cutAsTheDecimalExpansionReads_data()
{
    // Each row holds a whole vector of minute values, and the check stops at the first one that
    // differs.
    QTest::addColumn<std::vector<double>>("values");

    // A fixed seed keeps the generated values the same on every run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    // Spreads count values evenly over the logarithm between low and high, so each power of ten
    // gets about the same share.
    const auto logUniform = [&random](double low, double high, int count) {
        std::uniform_real_distribution<double> exponent(std::log10(low), std::log10(high));
        std::vector<double> values;
        for (int i = 0; i < count; ++i)
            values.push_back(std::pow(10.0, exponent(random)));
        return values;
    };
    // For each original value, adds the three doubles next to it on each side. Only the first n
    // entries are walked, so the added neighbours get no neighbours of their own.
    const auto withNeighbours = [](std::vector<double> values) {
        const std::size_t n = values.size();
        for (std::size_t i = 0; i < n; ++i) {
            double below = values[i], above = values[i];
            for (int step = 0; step < 3; ++step) {
                below = std::nextafter(below, 0.0);
                above = std::nextafter(above, HUGE_VAL);
                values.push_back(below);
                values.push_back(above);
            }
        }
        return values;
    };

    std::vector<double> lengths;
    std::uniform_real_distribution<double> seconds(0.01, 36000.0);
    // Random lengths from a hundredth of a second to ten hours, turned into minutes as a count
    // turns them.
    for (int i = 0; i < 20000; ++i)
        lengths.push_back(secondsToMinutes(seconds(random)));
    QTest::newRow("files' lengths") << lengths;
    QTest::newRow("from 1e-9 to 1e20") << logUniform(1e-9, 1e20, 20000);
    std::vector<double> hundredths;
    // Exact hundredths sit right on the cut's steps, so their neighbours test both sides of each
    // step.
    for (int k = 1; k < 3000; ++k)
        hundredths.push_back(double(k) / 100.0);
    // Large hundredths up to 10^13, where 15 significant digits reach fewer decimals than two.
    for (double k : logUniform(1.0, 1e15, 500))
        hundredths.push_back(std::floor(k) / 100.0);
    QTest::newRow("hundredths") << withNeighbours(hundredths);
    std::vector<double> powers;
    for (int p = -10; p <= 20; ++p)
        powers.push_back(std::pow(10.0, p));
    // 2^53 is where doubles stop holding every whole number.
    powers.push_back(std::ldexp(1.0, 53));
    QTest::newRow("powers of ten and 2^53") << withNeighbours(powers);
    // Short decimal and binary fractions: the digits after the 16th are all zero.
    std::vector<double> short_;
    for (int k = 1; k < 4000; ++k) {
        short_.push_back(double(k) / 8.0);
        short_.push_back(double(k) * 1024.0 + 0.5);
        short_.push_back(double(k) / 1000.0);
    }
    QTest::newRow("short fractions") << short_;
    std::vector<double> bits;
    // Bit patterns from 1, the smallest subnormal, up to the largest finite double, so subnormals
    // and huge values are both covered. Each value is added with both signs.
    std::uniform_int_distribution<std::uint64_t> pattern(1, 0x7FEF'FFFF'FFFF'FFFF);
    for (int i = 0; i < 5000; ++i) {
        const std::uint64_t b = pattern(random);
        double value;
        std::memcpy(&value, &b, sizeof value);
        bits.push_back(value);
        bits.push_back(-value);
    }
    QTest::newRow("any bits") << bits;
}

void TestPlayTime::cutAsTheDecimalExpansionReads()
{
    QFETCH(std::vector<double>, values);
    // Prints the value, the cut and the reference with 17 significant digits, which is enough to
    // tell any two doubles apart.
    for (const double minutes : values) {
        const double cut = klw::cutToHundredths(minutes);
        const double expected = cutFromExpansion(minutes);
        if (cut != expected)
            QFAIL(qPrintable(QStringLiteral("%1 cut to %2, not %3")
                                 .arg(minutes, 0, 'g', 17)
                                 .arg(cut, 0, 'g', 17)
                                 .arg(expected, 0, 'g', 17)));
    }
}

// In the percent rows each eighth lands on a half or a whole number. The halves show which
// neighbour is taken: 12.5 gives 12, and 37.5 gives 38.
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

// A percent, a minute sum and the two panel lines they must give. The sum is shown as h:mm:ss, so
// 6.66 min (399.6 s) shows as 00:06:40.
void TestPlayTime::panelTexts_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<double>("sum");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("total");

    QTest::newRow("two files of 200 s") << 50 << 6.66 << " Einlesen ... (50%)   00:06:40 (h:m:s)"
                                        << " Gesamtspielzeit: 00:06:40 (h:m:s)";
    // 35791394.13333333 min is within a rounding step of 2^31 s and is shown as 596523:14:08.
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
