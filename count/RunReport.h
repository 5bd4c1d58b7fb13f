#pragma once

#include <QString>

namespace klw {

// A length in seconds as "h:mm:ss.cc": hours as many digits as needed (no wrap at 24, no
// leading zero), minutes and seconds two digits, hundredths of a second rounded to the nearest
// (halfway to even). A negative length gets a leading "-". Digits never depend on the locale.
QString formatExactTime(long double seconds);

// Minutes with two decimals in the German form, as the count cut them: "3,33 Min.",
// "1.234,56 Min.".
QString formatCutMinutes(double minutes);

// What the last count run gave for one file-list entry.
struct FileAnswer
{
    enum class Outcome
    {
        Counted,  // seconds and cutMinutes hold what went into the total
        NoLength, // the player said the file has none; reason says why
        TimedOut, // no length within the time limit
    };
    Outcome outcome = Outcome::NoLength;
    double seconds = 0;
    double cutMinutes = 0;
    bool estimated = false; // the length was inferred from the part of the file read in time
    QString reason;         // German, for NoLength
};

// Why a file that gave no answer within the time limit has no length.
QString noAnswerText();
// Why a file has no length when nothing more is known.
QString unknownReasonText();

// The entry's tooltip: "Länge: 0:03:20.00, gezählt als 3,33 Min." or "keine Länge: <reason>".
QString fileAnswerText(const FileAnswer& answer);
// Why a file that was not counted has no length: its reason, or noAnswerText() when it gave
// no answer within the time limit.
QString noLengthReason(const FileAnswer& answer);

// The facts of one finished run that the panel's tooltip tells.
struct RunSummary
{
    int counted = 0;
    int notCounted = 0;
    long double exactSeconds = 0; // the sum of the counted files' uncut lengths
    double totalMinutes = 0;      // the count's sum of cut lengths, as the panel shows it
    // The counted files whose length is an estimate, and the sum of their uncut lengths.
    int estimated = 0;
    long double estimatedSeconds = 0;
};

// "Genaue Summe: h:mm:ss.cc", the exact sum of the counted files' uncut lengths.
QString exactSumText(long double seconds);

// The panel's tooltip after a run: the files counted and not counted, the exact sum, how many
// files of it are estimates and how much time they make up, how far the cut to hundredths of a
// minute took the total below the sum, and whether the counted files fit on a 74- and an
// 80-minute audio CD, without gaps and with the 2-second pause that burning programs put before
// each track by default.
QString runSummaryText(const RunSummary& summary);

} // namespace klw
