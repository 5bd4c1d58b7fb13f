#pragma once

#include <QByteArray>
#include <QStringBuilder>

namespace klw {

// A listed file's full path: the folder, "/" unless the folder ends with one, and the name.
// Paths are the file system's bytes, whatever their encoding. Made in one allocation: the count
// joins one or two paths a file.
inline QByteArray joinPath(const QByteArray& folder, const QByteArray& name)
{
    if (folder.endsWith('/'))
        return folder % name;
    return folder % '/' % name;
}

} // namespace klw
