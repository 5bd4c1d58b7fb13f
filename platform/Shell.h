#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>

namespace klw {

// The desktop's "open": hands the address to the desktop's opener (GIO's "gio open", else
// xdg-open) as one argument, never through a shell. The result is not looked at.
void shellOpen(const QUrl& url);

// A local file by its bytes, so that a name that is not valid UTF-8 still names itself.
QUrl urlFromLocalPath(const QByteArray& path);

// The local path a file URL names, by its bytes (the inverse of urlFromLocalPath); empty for
// another scheme, another host or a path that holds a NUL byte.
QByteArray localPathFromUrl(const QUrl& url);

// Tests see what would be opened here, and nothing is launched.
using ShellOpenHook = std::function<void(const QUrl&)>;
void setShellOpenHook(ShellOpenHook hook);

} // namespace klw
