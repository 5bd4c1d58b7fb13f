#pragma once

// What the tests of the browser's controls share: fixtures, the controls linked as the window
// links them, and the ways a user drives them.
#include "AppFixture.h"
#include "FolderListing.h"
#include "FsTestSupport.h"
#include "MountTable.h"
#include "Pictures.h"
#include "TDirectoryListBox.h"
#include "TDriveComboBox.h"
#include "TFileListBox.h"
#include "TFilterComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace browsertest {

using fstest::makeFile;
using fstest::makeFolder;

inline const QString soundMask = QStringLiteral("*.mid;*.wav;*.mp3");
inline const QString soundFilter =
    QStringLiteral("Alle Sounddateien|*.mid;*.wav;*.mp3|MIDI-Dateien (*.mid)|*.mid|Wave-Dateien "
                   "(*.wav)|*.wav|MP3-Dateien (*.mp3)|*.mp3");
inline const QList<QByteArray> allSounds{"A.mid", "b.WAV", "c.mp3"};

// Sound files in three spellings, a text file, a hidden sound file and a folder that looks
// like a sound file.
inline bool fillListing(const QByteArray& folder)
{
    for (const char* name : {"b.WAV", "A.mid", "c.mp3", "d.txt", ".e.mid"}) {
        if (!makeFile(folder + '/' + name))
            return false;
    }
    return makeFolder(folder + "/f.mid");
}

inline QList<QByteArray> items(const TFileListBox& box)
{
    QList<QByteArray> names;
    for (int i = 0; i < box.count(); ++i)
        names.append(box.item(i));
    return names;
}

inline QStringList texts(const QAbstractItemView& view, int role = Qt::DisplayRole)
{
    QStringList result;
    for (int row = 0; row < view.model()->rowCount(); ++row)
        result.append(view.model()->index(row, 0).data(role).toString());
    return result;
}

inline QStringList pictureNames(const QAbstractItemView& view)
{
    QStringList names;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        const qint64 key =
            view.model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
        if (key == klw::folderPicture(klw::FolderPicture::Open).cacheKey())
            names.append("open");
        else if (key == klw::folderPicture(klw::FolderPicture::Current).cacheKey())
            names.append("current");
        else if (key == klw::folderPicture(klw::FolderPicture::Closed).cacheKey())
            names.append("closed");
        else
            names.append("?");
    }
    return names;
}

inline klw::Drive volume(const QByteArray& mountPoint, klw::DriveKind kind = klw::DriveKind::Fixed,
                         const QString& label = {}, const QString& networkName = {})
{
    klw::Drive drive;
    drive.mountPoint = mountPoint;
    drive.kind = kind;
    drive.label = label;
    drive.networkName = networkName;
    return drive;
}

inline QStringList folderParts(const QByteArray& path)
{
    QStringList parts;
    for (const QByteArray& part : path.split('/')) {
        if (!part.isEmpty())
            parts.append(QFile::decodeName(part));
    }
    return parts;
}

// Picks the entry with the keyboard, as a user would; each step is a pick of its own.
inline void pickEntry(QComboBox& box, int index)
{
    while (box.currentIndex() < index)
        QTest::keyClick(&box, Qt::Key_Down);
    while (box.currentIndex() > index)
        QTest::keyClick(&box, Qt::Key_Up);
}

// What the window system delivers for a double-click: a click, then the second press as a
// double-click.
inline void doubleClick(QWidget* viewport, QPoint at)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

inline void openWithEnter(TDirectoryListBox& folders, int row)
{
    folders.setCurrentIndex(folders.model()->index(row, 0));
    QTest::keyClick(&folders, Qt::Key_Return);
}

// The browser's controls, linked as the window links them.
struct Browser
{
    TFileListBox files;
    TDirectoryListBox folders;
    TFilterComboBox filter;

    explicit Browser(const QList<klw::Drive>& drives = {})
    {
        if (!drives.isEmpty())
            folders.setDrives(drives);
        folders.setFileList(&files);
        filter.setFileList(&files);
        filter.setFilter(soundFilter);
    }
};

// The start of every browser test: the application with its error boxes caught, and a shared
// read-only tree: vol (a mount point in the tables), vol/music/live with subfolders Zeta,
// alpha, Beta, the hidden .hidden, a link to alpha, a dangling link and a file.
class BrowserFixture : public apptest::AppFixture
{
protected:
    // For initTestCase, init and cleanupTestCase.
    void setUpTree();
    void resetEach();
    void tearDown();

    QTemporaryDir m_home;
    QByteArray m_vol;
    QByteArray m_live;
    QList<klw::Drive> m_drives;
};

inline void BrowserFixture::setUpTree()
{
    startApplication();

    QVERIFY(m_home.isValid());
    m_vol = fstest::folderOf(m_home) + "/vol";
    m_live = m_vol + "/music/live";
    QVERIFY(QDir().mkpath(QFile::decodeName(m_live)));
    for (const char* sub : {"Zeta", "alpha", "Beta", ".hidden"})
        QVERIFY(makeFolder(m_live + '/' + sub));
    QVERIFY(makeFile(m_live + "/x.mid"));
    QVERIFY(::symlink("alpha", (m_live + "/link").constData()) == 0);
    QVERIFY(::symlink("gone", (m_live + "/broken").constData()) == 0);
    m_drives = {volume("/"), volume(m_vol)};
}

inline void BrowserFixture::resetEach()
{
    m_boxes.clear();
    m_opened.clear();
    klw::changeDirectory(fstest::folderOf(m_home));
}

inline void BrowserFixture::tearDown()
{
    klw::changeDirectory("/");
}

} // namespace browsertest
