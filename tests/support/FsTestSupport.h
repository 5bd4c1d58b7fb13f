#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fstest {

// The folder as the system reports it, symbolic links resolved, so that it compares equal to
// what the controls take from the current directory.
inline QByteArray folderOf(const QTemporaryDir& dir)
{
    return QFile::encodeName(QDir(dir.path()).canonicalPath());
}

// Creates an empty file; the name is taken as bytes, whatever their encoding.
inline bool makeFile(const QByteArray& path, mode_t mode = 0644)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    ::close(fd);
    return ::chmod(path.constData(), mode) == 0;
}

inline bool makeFolder(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

// Permission bits do not stop root; for a denied access the test acts as the unprivileged
// user "nobody" while this lives. Elsewhere it does nothing.
class AsUnprivileged
{
public:
    AsUnprivileged() : m_wasRoot(::geteuid() == 0 && ::seteuid(65534) == 0) {}
    ~AsUnprivileged()
    {
        if (m_wasRoot)
            QVERIFY(::seteuid(0) == 0);
    }
    AsUnprivileged(const AsUnprivileged&) = delete;
    AsUnprivileged& operator=(const AsUnprivileged&) = delete;

private:
    bool m_wasRoot;
};

} // namespace fstest
