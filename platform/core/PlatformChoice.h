#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace klw {

// What Qt's choice of its platform plugin depends on.
struct DisplayEnvironment
{
    QByteArray platformOption; // the value of -platform, empty when not given
    QByteArray displayOption;  // the value of -display, empty when not given
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM
    QByteArray display;        // DISPLAY
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray sessionType;    // XDG_SESSION_TYPE

    // This process's environment, with Qt's options as given to it (program name first).
    static DisplayEnvironment current(int argc, const char* const* argv);
};

// The plugins Qt tries, in its order, without their arguments: the -platform option, else
// QT_QPA_PLATFORM (each a list separated by ";"), else Wayland in a Wayland session, then X11
// where a display is set, and X11 last of all.
QList<QByteArray> platformsTried(const DisplayEnvironment& environment);

// What the program hands Qt as -platform: X11 first, then Wayland, where the session offers
// both (XWayland) and the user chose neither, since only X11 lets the window keep its place,
// its frame and its size limits; empty where Qt's own choice stands.
QByteArray preferredPlatform(const DisplayEnvironment& environment);

// The German line for a start in which no plugin worked: the missing plugin of the display the
// session offers, or the display that could not be opened. installed: the names of the
// platform plugins there are.
QString startFailureText(const DisplayEnvironment& environment, const QSet<QByteArray>& installed);

// The names of the platform plugins in the folders Qt looks in, read from the plugins' own
// descriptions without loading them.
QSet<QByteArray> installedPlatformPlugins();

} // namespace klw
