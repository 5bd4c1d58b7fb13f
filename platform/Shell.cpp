#include "Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace klw {

namespace {
ShellOpenHook& hook()
{
    static ShellOpenHook h;
    return h;
}
} // namespace

void setShellOpenHook(ShellOpenHook h)
{
    hook() = std::move(h);
}

QUrl urlFromLocalPath(const QByteArray& path)
{
    // Percent-encoding the bytes keeps every name intact; QUrl::fromLocalFile would first
    // decode the name as UTF-8 and lose the bytes that are not valid there.
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode);
}

QByteArray localPathFromUrl(const QUrl& url)
{
    if (url.scheme() != QLatin1String("file") ||
        !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return {};
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // No file's path holds a NUL ("%00"), and every system call would cut the path there and
    // name another file.
    if (path.contains('\0'))
        return {};
    return path;
}

void shellOpen(const QUrl& url)
{
    if (hook()) {
        hook()(url);
        return;
    }
    // Debian's xdg-open passes the address through echo under dash, which turns a backslash or
    // a tab in a file name into other bytes ("x\\cy.mp3" opened the file "x"). GIO's launcher
    // hands the address on to the desktop's handler as one argument, byte for byte; xdg-open
    // stays for desktops without it.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty() && QProcess::startDetached(
                              gio, {QStringLiteral("open"), QString::fromLatin1(url.toEncoded())}))
        return;
    QDesktopServices::openUrl(url);
}

} // namespace klw
