/*
 * Turns the program's arguments into a CommandLine in two passes. asksForCount first scans the
 * options for --count, stopping at "--" and skipping each Qt option's value, so that folders and
 * count options are judged the same wherever --count stands. parseCommandLine then walks every
 * argument once and returns at the first --help, --version or refusal. Count options go through
 * countSwitch and takeCountOption into the CountRequest, and Qt options are kept with their
 * values.
 */
#include "CommandLine.h"

namespace klw {

namespace {

// The options Qt reads for every program that the manual has always named; each takes a value.
bool isQtOption(const QByteArray& argument)
{
    // Dropping one dash turns "--platform" into "-platform", so both spellings compare equal to
    // the single-dash names.
    const QByteArray name = argument.startsWith("--") ? argument.mid(1) : argument;
    return name == "-platform" || name == "-display";
}

// --count anywhere among the options decides how the rest of the line is read.
bool asksForCount(const QList<QByteArray>& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--")
            return false;
        if (arguments[i] == "--count")
            return true;
        // Skipping the value keeps "-platform --count" from being read as a request to count.
        if (isQtOption(arguments[i]))
            ++i; // its value
    }
    return false;
}

// The count's options without a value, by the flag they set; null for any other argument.
bool* countSwitch(CountRequest& request, const QByteArray& argument)
{
    if (argument == "--list")
        return &request.list;
    if (argument == "--recursive")
        return &request.recursive;
    if (argument == "--tsv")
        return &request.tsv;
    if (argument == "--exact")
        return &request.exact;
    return nullptr;
}

bool isCountOption(const QByteArray& argument)
{
    // countSwitch needs a request to point into; this one is thrown away, and only whether a
    // pointer came back matters.
    CountRequest unused;
    return countSwitch(unused, argument) || argument == "--type" || argument.startsWith("--type=");
}

// Takes the count's option at arguments[i] into the request, with the value of --type, which
// moves i past it. Returns why it was refused, or nothing.
QString takeCountOption(const QList<QByteArray>& arguments, qsizetype& i, CountRequest& request)
{
    const QByteArray& argument = arguments[i];
    if (bool* flag = countSwitch(request, argument)) {
        *flag = true;
        return {};
    }
    QByteArray type;
    if (argument != "--type")
        type = argument.mid(qsizetype(sizeof "--type=") - 1);
    else if (i + 1 < arguments.size())
        type = arguments[++i];
    else
        return QStringLiteral("Option \u201E--type\u201C verlangt einen Wert");
    if (type != "mid" && type != "wav" && type != "mp3")
        return QStringLiteral("unbekannter Dateityp \u201E%1\u201C (mid, wav oder mp3)")
            .arg(QString::fromLocal8Bit(type));
    // A later --type overwrites the mask, so the last one decides.
    request.mask = QStringLiteral("*.") + QString::fromLatin1(type);
    return {};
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
    // Known before the loop, so that folders standing before --count go into count.folders rather
    // than being refused as a second folder.
    const bool counting = asksForCount(arguments);
    if (counting)
        line.action = CommandLine::Action::Count;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        const QString shown = QString::fromLocal8Bit(argument);
        // After "--", every argument is a folder, even "--help".
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--help") {
            return only(CommandLine::Action::Help);
        } else if (!optionsEnded && argument == "--version") {
            return only(CommandLine::Action::Version);
        } else if (!optionsEnded && argument == "--count") {
            // Taken into account above.
        } else if (!optionsEnded && isQtOption(argument)) {
            // The value is taken verbatim, so "-display --help" keeps "--help" as the display
            // name.
            if (i + 1 == arguments.size())
                return refused(
                    QStringLiteral("Option \u201E%1\u201C verlangt einen Wert").arg(shown));
            line.qtOptions << argument << arguments[++i];
        } else if (!optionsEnded && isCountOption(argument)) {
            // Count options are refused rather than ignored when --count is absent.
            if (!counting)
                return refused(
                    QStringLiteral("Option \u201E%1\u201C gilt nur mit --count").arg(shown));
            const QString why = takeCountOption(arguments, i, line.count);
            if (!why.isEmpty())
                return refused(why);
        } else if (!optionsEnded && argument.startsWith('-') && argument != "-") {
            return refused(QStringLiteral("unbekannte Option \u201E%1\u201C").arg(shown));
        } else if (counting) {
            // A null argument becomes a non-null empty one, so that it stays distinct from "no
            // folder".
            line.count.folders << (argument.isNull() ? QByteArray("") : argument);
        } else if (line.folder.isNull()) {
            // An empty argument is a folder too, one that cannot be entered.
            line.folder = argument.isNull() ? QByteArray("") : argument;
        } else {
            return refused(QStringLiteral("überflüssiges Argument \u201E%1\u201C").arg(shown));
        }
    }
    // With neither --count nor an early return, the action stays Window, and the folder stays null
    // when none was given.
    return line;
}

QString usageText()
{
    return QStringLiteral(
        "Aufruf: klangwaage [OPTION]... [ORDNER]\n"
        "  oder: klangwaage --count [OPTION]... [ORDNER]...\n"
        "Addiert in einem Fenster die Spielzeit der MIDI-, WAVE- und MP3-Dateien eines\n"
        "Ordners. Das Fenster beginnt im ORDNER, ohne ihn im aktuellen Ordner; eine\n"
        "Datei steht für ihren Ordner. Mit --count zählt Klangwaage ohne Fenster jeden\n"
        "ORDNER, ohne ihn den aktuellen, und schreibt die Gesamtspielzeit.\n"
        "\n"
        "  --help            diese Hilfe zeigen und beenden\n"
        "  --version         die Version zeigen und beenden\n"
        "  -platform NAME    das Plattform-Plugin von Qt, etwa xcb oder wayland\n"
        "  -display ANZEIGE  die X-Anzeige, etwa :0\n"
        "\n"
        "Mit --count:\n"
        "  --type TYP        nur einen Dateityp zählen: mid, wav oder mp3\n"
        "  --list            vor der Summe jede Datei, mit ihrer Länge oder dem Grund,\n"
        "                    warum sie keine hat\n"
        "  --recursive       auch jeden Unterordner, mit einer Summe je Ordner und\n"
        "                    einer für alle\n"
        "  --tsv             tabulatorgetrennt mit Kopfzeile, Zahlen mit Dezimalpunkt\n"
        "  --exact           auch die genaue Summe der ungekürzten Längen\n");
}

} // namespace klw
