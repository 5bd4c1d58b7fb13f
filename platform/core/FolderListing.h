#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace klw {

// Whether a file name matches one wildcard pattern: "*" any run, "?" any one character (a
// UTF-8 sequence, or a single byte that is not part of one), letters without regard to case.
bool matchesPattern(const QByteArray& name, const QByteArray& pattern);

// The patterns of a mask, cut at ";", in their order; empty pieces are dropped.
QList<QByteArray> maskPatterns(const QString& mask);

// Sorts names without regard to case: the decoded names are compared case-folded, code point
// by code point, and equal keys fall back to the bytes so that the order never depends on the
// order the folder gave the names in.
void sortNames(QList<QByteArray>& names);

// The text shown for a failed folder operation with this errno value.
QString folderErrorText(int errnoValue);
// Throws klw::EInOutError for the errno value.
[[noreturn]] void throwFolderError(int errnoValue);

// The regular files (following symbolic links) of the folder whose names match the mask's
// patterns, hidden ones (a leading ".") left out. Each pattern's matches come before the
// next pattern's, so a name matching two patterns is there twice; the result is sorted by
// sortNames. Throws klw::EInOutError when the folder cannot be read.
QList<QByteArray> readMatchingFiles(const QByteArray& folder, const QString& mask);

// The folder's subfolders (following symbolic links), hidden ones left out, sorted by
// sortNames. Throws klw::EInOutError when the folder cannot be read.
QList<QByteArray> readSubfolders(const QByteArray& folder);

// Makes the folder the process's current directory; throws klw::EInOutError.
void changeDirectory(const QByteArray& folder);
// The process's current directory as the system reports it; throws klw::EInOutError.
QByteArray currentDirectory();

// An absolute path without repeated "/", "." components or a trailing "/" (except for "/"
// itself); a relative path is taken from base. ".." is kept, since only the system can say
// where it leads through symbolic links.
QByteArray cleanPath(const QByteArray& path, const QByteArray& base);

// Holds on to the process's current directory and goes back to it when destroyed, unless
// keep() was called; works even when the folder has been renamed or deleted meanwhile.
class DirectoryRestorer
{
public:
    DirectoryRestorer();
    ~DirectoryRestorer();
    DirectoryRestorer(const DirectoryRestorer&) = delete;
    DirectoryRestorer& operator=(const DirectoryRestorer&) = delete;

    void keep() { m_keep = true; }

private:
    int m_fd;
    bool m_keep = false;
};

} // namespace klw
