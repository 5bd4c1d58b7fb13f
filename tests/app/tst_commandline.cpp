/*
 * Data-driven Qt tests pass argument lists to klw::parseCommandLine and compare the CommandLine it
 * returns, field by field. parsed covers the window's reading of the line: one folder, --help and
 * --version, a few of Qt's options passed on with their values, and refusals with their German
 * error text. countParsed covers --count, which reads the same line into a CountRequest of
 * folders, switches and a file mask. Each _data method adds its rows through a local lambda whose
 * trailing defaults leave the fields that a row does not name empty or null.
 */
#include "CommandLine.h"

#include <QTest>

using klw::CommandLine;
using Action = CommandLine::Action;

// Lets Action serve as a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parsed_data();
    void parsed();
    void countParsed_data();
    void countParsed();
};

void TestCommandLine::parsed_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QList<QByteArray>>("qtOptions");
    QTest::addColumn<QString>("error");

    using Args = QList<QByteArray>;
    // The defaults matter: folder = {} is a null QByteArray, while a row that passes "" gets an
    // empty but non-null one, and parsed tells the two apart.
    auto row = [](const char* name, const Args& arguments, Action action,
                  const QByteArray& folder = {}, const Args& qtOptions = {},
                  const QString& error = {}) {
        QTest::newRow(name) << arguments << action << folder << qtOptions << error;
    };
    row("nothing: the current folder", {}, Action::Window);
    row("a folder", {"Musik"}, Action::Window, "Musik");
    // The folder must come back byte for byte, with no conversion of its encoding.
    row("a folder's bytes as they are", {"M\xfcsik/\xc3\xa4"}, Action::Window, "M\xfcsik/\xc3\xa4");
    row("an empty argument is a folder that cannot be entered", {""}, Action::Window, "");
    row("--help", {"--help"}, Action::Help);
    row("--version", {"--version"}, Action::Version);
    row("--help after the folder", {"Musik", "--help"}, Action::Help);
    // The earlier of two deciding options wins: --help before --bunt gives Help, but --bunt before
    // --help gives Refused.
    row("the first of --help and --version decides", {"--version", "--help"}, Action::Version);
    row("--help before a wrong option", {"--help", "--bunt"}, Action::Help);
    row("a wrong option before --help", {"--bunt", "--help"}, Action::Refused, {}, {},
        QStringLiteral("unbekannte Option „--bunt“"));
    row("a short option of ours does not exist", {"-h"}, Action::Refused, {}, {},
        QStringLiteral("unbekannte Option „-h“"));
    row("--help with a value is another option", {"--help=alles"}, Action::Refused, {}, {},
        QStringLiteral("unbekannte Option „--help=alles“"));
    // -platform and -display, with one dash or two, go into qtOptions with the argument after
    // them, even when that argument begins with a dash. Their values are never taken as the
    // folder.
    row("Qt's -platform goes to Qt", {"-platform", "wayland", "Musik"}, Action::Window, "Musik",
        {"-platform", "wayland"});
    row("Qt's options also with two dashes", {"--display", ":1", "--platform", "xcb"},
        Action::Window, {}, {"--display", ":1", "--platform", "xcb"});
    row("a Qt option's value may begin with a dash", {"-display", "-x"}, Action::Window, {},
        {"-display", "-x"});
    row("a Qt option without its value", {"Musik", "-platform"}, Action::Refused, {}, {},
        QStringLiteral("Option „-platform“ verlangt einen Wert"));
    // Only those two Qt options are accepted; -style is refused as unknown.
    row("other options of Qt are refused", {"-style", "Fusion"}, Action::Refused, {}, {},
        QStringLiteral("unbekannte Option „-style“"));
    // A "--" ends option reading, so what follows it is a folder. A lone "-" is a folder even
    // without "--".
    row("after -- a folder may begin with a dash", {"--", "-Musik"}, Action::Window, "-Musik");
    row("after -- --help is a folder", {"--", "--help"}, Action::Window, "--help");
    row("a lone dash is a folder", {"-"}, Action::Window, "-");
    // The window takes one folder, so the second argument is refused and named in the error.
    row("two folders", {"Musik", "Hörspiele"}, Action::Refused, {}, {},
        QStringLiteral("überflüssiges Argument „Hörspiele“"));
}

void TestCommandLine::parsed()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(Action, action);
    QFETCH(QByteArray, folder);
    QFETCH(QList<QByteArray>, qtOptions);
    QFETCH(QString, error);

    const CommandLine line = klw::parseCommandLine(arguments);
    QCOMPARE(line.action, action);
    QCOMPARE(line.folder, folder);
    // "No folder" and "an empty folder" differ.
    QCOMPARE(line.folder.isNull(), folder.isNull());
    QCOMPARE(line.qtOptions, qtOptions);
    QCOMPARE(line.error, error);
}

