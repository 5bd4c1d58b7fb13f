/*
 * Table-driven checks of the choice of Qt platform plugin, taking each DisplayEnvironment row
 * through three calls. platformsTried gives the plugins Qt would try. preferredPlatform gives the
 * list the program asks for itself, empty when it asks nothing. startFailureText gives the German
 * message shown when none of them starts, given the installed plugin names. A further test reads
 * the real plugin set of the machine the tests run on.
 */
#include "PlatformChoice.h"

#include <QTest>

using klw::DisplayEnvironment;

// Registering the type lets DisplayEnvironment serve as a test-data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(DisplayEnvironment)

// Which of Qt's platform plugins the program asks for, and what it says when none works.
class TestPlatformChoice : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void installedPluginsRead();
};

void TestPlatformChoice::choice_data()
{
    QTest::addColumn<DisplayEnvironment>("environment");
    QTest::addColumn<QList<QByteArray>>("installed");
    QTest::addColumn<QList<QByteArray>>("triedByQt");
    QTest::addColumn<QByteArray>("preferred");
    QTest::addColumn<QString>("failure"); // with the preferred plugins, as the program asks

    using Names = QList<QByteArray>;
    // Every row but five takes this installed set, which holds both display plugins plus
    // offscreen, so the message can only be about the display.
    const Names both{"xcb", "wayland", "offscreen"};
    auto row = [](const char* name, const DisplayEnvironment& environment, const Names& installed,
                  const Names& tried, const QByteArray& preferred, const QString& failure) {
        QTest::newRow(name) << environment << installed << tried << preferred << failure;
    };
    // DISPLAY and WAYLAND_DISPLAY are given in every row; QT_QPA_PLATFORM and the -platform option
    // default to empty, meaning not set.
    auto env = [](QByteArray display, QByteArray wayland, QByteArray qpa = {},
                  QByteArray option = {}) {
        DisplayEnvironment environment;
        environment.display = display;
        environment.waylandDisplay = wayland;
        environment.qpaPlatform = qpa;
        environment.platformOption = option;
        return environment;
    };

    row("X11 session", env(":0", {}), both, {"xcb"}, {},
        QStringLiteral("Klangwaage kann die Anzeige „:0“ nicht öffnen."));
    // With both displays set, Qt would try wayland first, so the program asks for xcb;wayland. The
    // message then names ":0", the display of the first plugin asked for.
    row("Wayland session with XWayland: X11 first", env(":0", "wayland-0"), both,
        {"wayland", "xcb"}, "xcb;wayland",
        QStringLiteral("Klangwaage kann die Anzeige „:0“ nicht öffnen."));
    row("Wayland only", env({}, "wayland-0"), both, {"wayland", "xcb"}, {},
        QStringLiteral("Klangwaage kann die Anzeige „wayland-0“ nicht öffnen."));
    // The same environment as the row above, but without the wayland plugin installed: the message
    // names the missing plugin and its package instead of the display.
    row("Wayland only, without Qt's Wayland plugin", env({}, "wayland-0"), {"xcb"},
        {"wayland", "xcb"}, {},
        QStringLiteral("Klangwaage kann nicht starten: Das Qt-Plattform-Plugin „wayland“ fehlt "
                       "(Paket qt6-wayland)."));
    // The session says wayland but WAYLAND_DISPLAY is empty; Qt still tries wayland and then xcb,
    // and the message names the unset variable.
    DisplayEnvironment session = env({}, {});
    session.sessionType = "wayland";
    row("a Wayland session without its display", session, both, {"wayland", "xcb"}, {},
        QStringLiteral("Klangwaage kann keine Anzeige öffnen: WAYLAND_DISPLAY ist nicht gesetzt."));
    row("no display at all", env({}, {}), both, {"xcb"}, {},
        QStringLiteral("Klangwaage kann keine Anzeige öffnen: DISPLAY ist nicht gesetzt."));
    // The environment is the same as the row above; only the empty installed set turns the message
    // from the unset DISPLAY into the missing xcb plugin.
    row("no display and no X11 plugin", env({}, {}), {}, {"xcb"}, {},
        QStringLiteral("Klangwaage kann nicht starten: Das Qt-Plattform-Plugin „xcb“ fehlt (Paket "
                       "qt6-qpa-plugins)."));
    // Setting QT_QPA_PLATFORM cuts the tried list down to that one plugin, even though
    // WAYLAND_DISPLAY is set.
    row("QT_QPA_PLATFORM chosen, its plugin missing", env({}, "wayland-0", "wayland"), {"xcb"},
        {"wayland"}, {},
        QStringLiteral("Klangwaage kann nicht starten: Das Qt-Plattform-Plugin „wayland“ fehlt "
                       "(Paket qt6-wayland)."));
    row("QT_QPA_PLATFORM stands over both displays", env(":0", "wayland-0", "wayland"), both,
        {"wayland"}, {}, QStringLiteral("Klangwaage kann die Anzeige „wayland-0“ nicht öffnen."));
    row("-platform stands over QT_QPA_PLATFORM", env(":0", "wayland-0", "xcb", "wayland"), both,
        {"wayland"}, {}, QStringLiteral("Klangwaage kann die Anzeige „wayland-0“ nicht öffnen."));
    // A ';' separates the plugins in the list, and what follows ':' is a plugin's arguments, so
    // only the names remain in the tried list.
    row("a list with a plugin's arguments", env(":0", {}, "wayland-egl:x=1;xcb"), both,
        {"wayland-egl", "xcb"}, {},
        QStringLiteral("Klangwaage kann die Anzeige „:0“ nicht öffnen."));
    // offscreen is installed and needs no display, so the message is that it could not be set up,
    // not that it is missing.
    row("a plugin that needs no display", env({}, {}, "offscreen"), both, {"offscreen"}, {},
        QStringLiteral("Klangwaage kann nicht starten: Das Qt-Plattform-Plugin „offscreen“ lässt "
                       "sich nicht einrichten."));
    // A name outside the installed set gets no package hint, unlike wayland and xcb above.
    row("an unknown plugin", env(":0", {}, "bunt"), both, {"bunt"}, {},
        QStringLiteral("Klangwaage kann nicht starten: Das Qt-Plattform-Plugin „bunt“ fehlt."));
    DisplayEnvironment option = env({}, {});
    // The -display option alone, with DISPLAY unset, is enough for xcb, and the message names its
    // value.
    option.displayOption = ":2";
    row("-display", option, both, {"xcb"}, {},
        QStringLiteral("Klangwaage kann die Anzeige „:2“ nicht öffnen."));
}

