#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

namespace klw {

// Whether a file name matches one wildcard pattern: "*" any run, "?" any one character (a
// UTF-8 sequence, or a single byte that is not part of one), letters without regard to case.
bool matchesPattern(const QByteArray& name, const QByteArray& pattern);

// The patterns of a mask, cut at ";", in their order; empty pieces are dropped.
QList<QByteArray> maskPatterns(const QString& mask);

// Sorts names alphabetically without regard to case, by the collation of the user's locale
// (under German, "Ärger" sorts with "A"); names that are equal there are ordered by their bytes,
// so that the order is total and never depends on the order the folder gave the names in. Names
// that are not valid UTF-8 are compared as decoded, their odd bytes as replacement characters.
// Under the C locale, the case-folded code points decide.
void sortNames(QList<QByteArray>& names);

// The text shown for a failed folder operation with this errno value.
QString folderErrorText(int errnoValue);
// Throws klw::EInOutError for the errno value.
[[noreturn]] void throwFolderError(int errnoValue);

// What one reading of a folder found: its regular files whose names match the mask's patterns
// (a name matching two patterns is there twice), and its subfolders; symbolic links are
// followed, hidden names (a leading ".") left out, both lists sorted by sortNames.
struct FolderContents
{
    QList<QByteArray> files;
    QList<QByteArray> subfolders;
};

// How long a folder may take to answer: long enough for a disk that wakes from standby or a
// network share that reconnects (two to four seconds as a rule), short enough that a user still
// waits for the answer instead of taking the program for hung. A folder that missed it can be
// opened again once its volume is awake. The window and the command line both keep to it.
inline constexpr std::chrono::milliseconds kFolderReadLimit{5000};

// Reads the folder open as folderFd (O_PATH is enough) once, for both lists. Throws
// klw::EInOutError when the folder cannot be read.
FolderContents readFolder(int folderFd, const QString& mask);
FolderContents readFolder(const QByteArray& folder, const QString& mask);

// The path of the folder open as folderFd, as the system reports it (the kernel's own record:
// nothing on the folder's volume is asked); empty when it cannot be told.
QByteArray folderPath(int folderFd);

// Makes the folder the process's current directory; throws klw::EInOutError.
void changeDirectory(const QByteArray& folder);
// The process's current directory as the system reports it; throws klw::EInOutError.
QByteArray currentDirectory();

// An absolute path without repeated "/", "." components or a trailing "/" (except for "/"
// itself); a relative path is taken from base. ".." is kept, since only the system can say
// where it leads through symbolic links.
QByteArray cleanPath(const QByteArray& path, const QByteArray& base);

} // namespace klw
