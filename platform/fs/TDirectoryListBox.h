#pragma once

#include "MountTable.h"

#include <QByteArray>
#include <QList>
#include <QListView>

#include <memory>

class TFileListBox;

// The folder list: the root "/", the chain down to the current folder across every volume on
// the way, the current folder and its subfolders. Opening an entry (double-click, Enter)
// changes into it; a failure there goes to the standard error box.
class TDirectoryListBox : public QListView
{
    Q_OBJECT

public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);
    ~TDirectoryListBox() override;

    QByteArray directory() const;
    // Changes into the folder and makes it the process's current directory; the linked file
    // list follows. The folder is read once for both lists, away from the window's thread
    // (klw::readFolderAway). Throws klw::EInOutError and leaves everything as it was on
    // failure.
    void setDirectory(const QByteArray& directory);

    // The mount point of the volume that holds the folder.
    QByteArray drive() const;
    // Goes to the drive's current folder when the drive differs from the present one: the
    // last folder shown on it, or its mount point when that one cannot be entered any more.
    // An empty mount point does nothing. Throws klw::EInOutError as setDirectory does.
    void setDrive(const QByteArray& mountPoint);

    // Replaces the mount table the folder's drive is found in (read from the system at
    // start); the folder is not read again.
    void setDrives(const QList<klw::Drive>& drives);

    void setFileList(TFileListBox* fileList);

signals:
    // After every completed change of folder.
    void directoryChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Reads the start folder for both lists the first time, where the program asks for it
    // (klw::StartReading).
    void showEvent(QShowEvent* event) override;

private:
    void readStartFolder();
    void showEntries();
    void openEntry(int row);

    struct Private;
    std::unique_ptr<Private> d;
};
