#include "PlayTime.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Every figure of the count is defined on the 64-bit significand of the x87 extended format.
static_assert(LDBL_MANT_DIG == 64, "the count needs long double with a 64-bit significand");

namespace klw {

QString FormatPlayTime(double minutes)
{
    // Exact: a double times 60 needs at most 57 significant bits.
    const long double product = static_cast<long double>(minutes) * 60.0L;
    // 2^63 as a long double is exact; every product below it rounds to a value that fits.
    constexpr long double kLimit = 9223372036854775808.0L;
    std::int64_t seconds;
    if (!(product < kLimit - 0.5L))
        seconds = std::numeric_limits<std::int64_t>::max();
    else if (!(product > -kLimit))
        seconds = std::numeric_limits<std::int64_t>::min();
    else
        seconds = std::llrintl(product);

    const std::int64_t hours = seconds / 3600;
    const std::int64_t rest = seconds % 3600;
    char text[64];
    std::snprintf(text, sizeof text, "%2lld:%2lld:%2lld", static_cast<long long>(hours),
                  static_cast<long long>(rest / 60), static_cast<long long>(rest % 60));
    for (char* c = text; *c; ++c) {
        if (*c == ' ')
            *c = '0';
    }
    return QString::fromLatin1(text);
}

double secondsToMinutes(double seconds)
{
    return static_cast<double>(static_cast<long double>(seconds) / 60.0L);
}

namespace {

constexpr std::int64_t kSixteenDigits = 1'000'000'000'000'000; // 10^15, the least of 16 digits

// The first 16 significant digits of the exact decimal expansion of a positive finite value, as
// a whole number, and the power of ten of the first, from the value's own bits in 128-bit
// integers: for values from 10^-7 to 2^53, every length a file can have in minutes but the
// shortest and the absurd, in an eighth of the instructions the decimal text takes (330
// against 2,650 a file, callgrind).
bool leadingDigitsExactly(double magnitude, std::int64_t& sixteen, int& exponent)
{
    int binary = 0;
    const double fraction = std::frexp(magnitude, &binary);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - binary; // magnitude = significand / 2^shift
    if (shift < 0 || shift > 127)
        return false;
    // floor(log10(2) × (binary − 1)), or one off near a power of ten: tried and corrected.
    int power = ((binary - 1) * 78913) >> 18;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int scale = 15 - power; // floor(magnitude × 10^scale) has 16 digits
        if (scale < 0 || scale > 22)
            return false;
        unsigned __int128 tens = 1;
        for (int i = 0; i < scale; ++i)
            tens *= 10;
        const auto digits = static_cast<std::uint64_t>((significand * tens) >> shift);
        if (digits < std::uint64_t(kSixteenDigits))
            --power;
        else if (digits >= 10 * std::uint64_t(kSixteenDigits))
            ++power;
        else {
            sixteen = std::int64_t(digits);
            exponent = power;
            return true;
        }
    }
    return false;
}

// The same from the decimal text, for any finite value. 21 correctly rounded digits show the
// 16 exact ones, unless rounding them carried into the 16th, which leaves digits 17 to 21 all
// zero; only then is the exact decimal expansion written (767 significant digits cover every
// double), at about ten times the cost.
bool leadingDigitsFromText(double magnitude, std::int64_t& sixteen, int& exponent)
{
    char exact[800];
    std::to_chars_result written =
        std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::scientific, 20);
    if (written.ec == std::errc() &&
        std::all_of(exact + 17, exact + 22, [](char c) { return c == '0'; }))
        written = std::to_chars(exact, exact + sizeof exact, magnitude,
                                std::chars_format::scientific, 766);
    if (written.ec != std::errc())
        return false;
    char* const end = written.ptr;
    // exact holds "d.ddd...e±XX".
    const char* e = std::find(exact, end, 'e');
    exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
    sixteen = exact[0] - '0';
    for (int i = 2; i < 17; ++i)
        sixteen = sixteen * 10 + (exact[i] - '0');
    return true;
}

} // namespace

double cutToHundredths(double minutes)
{
    if (!std::isfinite(minutes) || minutes == 0.0)
        return minutes;
    const bool negative = minutes < 0;
    const double magnitude = std::fabs(minutes);

    // The rounding at the 15th digit looks at the true 16th digit.
    std::int64_t sixteen = 0;
    int exponent = 0;
    if (!leadingDigitsExactly(magnitude, sixteen, exponent) &&
        !leadingDigitsFromText(magnitude, sixteen, exponent))
        return minutes;
    std::int64_t digits = sixteen / 10; // the 15 significant digits as a whole number
    if (sixteen % 10 >= 5) {
        ++digits;
        if (digits == kSixteenDigits) { // 9.99...95 rounds up to the next power of ten
            digits /= 10;
            ++exponent;
        }
    }

    // The 15 digits stand for digits × 10^(exponent − 14).
    const int decimals = 14 - exponent;
    long double cut;
    if (decimals <= 0) {
        char text[40];
        const int n =
            std::snprintf(text, sizeof text, "%llde%d", static_cast<long long>(digits), -decimals);
        long double whole = 0;
        std::from_chars(text, text + n, whole);
        cut = whole;
    } else {
        std::int64_t kept = digits;
        int places = decimals;
        if (decimals > 2) {
            const int drop = decimals - 2;
            if (drop >= 16) {
                kept = 0;
            } else {
                std::int64_t scale = 1;
                for (int i = 0; i < drop; ++i)
                    scale *= 10;
                kept = digits / scale;
            }
            places = 2;
        }
        const long double divisor = places == 1 ? 10.0L : 100.0L;
        cut = static_cast<long double>(kept) / divisor;
    }
    const double result = static_cast<double>(cut);
    return negative ? -result : result;
}

double addToSum(double sum, double share)
{
    return static_cast<double>(static_cast<long double>(sum) + static_cast<long double>(share));
}

int progressPercent(int done, int total)
{
    const long double quotient = static_cast<long double>(done) / static_cast<long double>(total);
    return static_cast<int>(std::llrintl(quotient * 100.0L));
}

QString progressText(int percent, double sumMinutes)
{
    return QStringLiteral(" Einlesen ... (") + QString::number(percent) + QStringLiteral("%)   ") +
           FormatPlayTime(sumMinutes) + QStringLiteral(" (h:m:s)");
}

QString totalText(double sumMinutes)
{
    return QStringLiteral(" Gesamtspielzeit: ") + FormatPlayTime(sumMinutes) +
           QStringLiteral(" (h:m:s)");
}

} // namespace klw
