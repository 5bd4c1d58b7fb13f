#pragma once

#include "FolderListing.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace klw {

// A folder as the browser takes it: its path as the system reports it, what it holds, and a
// handle on it that opens its files by their names alone, whatever the length of its path.
class FolderRead
{
public:
    FolderRead() = default;
    FolderRead(QByteArray folder, FolderContents contents, int folderFd);
    ~FolderRead();
    FolderRead(FolderRead&& other) noexcept;
    FolderRead& operator=(FolderRead&& other) noexcept;
    FolderRead(const FolderRead&) = delete;
    FolderRead& operator=(const FolderRead&) = delete;

    QByteArray folder;
    FolderContents contents;
    // O_PATH, or -1.
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Opens and reads the folder (relative to the process's current directory when relative) on a
// worker thread of its own, so that a volume that stopped answering holds up neither the window
// nor the next reading, and waits for it while the window's events go on, with the busy pointer.
// Once read, the folder is the process's current directory; a reading given up on leaves that
// where it was, also when its change into the folder comes back late. Throws klw::EInOutError
// with the system's error, or with ETIMEDOUT when the folder has not answered within the limit;
// throws klw::EAbort when a reading is being waited for already.
FolderRead readFolderAway(const QByteArray& target, const QString& mask);

// Tests shorten the limit here.
void setFolderReadLimit(std::chrono::milliseconds limit);
// Readings whose worker has not come back yet, given up on or not; tests wait for them.
int folderReadsUnderWay();

} // namespace klw