// --count reads the same line differently: any number of folders, and its own options, which
// the window refuses.
void TestCommandLine::countParsed_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("mask");
    // "l", "r", "t", "e" for --list, --recursive, --tsv and --exact.
    QTest::addColumn<QString>("switches");
    QTest::addColumn<QList<QByteArray>>("folders");
    QTest::addColumn<QString>("error");

    using Args = QList<QByteArray>;
    // The mask expected when no --type is given: all three types, joined by semicolons.
    const QString all = QStringLiteral("*.mid;*.wav;*.mp3");
    auto row = [](const char* name, const Args& arguments, Action action, const QString& mask,
                  const char* switches = "", const Args& folders = {}, const QString& error = {}) {
        QTest::newRow(name) << arguments << action << mask << QString::fromLatin1(switches)
                            << folders << error;
    };
    // A refused row still expects the default mask, no switches and no folders, so a refusal must
    // leave the count request at its defaults.
    auto refusedRow = [&](const char* name, const Args& arguments, const QString& error) {
        row(name, arguments, Action::Refused, all, "", {}, error);
    };
    row("--count alone: the current folder, all three types", {"--count"}, Action::Count, all);
    // Folders keep their order, the empty one included, and an argument before --count still
    // counts as a folder.
    row("several folders, in their order, also before --count",
        {"Musik", "--count", "H\xf6rspiele", ""}, Action::Count, all, "",
        {"Musik", "H\xf6rspiele", ""});
    row("every switch", {"--count", "--list", "--recursive", "--tsv", "--exact"}, Action::Count,
        all, "lrte");
    row("--type with its value apart", {"--count", "--type", "mid"}, Action::Count, "*.mid");
    row("--type=", {"--type=wav", "--count"}, Action::Count, "*.wav");
    // Each --type replaces the one before it, whether its value is given apart or after "=".
    row("the last --type counts", {"--count", "--type", "wav", "--type=mp3"}, Action::Count,
        "*.mp3");
    // ":1" is taken as -display's value, so only "Musik" is a folder.
    row("a Qt option's value is no folder", {"--count", "-display", ":1", "Musik"}, Action::Count,
        all, "", {"Musik"});
    row("after -- everything is a folder", {"--count", "--", "--list", "-x"}, Action::Count, all,
        "", {"--list", "-x"});
    row("--help decides over --count", {"--count", "--help"}, Action::Help, all);
    row("--count after -- is a folder of the window", {"--", "--count"}, Action::Window, all);
    refusedRow("--list without --count", {"--list", "Musik"},
               QStringLiteral("Option „--list“ gilt nur mit --count"));
    refusedRow("--type without --count", {"--type=mid"},
               QStringLiteral("Option „--type=mid“ gilt nur mit --count"));
    // Here --count is eaten as -display's value, so no count is asked for and --tsv is refused.
    refusedRow("--count as a Qt option's value is not the count", {"-display", "--count", "--tsv"},
               QStringLiteral("Option „--tsv“ gilt nur mit --count"));
    refusedRow("--type without its value", {"--count", "--type"},
               QStringLiteral("Option „--type“ verlangt einen Wert"));
    refusedRow("a type the filter box does not offer", {"--count", "--type", "flac"},
               QStringLiteral("unbekannter Dateityp „flac“ (mid, wav oder mp3)"));
    // Type names must match exactly, in lower case; "MID" is refused.
    refusedRow("types are named in lower case", {"--count", "--type=MID"},
               QStringLiteral("unbekannter Dateityp „MID“ (mid, wav oder mp3)"));
    refusedRow("an unknown option", {"--count", "--all"},
               QStringLiteral("unbekannte Option „--all“"));
}

void TestCommandLine::countParsed()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(Action, action);
    QFETCH(QString, mask);
    QFETCH(QString, switches);
    QFETCH(QList<QByteArray>, folders);
    QFETCH(QString, error);

    const CommandLine line = klw::parseCommandLine(arguments);
    QCOMPARE(line.action, action);
    QCOMPARE(line.error, error);
    const klw::CountRequest& count = line.count;
    QCOMPARE(count.mask, mask);
    // Turns the four flags into a string in the fixed order l, r, t, e. For example, list and
    // exact set give "le", which can then be compared with the switches column.
    QString set;
    for (const auto& [flag, letter] : {std::pair{count.list, 'l'}, std::pair{count.recursive, 'r'},
                                       std::pair{count.tsv, 't'}, std::pair{count.exact, 'e'}}) {
        if (flag)
            set += QLatin1Char(letter);
    }
    QCOMPARE(set, switches);
    QCOMPARE(count.folders, folders);
    // An empty argument is a folder, one that cannot be entered.
    for (const QByteArray& folder : count.folders)
        QVERIFY(!folder.isNull());
}

// Runs the tests under a QCoreApplication, since parsing needs no GUI.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
