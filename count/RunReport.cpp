/*
 * Builds the German texts of a count's results: a file's answer, exact times with hundredths, and
 * the summary panel. The panel includes the fit against 74- and 80-minute audio CDs, both with and
 * without a pause before each track. Counts and minutes in running text use German digit grouping
 * and the decimal comma.
 */
#include "RunReport.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace klw {
namespace {

// Red Book audio CDs: 74 and 80 minutes of audio.
constexpr int kCdMinutes[] = {74, 80};
// The pause before each track that burning programs write unless told otherwise.
constexpr int kTrackGapSeconds = 2;

// Numbers as German readers write them, whatever the user's locale: "2.000", "1.234,56".
const QLocale& german()
{
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

QString filesText(int count, const char* oneFile, const char* moreFiles)
{
    // One file takes the singular text as given; any other count, zero included, fills %1 with
    // German grouping, so 2000 gives "2.000 Dateien gezählt".
    return count == 1 ? QString::fromUtf8(oneFile)
                      : QString::fromUtf8(moreFiles).arg(german().toString(count));
}

QString cdLine(int minutes, long double seconds)
{
    // A 74-minute CD holds 4440 s; 4000 s of music leaves 440, shown as "passt, 0:07:20.00 frei".
    const long double left = minutes * 60.0L - seconds;
    if (left >= 0)
        return QString::fromUtf8("Audio-CD %1 Min.: passt, %2 frei")
            .arg(minutes)
            .arg(formatExactTime(left));
    return QString::fromUtf8("Audio-CD %1 Min.: passt nicht, %2 zu viel")
        .arg(minutes)
        .arg(formatExactTime(-left));
}

} // namespace

QString formatExactTime(long double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("-");
    const bool negative = seconds < 0;
    // Whole hundredths; a long double holds every whole number up to 2^64 exactly.
    const long double hundredths = std::nearbyintl(std::fabs(seconds) * 100.0L);
    // For example, 3725.456 s is 372546 hundredths, which gives 1 hour with 12546 left, then 2
    // minutes, 5 seconds and 46 hundredths: "1:02:05.46". Hours are not padded.
    const long double hours = std::floor(hundredths / 360000.0L);
    const long double rest = hundredths - hours * 360000.0L;
    const int minutes = static_cast<int>(rest / 6000.0L);
    const int secondsField = static_cast<int>((rest - minutes * 6000.0L) / 100.0L);
    const int centis = static_cast<int>(rest - minutes * 6000.0L - secondsField * 100.0L);
    char text[64];
    // A negative value that rounds to zero hundredths gets no minus sign.
    std::snprintf(text, sizeof text, "%s%.0Lf:%02d:%02d.%02d",
                  negative && hundredths > 0 ? "-" : "", hours, minutes, secondsField, centis);
    return QString::fromLatin1(text);
}

QString formatCutMinutes(double minutes)
{
    // A cut value is the double nearest a number of hundredths, so two decimals give it back.
    return german().toString(minutes, 'f', 2) + QStringLiteral(" Min.");
}

QString noAnswerText()
{
    return QString::fromUtf8("keine Antwort innerhalb der Zeitgrenze");
}

QString unknownReasonText()
{
    return QString::fromUtf8("die Länge ließ sich nicht bestimmen");
}

QString fileAnswerText(const FileAnswer& answer)
{
    switch (answer.outcome) {
    case FileAnswer::Outcome::Counted:
        return QString::fromUtf8(answer.estimated ? "Länge: etwa %1 (geschätzt), gezählt als %2"
                                                  : "Länge: %1, gezählt als %2")
            .arg(formatExactTime(answer.seconds), formatCutMinutes(answer.cutMinutes));
    case FileAnswer::Outcome::TimedOut:
    case FileAnswer::Outcome::NoLength:
        break;
    }
    // Both outcomes without a length share one text; noLengthReason picks either the timeout text
    // or the stored reason.
    return QString::fromUtf8("keine Länge: %1").arg(noLengthReason(answer));
}

QString noLengthReason(const FileAnswer& answer)
{
    // A timeout shows the fixed time-limit text, whatever reason was stored for it.
    return answer.outcome == FileAnswer::Outcome::TimedOut ? noAnswerText() : answer.reason;
}

QString exactSumText(long double seconds)
{
    return QString::fromUtf8("Genaue Summe: %1").arg(formatExactTime(seconds));
}

QString runSummaryText(const RunSummary& summary)
{
    const long double shown = static_cast<long double>(summary.totalMinutes) * 60.0L;
    // The shown total is the sum of cut minutes, so below is what the cutting lost; a negative
    // difference is reported as counted more.
    const long double below = summary.exactSeconds - shown;
    // Each counted file adds the track gap, so 20 files add 40 s.
    const long double withGaps =
        summary.exactSeconds + static_cast<long double>(summary.counted) * kTrackGapSeconds;

    QStringList lines;
    lines << filesText(summary.counted, "1 Datei gezählt", "%1 Dateien gezählt") +
                 QStringLiteral(", ") +
                 QString::fromUtf8("%1 nicht gezählt").arg(german().toString(summary.notCounted));
    lines << exactSumText(summary.exactSeconds);
    if (summary.estimated > 0)
        lines << QString::fromUtf8("Davon geschätzt: %1 mit %2")
                     .arg(filesText(summary.estimated, "1 Datei", "%1 Dateien"),
                          formatExactTime(summary.estimatedSeconds));
    lines << (below >= 0
                  ? QString::fromUtf8("Das Abschneiden auf Hundertstelminuten zählt %1 weniger")
                        .arg(formatExactTime(below))
                  : QString::fromUtf8("Das Abschneiden auf Hundertstelminuten zählt %1 mehr")
                        .arg(formatExactTime(-below)));
    // The lines are the counts, the exact sum, the estimated share when there is any, the cut
    // difference, both CD fits, then both fits again with gaps.
    for (int minutes : kCdMinutes)
        lines << cdLine(minutes, summary.exactSeconds);
    lines << QString::fromUtf8("Mit %1 s Pause vor jedem Titel, wie Brennprogramme sie "
                               "voreinstellen:")
                 .arg(kTrackGapSeconds);
    for (int minutes : kCdMinutes)
        lines << cdLine(minutes, withGaps);
    return lines.join(QLatin1Char('\n'));
}

} // namespace klw
