#include "CommandLine.h"

#include <QTest>

using klw::CommandLine;
using Action = CommandLine::Action;

Q_DECLARE_METATYPE(Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parsed_data();
    void parsed();
};

void TestCommandLine::parsed_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QList<QByteArray>>("qtOptions");
    QTest::addColumn<QString>("error");

    using Args = QList<QByteArray>;
    auto row = [](const char* name, const Args& arguments, Action action,
                  const QByteArray& folder = {}, const Args& qtOptions = {},
                  const QString& error = {}) {
        QTest::newRow(name) << arguments << action << folder << qtOptions << error;
    };
    row("nothing: the current folder", {}, Action::Window);
    row("a folder", {"Musik"}, Action::Window, "Musik");
    row("a folder's bytes as they are", {"M\xfcsik/\xc3\xa4"}, Action::Window, "M\xfcsik/\xc3\xa4");
    row("an empty argument is a folder that cannot be entered", {""}, Action::Window, "");
    row("--help", {"--help"}, Action::Help);
    row("--version", {"--version"}, Action::Version);
    row("--help after the folder", {"Musik", "--help"}, Action::Help);
    row("the first of --help and --version decides", {"--version", "--help"}, Action::Version);
    row("--help before a wrong option", {"--help", "--bunt"}, Action::Help);
    row("a wrong option before --help", {"--bunt", "--help"}, Action::Refused, {}, {},
        QStringLiteral("unbekannte Option „--bunt“"));
    row("a short option of ours does not exist", {"-h"}, Action::Refused, {}, {},
        QStringLiteral("unbekannte Option „-h“"));
    row("--help with a value is another option", {"--help=alles"}, Action::Refused, {}, {},
        QStringLiteral("unbekannte Option „--help=alles“"));
    row("Qt's -platform goes to Qt", {"-platform", "wayland", "Musik"}, Action::Window, "Musik",
        {"-platform", "wayland"});
    row("Qt's options also with two dashes", {"--display", ":1", "--platform", "xcb"},
        Action::Window, {}, {"--display", ":1", "--platform", "xcb"});
    row("a Qt option's value may begin with a dash", {"-display", "-x"}, Action::Window, {},
        {"-display", "-x"});
    row("a Qt option without its value", {"Musik", "-platform"}, Action::Refused, {}, {},
        QStringLiteral("Option „-platform“ verlangt einen Wert"));
    row("other options of Qt are refused", {"-style", "Fusion"}, Action::Refused, {}, {},
        QStringLiteral("unbekannte Option „-style“"));
    row("after -- a folder may begin with a dash", {"--", "-Musik"}, Action::Window, "-Musik");
    row("after -- --help is a folder", {"--", "--help"}, Action::Window, "--help");
    row("a lone dash is a folder", {"-"}, Action::Window, "-");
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

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
