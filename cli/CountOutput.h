#pragma once

#include "RunReport.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace klw::cli {

// A name as the plain output shows it: its bytes, whatever their encoding, except the control
// characters, which would break the line or steer the terminal: a line feed as \n, a carriage
// return as \r, a tab as \t, any other as \xHH. A backslash stays as it is, so "AC\DC" reads
// as it is named; --tsv is the form to read back.
QByteArray plainName(const QByteArray& name);

// A name as a field of --tsv: its bytes, with a backslash as \\, a tab as \t, a line feed as \n,
// a carriage return as \r and any other control character as \xHH, so that every row is one
// line of fields and every name can be read back.
QByteArray tsvField(const QByteArray& name);

// Seconds as a plain number with a decimal point and as few digits as give the value back
// ("200", "3.3", "187.43673469387756"); minutes with two decimals ("3.33"). Never in the
// locale's form and never with an exponent.
QByteArray decimalSeconds(double seconds);
QByteArray decimalMinutes(double minutes);

// One counted folder, as the count run left it.
struct CountedFolder
{
    QByteArray folder;                        // as given, a subfolder's path joined to it with "/"
    QList<QByteArray> names;                  // the listed files, in the listing's order
    QList<std::optional<FileAnswer>> answers; // what each gave, by index
    RunSummary summary;
};

// What klangwaage --count writes on standard output, block by block; see the manual's
// "COUNTING WITHOUT A WINDOW" for the forms. Several folders (more than one FOLDER, or
// --recursive) each get a heading, and the totals end with one over them all.
class CountOutput
{
public:
    CountOutput(bool list, bool tsv, bool exact, bool severalFolders);

    // Before the first folder: the header row of --tsv, else nothing.
    QByteArray begin() const;
    // The folder's block: its files with --list, then its total.
    QByteArray folder(const CountedFolder& counted);
    // After the last folder: the total over all folders when there are several.
    QByteArray end() const;

private:
    QByteArray total(const QByteArray& kind, const QByteArray& folder,
                     const RunSummary& summary) const;

    bool m_list;
    bool m_tsv;
    bool m_exact;
    bool m_several;
    int m_folders = 0;
    double m_minutes = 0;           // the sum of the folders' totals, as the count adds
    long double m_exactSeconds = 0; // and of their uncut lengths
};

} // namespace klw::cli
