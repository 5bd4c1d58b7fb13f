/*
 * Turns counted folders into the bytes klangwaage --count writes: begin() once, folder() for each
 * folder in order, then end() once. folder() keeps the folder count and the running sums that
 * end() reports, so the order matters. Names pass through plainName or tsvField, and figures
 * through locale-free decimals.
 */
#include "CountOutput.h"

#include "PlayTime.h"

#include <charconv>

namespace klw::cli {

namespace {

const char kHex[] = "0123456789abcdef";

// Escapes the control characters, and with withBackslash the backslash.
QByteArray escaped(const QByteArray& name, bool withBackslash)
{
    QByteArray out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\' && withBackslash)
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7F)
            out += QByteArray("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
        else
            out += c;
    }
    return out;
}

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

template <typename... Format> QByteArray decimal(double value, Format... format)
{
    // The longest double in fixed notation has 309 digits before the point.
    char text[400];
    // Without a precision, fixed to_chars writes the shortest digits that read back to the value
    // (3.3 gives "3.3"); with 2 it rounds to two decimals.
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, format...);
    return QByteArray(text, result.ptr - text);
}

} // namespace

QByteArray plainName(const QByteArray& name)
{
    return escaped(name, false);
}

QByteArray tsvField(const QByteArray& name)
{
    return escaped(name, true);
}

QByteArray decimalSeconds(double seconds)
{
    return decimal(seconds);
}

QByteArray decimalMinutes(double minutes)
{
    return decimal(minutes, 2);
}

CountOutput::CountOutput(bool list, bool tsv, bool exact, bool severalFolders)
    : m_list(list), m_tsv(tsv), m_exact(exact), m_several(severalFolders)
{
}

QByteArray CountOutput::begin() const
{
    if (!m_tsv)
        return {};
    return "art\tordner\tdatei\tsekunden\tminuten\tspielzeit\thinweis\n";
}

QByteArray CountOutput::folder(const CountedFolder& counted)
{
    QByteArray out;
    // Only the plain form heads each folder, and only when there are several, with a blank line
    // before every heading but the first; the TSV form carries the folder in each row instead.
    if (m_several && !m_tsv)
        out += (m_folders > 0 ? "\n" : "") + plainName(counted.folder) + ":\n";
    for (qsizetype i = 0; m_list && i < counted.names.size(); ++i) {
        const std::optional<FileAnswer>& answer = counted.answers.value(i);
        // An entry the run did not finish has no answer and is left out.
        if (!answer)
            continue;
        const bool hasLength = answer->outcome == FileAnswer::Outcome::Counted;
        if (!m_tsv) {
            out += plainName(counted.names[i]) + "  " + utf8(fileAnswerText(*answer)) + '\n';
        } else if (hasLength) {
            out += "datei\t" + tsvField(counted.folder) + '\t' + tsvField(counted.names[i]) + '\t' +
                   decimalSeconds(answer->seconds) + '\t' + decimalMinutes(answer->cutMinutes) +
                   '\t' + utf8(formatExactTime(answer->seconds)) + '\t' +
                   (answer->estimated ? utf8(QString::fromUtf8("geschätzt")) : QByteArray()) + '\n';
        } else {
            // A file without a length leaves the seconds, minutes and time columns empty and puts
            // its reason, or the time-limit text for a timeout, in the note column.
            out += "datei\t" + tsvField(counted.folder) + '\t' + tsvField(counted.names[i]) +
                   "\t\t\t\t" + utf8(noLengthReason(*answer)) + '\n';
        }
    }
    out += total("ordner", counted.folder, counted.summary);
    ++m_folders;
    // Added with addToSum, as the count adds its files, so the grand total is formed the same way
    // as each folder's.
    m_minutes = addToSum(m_minutes, counted.summary.totalMinutes);
    m_exactSeconds += counted.summary.exactSeconds;
    return out;
}

QByteArray CountOutput::end() const
{
    if (!m_several)
        return {};
    RunSummary all;
    all.totalMinutes = m_minutes;
    all.exactSeconds = m_exactSeconds;
    QByteArray out;
    if (!m_tsv)
        out += (m_folders > 0 ? "\n" : "") +
               utf8(QStringLiteral("Insgesamt (%1 Ordner):\n").arg(m_folders));
    return out + total("gesamt", {}, all);
}

QByteArray CountOutput::total(const QByteArray& kind, const QByteArray& folder,
                              const RunSummary& summary) const
{
    // TSV totals leave the file column and the note empty; the seconds column is the uncut sum
    // narrowed to double.
    if (m_tsv)
        return kind + '\t' + tsvField(folder) + "\t\t" +
               decimalSeconds(double(summary.exactSeconds)) + '\t' +
               decimalMinutes(summary.totalMinutes) + '\t' +
               utf8(FormatPlayTime(summary.totalMinutes)) + "\t\n";
    QByteArray out = utf8(totalText(summary.totalMinutes)) + '\n';
    if (m_exact)
        out += ' ' + utf8(exactSumText(summary.exactSeconds)) + '\n';
    return out;
}

} // namespace klw::cli
