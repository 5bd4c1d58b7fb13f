/*
 * Works out which Qt platform plugins a start will try and, when none of them worked, which German
 * sentence explains why. DisplayEnvironment::current takes a snapshot of the -platform and
 * -display options and four environment variables. platformsTried and preferredPlatform read only
 * that snapshot, so a test can build one by hand. startFailureText combines the tried list with
 * the set from installedPlatformPlugins. It picks the plugin whose display the session offers,
 * then reports, in this order, a missing plugin, a plugin that cannot be set up, an unset display
 * variable or a display that would not open.
 */
#include "PlatformChoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

namespace klw {

namespace {

// Keeps only the plugin names of a ';'-separated list, dropping each ':' argument and the
// surrounding spaces: "wayland:foo ; xcb" gives wayland and xcb, and empty entries such as those
// of ";;xcb" are skipped.
QList<QByteArray> names(const QByteArray& list)
{
    QList<QByteArray> result;
    for (const QByteArray& entry : list.split(';')) {
        const qsizetype colon = entry.indexOf(':');
        const QByteArray name = (colon < 0 ? entry : entry.left(colon)).trimmed();
        if (!name.isEmpty())
            result << name;
    }
    return result;
}

bool isWayland(const QByteArray& platform)
{
    // Any name beginning with wayland counts, such as wayland-egl.
    return platform.startsWith("wayland");
}

bool waylandSession(const DisplayEnvironment& environment)
{
    // Either variable alone is enough to treat the session as Wayland.
    return !environment.waylandDisplay.isEmpty() || environment.sessionType == "wayland";
}

QByteArray xDisplay(const DisplayEnvironment& environment)
{
    // The -display option wins over DISPLAY.
    return environment.displayOption.isEmpty() ? environment.display : environment.displayOption;
}

// Where the session offers the plugin's display: its variable is set. A plugin that draws on
// no display (offscreen, a framebuffer) has it always.
bool displayOffered(const QByteArray& platform, const DisplayEnvironment& environment)
{
    if (platform == "xcb")
        return !xDisplay(environment).isEmpty();
    if (isWayland(platform))
        return !environment.waylandDisplay.isEmpty();
    return true;
}

QString quoted(const QByteArray& text)
{
    return QStringLiteral("\u201E%1\u201C").arg(QString::fromLocal8Bit(text));
}

QString missingPluginText(const QByteArray& platform)
{
    // Debian's packages of the two plugins a desktop session needs.
    const QByteArray package = platform == "xcb"     ? QByteArray("qt6-qpa-plugins")
                               : isWayland(platform) ? QByteArray("qt6-wayland")
                                                     : QByteArray();
    QString text = QStringLiteral("Klangwaage kann nicht starten: Das Qt-Plattform-Plugin %1 fehlt")
                       .arg(quoted(platform));
    if (!package.isEmpty())
        text += QStringLiteral(" (Paket %1)").arg(QLatin1String(package));
    return text + QLatin1Char('.');
}

} // namespace

DisplayEnvironment DisplayEnvironment::current(int argc, const char* const* argv)
{
    DisplayEnvironment environment;
    // i + 1 < argc leaves out the last argument, since an option there has no value to take;
    // argv[++i] consumes the value so it is not read as an option. With prog --platform xcb,
    // --platform is cut to -platform and platformOption becomes xcb.
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray option =
            QByteArray(argv[i]).startsWith("--") ? QByteArray(argv[i] + 1) : QByteArray(argv[i]);
        if (option == "-platform")
            environment.platformOption = argv[++i];
        else if (option == "-display")
            environment.displayOption = argv[++i];
    }
    environment.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    environment.display = qgetenv("DISPLAY");
    environment.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    environment.sessionType = qgetenv("XDG_SESSION_TYPE");
    return environment;
}

QList<QByteArray> platformsTried(const DisplayEnvironment& environment)
{
    if (!environment.platformOption.isEmpty())
        return names(environment.platformOption);
    if (!environment.qpaPlatform.isEmpty())
        return names(environment.qpaPlatform);
    // Qt 6's own order where nothing is chosen; X11 is the build's default.
    QList<QByteArray> tried;
    if (waylandSession(environment))
        tried << "wayland";
    tried << "xcb";
    return tried;
}

QByteArray preferredPlatform(const DisplayEnvironment& environment)
{
    // A choice made by option or by variable is never overridden.
    if (!environment.platformOption.isEmpty() || !environment.qpaPlatform.isEmpty())
        return {};
    // Only where both displays are there: a Wayland session that also has an X display.
    if (!waylandSession(environment) || xDisplay(environment).isEmpty())
        return {};
    return "xcb;wayland";
}

QString startFailureText(const DisplayEnvironment& environment, const QSet<QByteArray>& installed)
{
    const QList<QByteArray> tried = platformsTried(environment);
    // The first plugin whose display the session offers is the one that should have worked;
    // without any, the first one tried.
    QByteArray platform = tried.value(0);
    // Example: tried is wayland, xcb, with WAYLAND_DISPLAY empty and DISPLAY :0; wayland is not
    // offered, so xcb is the plugin reported on.
    for (const QByteArray& candidate : tried) {
        if (displayOffered(candidate, environment)) {
            platform = candidate;
            break;
        }
    }
    if (!installed.contains(platform))
        return missingPluginText(platform);
    const bool wayland = isWayland(platform);
    // Plugins other than X11 and Wayland need no display, so a failure of theirs is put down to
    // setting up.
    if (platform != "xcb" && !wayland)
        return QStringLiteral("Klangwaage kann nicht starten: Das Qt-Plattform-Plugin %1 lässt "
                              "sich nicht einrichten.")
            .arg(quoted(platform));
    const QByteArray display = wayland ? environment.waylandDisplay : xDisplay(environment);
    if (display.isEmpty())
        return QStringLiteral("Klangwaage kann keine Anzeige öffnen: %1 ist nicht gesetzt.")
            .arg(QLatin1String(wayland ? "WAYLAND_DISPLAY" : "DISPLAY"));
    return QStringLiteral("Klangwaage kann die Anzeige %1 nicht öffnen.").arg(quoted(display));
}

QSet<QByteArray> installedPlatformPlugins()
{
    QStringList folders;
    // Folders from QT_QPA_PLATFORM_PLUGIN_PATH come first, then the platforms subfolder of each
    // library path; a name found in several folders is kept once by the set.
    for (const QString& path : qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")
                                   .split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << path;
    for (const QString& path : QCoreApplication::libraryPaths())
        folders << path + QStringLiteral("/platforms");
    QSet<QByteArray> plugins;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(QDir::Files)) {
            // metaData reads the plugin's embedded description without loading it, so a file that
            // is no plugin adds no key. Keys are lower-cased to match the lower-case names
            // compared elsewhere.
            const QJsonObject data = QPluginLoader(dir.filePath(file))
                                         .metaData()
                                         .value(QStringLiteral("MetaData"))
                                         .toObject();
            for (const QJsonValue key : data.value(QStringLiteral("Keys")).toArray())
                plugins.insert(key.toString().toLower().toUtf8());
        }
    }
    return plugins;
}

} // namespace klw
