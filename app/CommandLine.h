#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace klw {

// What the command line asks for. It is read before Qt connects to the display, so that
// --help, --version and a wrong option need none.
struct CommandLine
{
    enum class Action
    {
        Window,  // the window, started in the folder given or in the current one
        Help,    // the usage on standard output, exit code 0
        Version, // the version on standard output, exit code 0
        Refused, // why, and the usage, on standard error, exit code 2
    };

    Action action = Action::Window;
    // The FOLDER argument as given (a file name's bytes), empty when there is none.
    QByteArray folder;
    // Qt's own options with their values, handed on to Qt as they were given.
    QList<QByteArray> qtOptions;
    // Why the line was refused, in German.
    QString error;
};

// Reads the arguments after the program's name: --help, --version, Qt's -platform NAME and
// -display NAME (also with "--", as Qt takes them), and at most one FOLDER. Options may stand
// before or after the folder, and the first of --help and --version decides; "--" ends the
// options, so that a folder whose name begins with "-" can be given.
CommandLine parseCommandLine(const QList<QByteArray>& arguments);

// The short German usage text, ending in a line break.
QString usageText();

} // namespace klw