void TestPlatformChoice::choice()
{
    QFETCH(DisplayEnvironment, environment);
    QFETCH(QList<QByteArray>, installed);
    QFETCH(QList<QByteArray>, triedByQt);
    QFETCH(QByteArray, preferred);
    QFETCH(QString, failure);

    QCOMPARE(klw::platformsTried(environment), triedByQt);
    QCOMPARE(klw::preferredPlatform(environment), preferred);
    // Once the preferred list is passed on as the -platform option, the program must ask for
    // nothing more, so it does not override a choice already made.
    if (!preferred.isEmpty()) {
        environment.platformOption = preferred;
        QCOMPARE(klw::preferredPlatform(environment), QByteArray());
    }
    // startFailureText takes a set, so the row's list is turned into one here.
    const QSet<QByteArray> plugins(installed.begin(), installed.end());
    QCOMPARE(klw::startFailureText(environment, plugins), failure);
}

void TestPlatformChoice::installedPluginsRead()
{
    // Reads the plugins of the actual Qt installation, not any table row.
    const QSet<QByteArray> plugins = klw::installedPlatformPlugins();
    // The tests run on the plugin that needs no display, and the program is built for X11.
    QVERIFY2(plugins.contains("offscreen") && plugins.contains("xcb"),
             QList<QByteArray>(plugins.begin(), plugins.end()).join(' ').constData());
}

QTEST_GUILESS_MAIN(TestPlatformChoice)
#include "tst_platformchoice.moc"
