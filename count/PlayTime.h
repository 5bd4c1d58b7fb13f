#pragma once

#include <QString>

namespace klw {

// The play-time text of a play time in minutes: hours, minutes and seconds, each at least two
// digits, such as "01:05:09". The seconds are minutes × 60 rounded to the nearest whole number
// (halfway to even) in extended precision. Hours do not wrap at 24 and grow past two digits at
// 100 hours ("100:00:00") and on to as many digits as the hours need: whole seconds and fields
// are 64-bit, so 2^31 s and more (about 68 years, a slow MIDI file can last longer) keep their
// real text. Digits and colons never depend on the locale. Only beyond 2^63 − 1 whole seconds
// (about 292 billion years) the text is that of the largest 64-bit number.
QString FormatPlayTime(double minutes);

// A file's length in seconds as minutes, the quotient formed in extended precision.
double secondsToMinutes(double seconds);

// The hundredths cut: the minute value written with 15 significant digits (a 16th digit of 5
// or more rounds up), every digit after the second decimal place dropped, and the rest read
// back in extended precision. Works on decimal digits, so 17.4 s (0.29 min) stay 0.29.
double cutToHundredths(double minutes);

// The running sum plus one file's share, added in extended precision.
double addToSum(double sum, double share);

// done / total × 100, rounded to the nearest whole number (halfway to even) in extended
// precision: 12, 25, 38, 50, 62, 75, 88, 100 for eight files. total must be positive.
int progressPercent(int done, int total);

// " Einlesen ... (P%)   T (h:m:s)" and " Gesamtspielzeit: T (h:m:s)".
QString progressText(int percent, double sumMinutes);
QString totalText(double sumMinutes);

} // namespace klw
