#include "CommandLine.h"

namespace klw {

namespace {

// The options Qt reads for every program that the manual has always named; each takes a value.
bool isQtOption(const QByteArray& argument)
{
    const QByteArray name = argument.startsWith("--") ? argument.mid(1) : argument;
    return name == "-platform" || name == "-display";
}

CommandLine only(CommandLine::Action action, const QString& error = {})
{
    CommandLine line;
    line.action = action;
    line.error = error;
    return line;
}

CommandLine refused(const QString& why)
{
    return only(CommandLine::Action::Refused, why);
}

} // namespace

CommandLine parseCommandLine(const QList<QByteArray>& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        const QString shown = QString::fromLocal8Bit(argument);
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--help") {
            return only(CommandLine::Action::Help);
        } else if (!optionsEnded && argument == "--version") {
            return only(CommandLine::Action::Version);
        } else if (!optionsEnded && isQtOption(argument)) {
            if (i + 1 == arguments.size())
                return refused(
                    QStringLiteral("Option \u201E%1\u201C verlangt einen Wert").arg(shown));
            line.qtOptions << argument << arguments[++i];
        } else if (!optionsEnded && argument.startsWith('-') && argument != "-") {
            return refused(QStringLiteral("unbekannte Option \u201E%1\u201C").arg(shown));
        } else if (line.folder.isNull()) {
            // An empty argument is a folder too, one that cannot be entered.
            line.folder = argument.isNull() ? QByteArray("") : argument;
        } else {
            return refused(QStringLiteral("überflüssiges Argument \u201E%1\u201C").arg(shown));
        }
    }
    return line;
}

QString usageText()
{
    return QStringLiteral(
        "Aufruf: klangwaage [OPTION]... [ORDNER]\n"
        "Addiert in einem Fenster die Spielzeit der MIDI-, WAVE- und MP3-Dateien eines\n"
        "Ordners. Das Fenster beginnt im ORDNER, ohne ihn im aktuellen Ordner; eine\n"
        "Datei steht für ihren Ordner.\n"
        "\n"
        "  --help            diese Hilfe zeigen und beenden\n"
        "  --version         die Version zeigen und beenden\n"
        "  -platform NAME    das Plattform-Plugin von Qt, etwa xcb oder wayland\n"
        "  -display ANZEIGE  die X-Anzeige, etwa :0\n");
}

} // namespace klw
