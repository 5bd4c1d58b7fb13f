#include "Shell.h"

#include <QDesktopServices>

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

void shellOpen(const QUrl& url)
{
    if (hook()) {
        hook()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace klw
