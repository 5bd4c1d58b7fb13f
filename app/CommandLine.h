#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace klw {

// What --count asks for: the folders, and how their totals are written.
struct CountRequest
{
    // The file list's mask: all three types, or the one --type names, as the filter box has it.
    QString mask = QStringLiteral("*.mid;*.wav;*.mp3");
    bool list = false;      // --list: each file before the total
    bool recursive = false; // --recursive: each subfolder too
    bool tsv = false;       // --tsv: tab-separated values
    bool exact = false;     // --exact: the exact sum as well
    // The FOLDER arguments as given (file names' bytes), in their order; none for the current
    // folder.
    QList<QByteArray> folders;
};

// What the command line asks for. It is read before Qt connects to the display, so that
// --help, --version, --count and a wrong option need none.
struct CommandLine
{
    enum class Action
    {
        Window,  // the window, started in the folder given or in the current one
        Count,   // the totals on standard output, without a window
        Help,    // the usage on standard output, exit code 0
        Version, // the version on standard output, exit code 0
        Refused, // why, and the usage, on standard error, exit code 2
    };

    Action action = Action::Window;
    // The FOLDER argument as given (a file name's bytes), empty when there is none.
    QByteArray folder;
    // For Action::Count.
    CountRequest count;
    // Qt's own options with their values, handed on to Qt as they were given.
    QList<QByteArray> qtOptions;
    // Why the line was refused, in German.
    QString error;
};

// Reads the arguments after the program's name: --help, --version, Qt's -platform NAME and
// -display NAME (also with "--", as Qt takes them), and at most one FOLDER; or --count with
// its options --type TYPE (also --type=TYPE), --list, --recursive, --tsv and --exact, and any
// number of FOLDERs. Options may stand before or after the folders, the first of --help and
// --version decides, and the last --type counts; "--" ends the options, so that a folder whose
// name begins with "-" can be given. Qt's options have no effect on the count.
CommandLine parseCommandLine(const QList<QByteArray>& arguments);

// The short German usage text, ending in a line break.
QString usageText();

} // namespace klw
