#include "Launch.h"

#include "CountCommand.h"

#include <cstdlib>

namespace klw {

void printText(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int runProgram(int argc, char** argv, WindowStart window)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const CommandLine line = parseCommandLine(arguments);
    switch (line.action) {
    case CommandLine::Action::Help:
        printText(stdout, usageText());
        return 0;
    case CommandLine::Action::Version:
        printText(stdout, QStringLiteral("Klangwaage %1\n").arg(QLatin1String(KLW_VERSION)));
        return 0;
    case CommandLine::Action::Count: {
        // Everything the count writes has been written, so the program ends here, without the
        // destructors of static objects and the libraries' finalisers: nothing left to do for
        // them, and where no child process could be made the count's threads may still be using
        // them, back late from a volume that stopped answering.
        const int code = runCountCommand(line.count);
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    case CommandLine::Action::Refused:
        printText(stderr, QStringLiteral("klangwaage: %1\n").arg(line.error) + usageText());
        return 2;
    case CommandLine::Action::Window:
        break;
    }
    return window(line, argc, argv);
}

} // namespace klw
