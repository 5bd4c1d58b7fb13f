/*
 * Drives the file browser controls (file list, folder list, filter box and drive box) against real
 * folders in temporary directories. It checks listings, selections, signals, pictures and the
 * error boxes raised. Each stop box is recorded through a hook into m_boxes, and init empties the
 * record and moves the working folder back to m_home, because the controls read the working folder
 * when built and tests change it. Browser links a folder list and a filter box to one file list,
 * as the window does. Failures are made with deleted folders, permission bits and an
 * AsUnprivileged guard, and the bits are restored so the temporary folders can be removed.
 */
#include "Application.h"
#include "Exceptions.h"
#include "FilePath.h"
#include "FolderListing.h"
#include "FsTestSupport.h"
#include "MessageBox.h"
#include "MountTable.h"
#include "Pictures.h"
#include "TDirectoryListBox.h"
#include "TDriveComboBox.h"
#include "TFileListBox.h"
#include "TFilterComboBox.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using fstest::makeFile;
using fstest::makeFolder;

namespace {

// The filter string alternates description and mask, separated by '|'. The first entry's mask
// equals soundMask, the mask a fresh file list starts with.
const QString soundMask = QStringLiteral("*.mid;*.wav;*.mp3");
const QString soundFilter =
    QStringLiteral("Alle Sounddateien|*.mid;*.wav;*.mp3|MIDI-Dateien (*.mid)|*.mid|Wave-Dateien "
                   "(*.wav)|*.wav|MP3-Dateien (*.mp3)|*.mp3");
// The listing expected for fillListing's folder: only the sound files, with the extension matched
// regardless of case, in the order A, b, c. The hidden file, the text file and the folder are left
// out.
const QList<QByteArray> allSounds{"A.mid", "b.WAV", "c.mp3"};

// Sound files in three spellings, a text file, a hidden sound file and a folder that looks
// like a sound file.
bool fillListing(const QByteArray& folder)
{
    // The files are made out of listing order, so the list's sort is what puts them in order. Any
    // failure stops at once.
    for (const char* name : {"b.WAV", "A.mid", "c.mp3", "d.txt", ".e.mid"}) {
        if (!makeFile(folder + '/' + name))
            return false;
    }
    return makeFolder(folder + "/f.mid");
}

// The raw bytes of each entry's name, as the list keeps them, not the text it shows.
QList<QByteArray> items(const TFileListBox& box)
{
    QList<QByteArray> names;
    for (int i = 0; i < box.count(); ++i)
        names.append(box.item(i));
    return names;
}

QStringList texts(const QAbstractItemView& view, int role = Qt::DisplayRole)
{
    QStringList result;
    for (int row = 0; row < view.model()->rowCount(); ++row)
        result.append(view.model()->index(row, 0).data(role).toString());
    return result;
}

// Names each row's icon by comparing its cache key with those of the three folder pictures. '?'
// marks any other icon.
QStringList pictureNames(const QAbstractItemView& view)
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

klw::Drive volume(const QByteArray& mountPoint, klw::DriveKind kind = klw::DriveKind::Fixed,
                  const QString& label = {}, const QString& networkName = {})
{
    klw::Drive drive;
    drive.mountPoint = mountPoint;
    drive.kind = kind;
    drive.label = label;
    drive.networkName = networkName;
    return drive;
}

// Splits a path into folder names and drops the empty part before the leading slash, so "/a/b"
// gives a and b.
QStringList folderParts(const QByteArray& path)
{
    QStringList parts;
    for (const QByteArray& part : path.split('/')) {
        if (!part.isEmpty())
            parts.append(QFile::decodeName(part));
    }
    return parts;
}

// Picks the entry with the keyboard, as a user would; each step is a pick of its own.
void pickEntry(QComboBox& box, int index)
{
    // Going from 0 to 3 therefore applies entries 1 and 2 on the way.
    while (box.currentIndex() < index)
        QTest::keyClick(&box, Qt::Key_Down);
    while (box.currentIndex() > index)
        QTest::keyClick(&box, Qt::Key_Up);
}

// What the window system delivers for a double-click: a click, then the second press as a
// double-click.
void doubleClick(QWidget* viewport, QPoint at)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

// Makes the row current, then Return opens it, as from the keyboard.
void openWithEnter(TDirectoryListBox& folders, int row)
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

    // Without drives the folder list keeps the drives it starts with. Setting the filter after
    // linking changes no mask on the file list.
    explicit Browser(const QList<klw::Drive>& drives = {})
    {
        if (!drives.isEmpty())
            folders.setDrives(drives);
        folders.setFileList(&files);
        filter.setFileList(&files);
        filter.setFilter(soundFilter);
    }
};

} // namespace

class BrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void fileListReadsStartFolder();
    void startInVanishedFolder();
    void laterFileShowsAfterReading_data();
    void laterFileShowsAfterReading();
    void readingClearsSelection();
    void failedReading_data();
    void failedReading();
    void rootFolderJoinsWithoutSecondSlash();
    void namesKeptAsBytes();
    void doubleClickAnywhere();
    void mouseAndKeysInFileList();
    void rightClickShowsPopup();

    void filterEntries();
    void filterPick_data();
    void filterPick();
    void filterPickOnVanishedFolder();

    void folderEntries_data();
    void folderEntries();
    void openEntry_data();
    void openEntry();
    void doubleClickOpensFolder();
    void failedOpen_data();
    void failedOpen();
    void foldersCompareWithCase();
    void driveRemembersFolder();

    void driveBoxEntries();
    void driveBoxSetDrive();
    void driveBoxFirstShow();
    void failedDriveChangeFallsBack();
    void switchedOffControlsTakeNoInput();

    void picturesDrawnAtRatio_data();
    void picturesDrawnAtRatio();
    void picturesDiffer();

private:
    // Built once in initTestCase and kept for the whole run.
    std::unique_ptr<klw::TApplication> m_app;
    // Every stop box raised since the last init, in order.
    QList<klw::StopBox> m_boxes;
    // Holds the shared tree; each test starts with it as the working folder.
    QTemporaryDir m_home;
    // A shared read-only tree: vol (a mount point in the tables below), vol/music/live with
    // subfolders Zeta, alpha, Beta, the hidden .hidden, a link to alpha, a dangling link and
    // a file.
    QByteArray m_vol;
    QByteArray m_live;
    // Root and vol as fixed drives, which makes vol a mount point for the folder list.
    QList<klw::Drive> m_drives;
};

void BrowserTest::initTestCase()
{
    // Static, so argc and argv outlive the application object built from them.
    static int argc = 1;
    static char name[] = "klangwaage";
    static char* argv[] = {name, nullptr};
    m_app = std::make_unique<klw::TApplication>(argc, argv);
    // Records each stop box so tests can count them and read their caption and text.
    klw::setStopBoxHook([this](const klw::StopBox& box) { m_boxes.append(box); });

    QVERIFY(m_home.isValid());
    m_vol = fstest::folderOf(m_home) + "/vol";
    m_live = m_vol + "/music/live";
    QVERIFY(QDir().mkpath(QFile::decodeName(m_live)));
    for (const char* sub : {"Zeta", "alpha", "Beta", ".hidden"})
        QVERIFY(makeFolder(m_live + '/' + sub));
    QVERIFY(makeFile(m_live + "/x.mid"));
    // The link targets are relative: link resolves to alpha beside it, and broken resolves to
    // nothing.
    QVERIFY(::symlink("alpha", (m_live + "/link").constData()) == 0);
    QVERIFY(::symlink("gone", (m_live + "/broken").constData()) == 0);
    m_drives = {volume("/"), volume(m_vol)};
}

void BrowserTest::init()
{
    m_boxes.clear();
    // Tests move the working folder, so each one starts again in m_home.
    klw::changeDirectory(fstest::folderOf(m_home));
}

void BrowserTest::cleanupTestCase()
{
    klw::setStopBoxHook({});
    // Leaves m_home before the QTemporaryDir removes it.
    klw::changeDirectory("/");
}

void BrowserTest::fileListReadsStartFolder()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    QVERIFY(fillListing(folder));
    klw::changeDirectory(folder);

    // A list built without arguments reads the working folder with soundMask and selects nothing.
    TFileListBox box;
    QCOMPARE(box.directory(), folder);
    QCOMPARE(box.mask(), soundMask);
    QCOMPARE(items(box), allSounds);
    QCOMPARE(texts(box), QStringList({"A.mid", "b.WAV", "c.mp3"}));
    QCOMPARE(box.itemIndex(), -1);
    QVERIFY(m_boxes.isEmpty());
}

void BrowserTest::startInVanishedFolder()
{
    QTemporaryDir dir;
    // The working folder is deleted while it is still current, so the controls are built on a
    // folder that no longer exists.
    const QByteArray folder = fstest::folderOf(dir) + "/gone";
    QVERIFY(makeFolder(folder));
    klw::changeDirectory(folder);
    QVERIFY(::rmdir(folder.constData()) == 0);

    Browser b;
    TDriveComboBox drives;
    // One box for the one problem, from the file list.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Klangwaage"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("Datei nicht gefunden."));
    QCOMPARE(b.files.count(), 0);
    QCOMPARE(b.folders.model()->rowCount(), 0);
    // With no folder to read, the folder list has no drive and the drive box selects nothing.
    QCOMPARE(b.folders.drive(), QByteArray());
    QCOMPARE(drives.currentIndex(), -1);

    // Without a drive on either side the first change finds nothing to do, and nothing
    // raises it again.
    QSignalSpy changed(&drives, &TDriveComboBox::changed);
    // The window's handling of a drive change: if it fails, the drive box is set back to the
    // folder list's drive.
    connect(&drives, &TDriveComboBox::changed, this, [&] {
        try {
            b.folders.setDrive(drives.drive());
        } catch (const klw::EInOutError&) {
            drives.setDrive(b.folders.drive());
        }
    });
    drives.show();
    // changed comes once from the first show, after show returns, hence the waiting compare.
    QTRY_COMPARE(changed.count(), 1);
    QCoreApplication::processEvents();
    // A further round of events brings no second change and no second box.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_boxes.size(), 1);
}

void BrowserTest::laterFileShowsAfterReading_data()
{
    QTest::addColumn<int>("reading");
    QTest::newRow("Aktualisieren") << 0;
    QTest::newRow("another file type") << 1;
    QTest::newRow("another folder and back") << 2;
}

void BrowserTest::laterFileShowsAfterReading()
{
    QFETCH(int, reading);
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    QVERIFY(fillListing(folder));
    klw::changeDirectory(folder);
    Browser b;

    // The file is made after the list has read the folder, so it appears only when something reads
    // again.
    QVERIFY(makeFile(folder + "/new.mid"));
    // Handing the list what it has already reads nothing.
    b.files.setDirectory(folder);
    b.files.setMask(soundMask);
    b.folders.setDirectory(folder);
    QCOMPARE(items(b.files), allSounds);

    switch (reading) {
    case 0:
        b.files.readFolder();
        break;
    case 1:
        // A new mask reads the folder again, and new.mid matches *.mid.
        b.files.setMask(QStringLiteral("*.mid"));
        break;
    case 2:
        // f.mid is a folder without files, so the list empties, and going back reads the first
        // folder anew.
        b.folders.setDirectory(folder + "/f.mid");
        QCOMPARE(b.files.count(), 0);
        b.folders.setDirectory(folder);
        break;
    }
    QVERIFY(items(b.files).contains("new.mid"));
}

void BrowserTest::readingClearsSelection()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    QVERIFY(fillListing(folder));
    // f.mid gets two files so that row 1 exists there too.
    QVERIFY(makeFile(folder + "/f.mid/one.mid"));
    QVERIFY(makeFile(folder + "/f.mid/two.mid"));
    klw::changeDirectory(folder);
    Browser b;

    // Every way of reading again: refresh, a new mask, a new folder, and back. The '*' mask also
    // lists d.txt, so row 1 exists after each.
    const std::function<void()> readings[] = {
        [&] { b.files.readFolder(); },
        [&] { b.files.setMask(QStringLiteral("*")); },
        [&] { b.files.setDirectory(folder + "/f.mid"); },
        [&] { b.files.setDirectory(folder); },
    };
    for (const auto& read : readings) {
        // Row 1 is selected before each reading, and each reading must leave no selection.
        b.files.selectionModel()->select(b.files.model()->index(1, 0),
                                         QItemSelectionModel::ClearAndSelect);
        QCOMPARE(b.files.itemIndex(), 1);
        read();
        QCOMPARE(b.files.itemIndex(), -1);
    }
}

void BrowserTest::failedReading_data()
{
    QTest::addColumn<bool>("deleteFolder");
    QTest::addColumn<QByteArray>("target"); // below the listed folder; empty: read it again
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("text");

    QTest::newRow("Aktualisieren after the folder was deleted")
        << true << QByteArray() << false << QStringLiteral("Datei nicht gefunden");
    QTest::newRow("folder that does not exist")
        << false << QByteArray("missing") << false << QStringLiteral("Datei nicht gefunden");
    // A path through A.mid, which is a file, is an invalid name, not a missing one.
    QTest::newRow("path through a file")
        << false << QByteArray("A.mid/sub") << false << QStringLiteral("Ungültiger Dateiname");
    QTest::newRow("folder without permission")
        << false << QByteArray("locked") << true << QStringLiteral("Dateizugriff verweigert");
    QTest::newRow("folder that can be entered but not listed")
        << false << QByteArray("enterOnly") << true << QStringLiteral("Dateizugriff verweigert");
}

void BrowserTest::failedReading()
{
    QFETCH(bool, deleteFolder);
    QFETCH(QByteArray, target);
    QFETCH(bool, unprivileged);
    QFETCH(QString, text);

    QTemporaryDir dir;
    // Open to others on the way down, so that only the last folder's bits count.
    QVERIFY(::chmod(fstest::folderOf(dir).constData(), 0755) == 0);
    const QByteArray folder = fstest::folderOf(dir) + "/list";
    QVERIFY(makeFolder(folder));
    QVERIFY(fillListing(folder));
    // Mode 0 allows nothing; 0111 allows entering the folder but not listing it.
    QVERIFY(::mkdir((folder + "/locked").constData(), 0) == 0);
    QVERIFY(::mkdir((folder + "/enterOnly").constData(), 0111) == 0);
    klw::changeDirectory(folder);
    TFileListBox box;
    // Gives the owner full rights back so the folders can be deleted, here by removeRecursively or
    // later by QTemporaryDir.
    const auto unlock = [&] {
        return ::chmod((folder + "/locked").constData(), 0755) == 0 &&
               ::chmod((folder + "/enterOnly").constData(), 0755) == 0;
    };
    if (deleteFolder) {
        // Unlocked first, because removeRecursively cannot enter the locked folders otherwise.
        QVERIFY(unlock());
        QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());
    }

    try {
        // The unprivileged part lasts as long as the guard, which ends with the try block before
        // the checks below.
        std::optional<fstest::AsUnprivileged> guard;
        if (unprivileged)
            guard.emplace();
        if (target.isEmpty())
            box.readFolder();
        else
            box.setDirectory(folder + '/' + target);
        // Reached only if the reading raised nothing.
        QFAIL("no error raised");
    } catch (const klw::EInOutError& error) {
        QCOMPARE(error.message(), text);
    }
    // After a failed reading, the listing and the list's folder are as before.
    QCOMPARE(items(box), allSounds);
    QCOMPARE(box.directory(), folder);
    // The deleted folder was already unlocked; the other cases still need it for removal.
    if (!deleteFolder) {
        QCOMPARE(klw::currentDirectory(), folder);
        QVERIFY(unlock());
    }
}

void BrowserTest::rootFolderJoinsWithoutSecondSlash()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    QVERIFY(fillListing(folder));
    klw::changeDirectory(folder);
    Browser b({volume("/")});

    // Root gives a single folder entry, '/', which is current, at row 0 and shown with the current
    // picture. The file list and the working folder follow it.
    b.folders.setDirectory("/");
    QCOMPARE(b.folders.directory(), QByteArray("/"));
    QCOMPARE(b.files.directory(), QByteArray("/"));
    QCOMPARE(klw::currentDirectory(), QByteArray("/"));
    QCOMPARE(klw::joinPath(b.files.directory(), "x.mid"), QByteArray("/x.mid"));
    QCOMPARE(texts(b.folders).first(), QStringLiteral("/"));
    QCOMPARE(pictureNames(b.folders).first(), QStringLiteral("current"));
    QCOMPARE(b.folders.currentIndex().row(), 0);

    // A trailing "/" names the same folder.
    b.files.setDirectory(folder + '/');
    QCOMPARE(b.files.directory(), folder);
    QCOMPARE(items(b.files), allSounds);
}

void BrowserTest::namesKeptAsBytes()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    // 0xff is not valid UTF-8. The literal is split so that the hex escape ends after ff instead
    // of taking cd as more hex digits.
    const QByteArray latin1Name = "ab\xff"
                                  "cd.mp3";
    QVERIFY(makeFile(folder + '/' + latin1Name));
    QVERIFY(makeFile(folder + "/real.wav"));
    // A link to a sound file is listed under its own name; a dangling link is not listed.
    QVERIFY(::symlink("real.wav", (folder + "/good.mid").constData()) == 0);
    QVERIFY(::symlink("missing.wav", (folder + "/dangling.wav").constData()) == 0);
    klw::changeDirectory(folder);

    TFileListBox box;
    QCOMPARE(items(box), QList<QByteArray>({latin1Name, "good.mid", "real.wav"}));
    // The shown text replaces the bad byte with U+FFFD, while the item keeps the bytes, so joining
    // it with the folder still finds the file.
    QCOMPARE(texts(box).first(), QStringLiteral("ab\uFFFDcd.mp3"));
    QCOMPARE(::access(klw::joinPath(box.directory(), box.item(0)).constData(), F_OK), 0);
}

void BrowserTest::doubleClickAnywhere()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    QVERIFY(fillListing(folder));
    klw::changeDirectory(folder);
    TFileListBox box;
    // The size leaves room below the three rows for an empty spot inside the viewport, which the
    // check further down asserts.
    box.resize(265, 185);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy dblClick(&box, &TFileListBox::dblClick);

    const QRect second = box.visualRect(box.model()->index(1, 0));
    // A double-click on row 1 selects it and signals once.
    doubleClick(box.viewport(), second.center());
    QCOMPARE(dblClick.count(), 1);
    QCOMPARE(box.itemIndex(), 1);

    const QRect last = box.visualRect(box.model()->index(2, 0));
    const QPoint empty(last.center().x(), last.bottom() + 20);
    QVERIFY(box.viewport()->rect().contains(empty));
    // A double-click below the last row signals as well.
    doubleClick(box.viewport(), empty);
    QCOMPARE(dblClick.count(), 2);
    // The selection lasts until the next reading, so the double-click there opens that file.
    QCOMPARE(box.itemIndex(), 1);
}

// A selection lasts until the next reading: neither a Ctrl+click on the selected entry nor a
// click beside the entries takes it away. Only the left button double-clicks, and the first
// Down in a list without a selection selects the first entry.
void BrowserTest::mouseAndKeysInFileList()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    QVERIFY(fillListing(folder));
    klw::changeDirectory(folder);
    TFileListBox box;
    box.resize(265, 185);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setFocus();
    QSignalSpy dblClick(&box, &TFileListBox::dblClick);

    QCOMPARE(box.itemIndex(), -1);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(box.itemIndex(), 0);

    const QPoint second = box.visualRect(box.model()->index(1, 0)).center();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(box.itemIndex(), 1);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::ControlModifier, second);
    QCOMPARE(box.itemIndex(), 1);
    const QRect last = box.visualRect(box.model()->index(2, 0));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
                      QPoint(last.center().x(), last.bottom() + 20));
    QCOMPARE(box.itemIndex(), 1);

    // Right and middle double-clicks on a row raise no dblClick; only the left one does.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton})
        QTest::mouseDClick(box.viewport(), button, {}, second);
    QCOMPARE(dblClick.count(), 0);
    QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(dblClick.count(), 1);
}

void BrowserTest::rightClickShowsPopup()
{
    TFileListBox box;
    QMenu menu;
    menu.addAction(QStringLiteral("Aktualisieren"));
    // The list shows this menu when asked for a context menu.
    box.setPopupMenu(&menu);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy aboutToShow(&menu, &QMenu::aboutToShow);

    const QPoint at(5, 5);
    // The context-menu event a right click produces, sent straight to the viewport with local and
    // global positions.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(box.viewport(), &event);
    QCOMPARE(aboutToShow.count(), 1);
    QVERIFY(menu.isVisible());
    // Closed here so the menu does not stay open after the test.
    menu.close();
}

void BrowserTest::filterEntries()
{
    TFileListBox files;
    // The list starts on *.mid, so any mask handed over while the filter builds its entries would
    // show.
    files.setMask(QStringLiteral("*.mid"));
    TFilterComboBox filter;
    filter.setFileList(&files);
    filter.setFilter(soundFilter);

    QStringList entries;
    for (int i = 0; i < filter.count(); ++i)
        entries.append(filter.itemText(i));
    QCOMPARE(entries, QStringList({"Alle Sounddateien", "MIDI-Dateien (*.mid)",
                                   "Wave-Dateien (*.wav)", "MP3-Dateien (*.mp3)"}));
    QCOMPARE(filter.currentIndex(), 0);
    QCOMPARE(filter.mask(), soundMask);
    QCOMPARE(filter.filter(), soundFilter);
    // Building the entries hands no mask to the file list.
    QCOMPARE(files.mask(), QStringLiteral("*.mid"));

    // A trailing description without a mask makes no entry, leaving one entry whose mask is '*'.
    filter.setFilter(QStringLiteral("Alle|*|ohne Maske"));
    QCOMPARE(filter.count(), 1);
    QCOMPARE(filter.mask(), QStringLiteral("*"));
}

void BrowserTest::filterPick_data()
{
    QTest::addColumn<QList<int>>("picks");
    QTest::addColumn<QList<QByteArray>>("listed");

    QTest::newRow("MIDI") << QList<int>{1} << QList<QByteArray>{"A.mid"};
    QTest::newRow("Wave") << QList<int>{2} << QList<QByteArray>{"b.WAV"};
    QTest::newRow("MP3") << QList<int>{3} << QList<QByteArray>{"c.mp3"};
    // Picking 1 and then 0 reads the folder with *.mid, then again with all sound masks.
    QTest::newRow("MIDI, then all again") << QList<int>{1, 0} << allSounds;
}

void BrowserTest::filterPick()
{
    QFETCH(QList<int>, picks);
    QFETCH(QList<QByteArray>, listed);

    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    QVERIFY(fillListing(folder));
    klw::changeDirectory(folder);
    Browser b;

    for (int pick : picks)
        pickEntry(b.filter, pick);
    QCOMPARE(items(b.files), listed);
    QCOMPARE(b.files.mask(), b.filter.mask());
    // A reading after a pick leaves no selection and raises no box.
    QCOMPARE(b.files.itemIndex(), -1);
    QVERIFY(m_boxes.isEmpty());
}

void BrowserTest::filterPickOnVanishedFolder()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir) + "/list";
    QVERIFY(makeFolder(folder));
    QVERIFY(fillListing(folder));
    klw::changeDirectory(folder);
    Browser b;
    // The folder disappears after the list has read it.
    QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());

    // The pick raises one box. The filter stays on the MIDI entry and the list takes its mask, but
    // the list keeps its old listing.
    pickEntry(b.filter, 1);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Datei nicht gefunden."));
    QCOMPARE(b.filter.currentIndex(), 1);
    QCOMPARE(b.files.mask(), QStringLiteral("*.mid"));
    QCOMPARE(items(b.files), allSounds);
}

void BrowserTest::folderEntries_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("volMounted");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<int>("currentRow");

    // One tree: the chain always starts at "/", whatever volumes it crosses.
    const QStringList chain = folderParts(m_vol);
    // Ancestors of the current folder show the open picture, the current folder the current
    // picture, and its subfolders the closed one.
    const auto open = [](qsizetype count) { return QStringList(count, "open"); };
    // Rows are '/', the parts of m_vol, music, live, then live's subfolders sorted without regard
    // to case. The hidden folder, the dangling link and the file are left out; the link to alpha
    // is kept.
    QTest::newRow("below a mount point")
        << m_live << true
        << QStringList("/") + chain + QStringList{"music", "live", "alpha", "Beta", "link", "Zeta"}
        << open(chain.size() + 2) + QStringList{"current", "closed", "closed", "closed", "closed"}
        << int(chain.size()) + 2;
    QTest::newRow("at a mount point")
        << m_vol << true << QStringList("/") + chain + QStringList{"music"}
        << open(chain.size()) + QStringList{"current", "closed"} << int(chain.size());
    // With only '/' as a drive the chain is the same, and only the drive differs.
    QTest::newRow("on the root volume")
        << m_vol + "/music" << false << QStringList("/") + chain + QStringList{"music", "live"}
        << open(chain.size() + 1) + QStringList{"current", "closed"} << int(chain.size()) + 1;
}

void BrowserTest::folderEntries()
{
    QFETCH(QByteArray, folder);
    QFETCH(bool, volMounted);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, pictures);
    QFETCH(int, currentRow);

    klw::changeDirectory(folder);
    TDirectoryListBox folders;
    // Only '/' is given when vol is not to count as mounted.
    folders.setDrives(volMounted ? m_drives : QList<klw::Drive>{volume("/")});

    QCOMPARE(folders.directory(), folder);
    // The drive is the deeper of '/' and vol that the folder lies on.
    QCOMPARE(folders.drive(), volMounted ? m_vol : QByteArray("/"));
    QCOMPARE(::texts(folders), texts);
    QCOMPARE(pictureNames(folders), pictures);
    QCOMPARE(folders.currentIndex().row(), currentRow);
    // The current row is also the selected one.
    QVERIFY(folders.selectionModel()->isRowSelected(currentRow, {}));
    // The current row's tool tip is the folder's full path.
    QCOMPARE(folders.currentIndex().data(Qt::ToolTipRole).toString(), QFile::decodeName(folder));
    for (const QString& description : ::texts(folders, Qt::AccessibleDescriptionRole))
        QVERIFY(!description.isEmpty());
}

void BrowserTest::openEntry_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("drive");

    // From vol/music/live, with vol a mount point: "/", the folders down to vol, music, live,
    // then its subfolders alpha, Beta, link and Zeta.
    const int vol = int(folderParts(m_vol).size());
    QTest::newRow("root entry leaves the volume") << 0 << QByteArray("/") << QByteArray("/");
    QTest::newRow("folder above the mount point")
        << vol - 1 << m_vol.left(m_vol.lastIndexOf('/')) << QByteArray("/");
    QTest::newRow("the mount point") << vol << m_vol << m_vol;
    QTest::newRow("folder on the way") << vol + 1 << m_vol + "/music" << m_vol;
    QTest::newRow("subfolder") << vol + 3 << m_live + "/alpha" << m_vol;
    // Opening link gives alpha's path, which is the folder the system reports after entering it.
    QTest::newRow("linked subfolder, as the system reports it")
        << vol + 5 << m_live + "/alpha" << m_vol;
    // Opening the current row changes nothing: no directoryChanged and no reading.
    QTest::newRow("current folder does nothing") << vol + 2 << m_live << m_vol;
}

void BrowserTest::openEntry()
{
    QFETCH(int, row);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, drive);

    klw::changeDirectory(m_live);
    Browser b(m_drives);
    // modelReset on the file model counts the file list's readings.
    QSignalSpy readings(b.files.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&b.folders, &TDirectoryListBox::directoryChanged);

    openWithEnter(b.folders, row);
    QCOMPARE(b.folders.directory(), folder);
    QCOMPARE(b.folders.drive(), drive);
    QCOMPARE(changes.count(), folder == m_live ? 0 : 1);
    QCOMPARE(b.files.directory(), folder);
    QCOMPARE(klw::currentDirectory(), folder);
    QCOMPARE(readings.count(), folder == m_live ? 0 : 1);
    // Whatever was opened, the row that is now current shows the current picture.
    QCOMPARE(pictureNames(b.folders).at(b.folders.currentIndex().row()), QStringLiteral("current"));
    QVERIFY(m_boxes.isEmpty());
}

void BrowserTest::doubleClickOpensFolder()
{
    klw::changeDirectory(m_vol + "/music");
    Browser b(m_drives);
    b.folders.resize(249, 161);
    b.folders.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.folders));

    // From vol/music: '/' and the chain fill rows 0 to vol, music is vol + 1, and live follows at
    // vol + 2.
    const int liveRow = int(folderParts(m_vol).size()) + 2;
    const QRect live = b.folders.visualRect(b.folders.model()->index(liveRow, 0));
    doubleClick(b.folders.viewport(), live.center());
    QCOMPARE(b.folders.directory(), m_live);
    QCOMPARE(b.files.directory(), m_live);
}

void BrowserTest::failedOpen_data()
{
    QTest::addColumn<QByteArray>("subfolder");
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("text");

    QTest::newRow("subfolder deleted meanwhile")
        << QByteArray("vanishing") << false << QStringLiteral("Datei nicht gefunden.");
    QTest::newRow("subfolder without permission")
        << QByteArray("locked") << true << QStringLiteral("Dateizugriff verweigert.");
    QTest::newRow("subfolder that can be entered but not listed")
        << QByteArray("enterOnly") << true << QStringLiteral("Dateizugriff verweigert.");
}

void BrowserTest::failedOpen()
{
    QFETCH(QByteArray, subfolder);
    QFETCH(bool, unprivileged);
    QFETCH(QString, text);

    QTemporaryDir dir;
    // Others may pass through the temporary folder, so the unprivileged run reaches base and only
    // the subfolders' bits count.
    QVERIFY(::chmod(fstest::folderOf(dir).constData(), 0755) == 0);
    const QByteArray folder = fstest::folderOf(dir) + "/base";
    QVERIFY(makeFolder(folder));
    QVERIFY(fillListing(folder));
    QVERIFY(makeFolder(folder + "/vanishing"));
    QVERIFY(::mkdir((folder + "/locked").constData(), 0) == 0);
    QVERIFY(::mkdir((folder + "/enterOnly").constData(), 0111) == 0);
    klw::changeDirectory(folder);
    Browser b({volume("/")});
    const QStringList entries = texts(b.folders);
    // The entry's row in the listing read before removal. Row 0 is '/', so a found subfolder lies
    // further down.
    const int row = int(entries.indexOf(QFile::decodeName(subfolder)));
    QVERIFY(row > 0);
    // vanishing is removed only after it was listed, so its entry is still there to open.
    QVERIFY(::rmdir((folder + "/vanishing").constData()) == 0);

    {
        std::optional<fstest::AsUnprivileged> guard;
        if (unprivileged)
            guard.emplace();
        // The guard ends with this block, before the checks and the chmod calls below.
        openWithEnter(b.folders, row);
    }
    // One box with the reason. The folder list, its entries and current row, the file list and the
    // working folder all stay as they were.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, text);
    QCOMPARE(b.folders.directory(), folder);
    QCOMPARE(texts(b.folders), entries);
    QCOMPARE(b.folders.currentIndex().row(), row);
    QCOMPARE(b.files.directory(), folder);
    QCOMPARE(items(b.files), allSounds);
    QCOMPARE(klw::currentDirectory(), folder);
    // Rights are given back so the QTemporaryDir can remove the folders.
    QVERIFY(::chmod((folder + "/locked").constData(), 0755) == 0);
    QVERIFY(::chmod((folder + "/enterOnly").constData(), 0755) == 0);
}

void BrowserTest::foldersCompareWithCase()
{
    QTemporaryDir dir;
    const QByteArray root = fstest::folderOf(dir);
    QVERIFY(makeFolder(root + "/A"));
    QVERIFY(makeFolder(root + "/a"));
    QVERIFY(makeFile(root + "/A/upper.mid"));
    QVERIFY(makeFile(root + "/a/lower.mid"));
    klw::changeDirectory(root + "/A");
    Browser b({volume("/")});

    // A and a are two separate folders; opening a lists only its own file.
    b.folders.setDirectory(root + "/a");
    QCOMPARE(b.folders.directory(), root + "/a");
    QCOMPARE(items(b.files), QList<QByteArray>{"lower.mid"});
    // The file list alone goes back to A, and the working folder ends on A.
    b.files.setDirectory(root + "/A");
    QCOMPARE(items(b.files), QList<QByteArray>{"upper.mid"});
    QCOMPARE(klw::currentDirectory(), root + "/A");
}

void BrowserTest::driveRemembersFolder()
{
    QTemporaryDir dir;
    const QByteArray root = fstest::folderOf(dir);
    const QByteArray vol = root + "/vol";
    const QByteArray other = root + "/other";
    QVERIFY(QDir().mkpath(QFile::decodeName(vol + "/music/live")));
    QVERIFY(makeFolder(other));
    klw::changeDirectory(vol + "/music/live");
    Browser b({volume("/"), volume(vol), volume(other)});

    // Switching to a drive not shown before opens its mount point.
    b.folders.setDrive(other);
    QCOMPARE(b.folders.directory(), other);
    QCOMPARE(b.files.directory(), other);
    // Back on vol, the folder last shown there, vol/music/live, returns.
    b.folders.setDrive(vol);
    QCOMPARE(b.folders.directory(), vol + "/music/live");

    QSignalSpy readings(b.files.model(), &QAbstractItemModel::modelReset);
    // Setting the drive that is already set, or setting none, reads nothing and keeps the folder.
    b.folders.setDrive(vol);
    b.folders.setDrive(QByteArray());
    QCOMPARE(readings.count(), 0);
    QCOMPARE(b.folders.directory(), vol + "/music/live");

    // The folder last shown on the drive is gone: the drive's mount point instead.
    b.folders.setDrive(other);
    // The remembered folder is removed while another drive is set.
    QVERIFY(QDir(QFile::decodeName(vol + "/music")).removeRecursively());
    b.folders.setDrive(vol);
    QCOMPARE(b.folders.directory(), vol);
    QCOMPARE(klw::currentDirectory(), vol);
}

void BrowserTest::driveBoxEntries()
{
    TDriveComboBox box;
    // One drive of each kind, with and without a label or a network name.
    const QList<klw::Drive> drives{
        volume("/", klw::DriveKind::Fixed, "system"),
        volume("/media/usb", klw::DriveKind::Removable),
        volume("/mnt/nas", klw::DriveKind::Network, {}, "server:/export"),
        volume("/media/cd", klw::DriveKind::CdRom, "audio"),
        volume("/run", klw::DriveKind::Ram),
    };
    box.setDrives(drives);

    QStringList entries;
    QSet<QString> descriptions;
    for (int i = 0; i < box.count(); ++i) {
        entries.append(box.itemText(i));
        QCOMPARE(box.itemIcon(i).cacheKey(), klw::drivePicture(drives[i].kind).cacheKey());
        descriptions.insert(box.itemData(i, Qt::AccessibleDescriptionRole).toString());
    }
    // The system, CD and RAM drives show their labels in brackets, and the RAM drive's empty label
    // still gives brackets. The removable drive without a label shows only its path, and the
    // network drive shows its network name after a space.
    QCOMPARE(entries, QStringList({"/ [system]", "/media/usb", "/mnt/nas server:/export",
                                   "/media/cd [audio]", "/run []"}));
    // Removing the empty description leaves as many entries as there are drives only if every
    // description is non-empty and no two are equal.
    descriptions.remove(QString());
    QCOMPARE(descriptions.size(), drives.size());
}

void BrowserTest::driveBoxSetDrive()
{
    TDriveComboBox box;
    box.setDrives({volume("/"), volume("/media/usb", klw::DriveKind::Removable),
                   volume("/mnt/nas", klw::DriveKind::Network, {}, "server:/x")});
    // Set before the spy, so this first set is not counted.
    box.setDrive("/");
    QSignalSpy changed(&box, &TDriveComboBox::changed);

    box.setDrive("/");
    QCOMPARE(changed.count(), 0);
    box.setDrive("/media/usb");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(box.drive(), QByteArray("/media/usb"));
    QCOMPARE(box.currentText(), QStringLiteral("/media/usb"));

    // The user picks the entry that is selected already, then the next one.
    emit box.activated(box.currentIndex());
    QCOMPARE(changed.count(), 1);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(box.drive(), QByteArray("/mnt/nas"));

    // New entries keep the selected volume and raise nothing.
    box.setDrives({volume("/mnt/nas", klw::DriveKind::Network), volume("/")});
    QCOMPARE(box.drive(), QByteArray("/mnt/nas"));
    QCOMPARE(changed.count(), 2);

    // A path on no listed drive leaves nothing selected and counts as a change.
    box.setDrive("/not/mounted");
    QCOMPARE(changed.count(), 3);
    QCOMPARE(box.currentIndex(), -1);
    QCOMPARE(box.drive(), QByteArray());
}

void BrowserTest::driveBoxFirstShow()
{
    TDriveComboBox box;
    // A new box selects, among the system's drives, the drive that the working folder lies on.
    QCOMPARE(box.drive(), klw::driveOfPath(klw::systemDrives(), klw::currentDirectory()));
    QSignalSpy changed(&box, &TDriveComboBox::changed);
    QCOMPARE(changed.count(), 0);

    box.show();
    // The first show raises changed once, after show returns; hiding and showing again raises
    // nothing.
    QTRY_COMPARE(changed.count(), 1);
    box.hide();
    box.show();
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
}

void BrowserTest::failedDriveChangeFallsBack()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir) + "/base";
    QVERIFY(makeFolder(folder));
    QVERIFY(fillListing(folder));
    const QList<klw::Drive> drives{
        volume("/", klw::DriveKind::Fixed, "system"),
        volume(fstest::folderOf(dir) + "/gone", klw::DriveKind::Removable)};
    klw::changeDirectory(folder);
    Browser b(drives);
    TDriveComboBox box;
    box.setDrives(drives);
    box.setDrive(b.folders.drive());
    QCOMPARE(box.drive(), QByteArray("/"));

    // What the window's handler does with a change of drive.
    connect(&box, &TDriveComboBox::changed, this, [&] {
        try {
            b.folders.setDrive(box.drive());
        } catch (const klw::EInOutError&) {
            box.setDrive(b.folders.drive());
        }
    });
    QSignalSpy changed(&box, &TDriveComboBox::changed);
    QSignalSpy readings(b.files.model(), &QAbstractItemModel::modelReset);
    const QStringList entries = texts(b.folders);

    // Down picks the missing drive, and its change fails. The handler sets the box back to '/',
    // and that set raises the second change. Nothing is read, and no stop box is recorded because
    // the handler catches the error.
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(box.drive(), QByteArray("/"));
    QCOMPARE(box.currentText(), QStringLiteral("/ [system]"));
    QCOMPARE(b.folders.directory(), folder);
    QCOMPARE(texts(b.folders), entries);
    QCOMPARE(b.files.directory(), folder);
    QCOMPARE(items(b.files), allSounds);
    QCOMPARE(readings.count(), 0);
    QCOMPARE(klw::currentDirectory(), folder);
    QVERIFY(m_boxes.isEmpty());

    // Picking the drive that is selected does nothing.
    emit box.activated(box.currentIndex());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(readings.count(), 0);
}

void BrowserTest::switchedOffControlsTakeNoInput()
{
    klw::changeDirectory(m_live);
    Browser b(m_drives);
    TDriveComboBox box;
    box.setDrives(m_drives);
    QSignalSpy changed(&box, &TDriveComboBox::changed);
    b.folders.setEnabled(false);
    b.filter.setEnabled(false);
    box.setEnabled(false);

    // Return on a disabled folder list opens nothing.
    openWithEnter(b.folders, 3);
    QCOMPARE(b.folders.directory(), m_live);
    // A disabled filter keeps entry 0 and the list keeps its mask; a disabled drive box raises no
    // change.
    QTest::keyClick(&b.filter, Qt::Key_Down);
    QCOMPARE(b.filter.currentIndex(), 0);
    QCOMPARE(b.files.mask(), soundMask);
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(changed.count(), 0);

    // The file list stays on: its double-click still arrives.
    QSignalSpy dblClick(&b.files, &TFileListBox::dblClick);
    b.files.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.files));
    doubleClick(b.files.viewport(), QPoint(5, 5));
    QCOMPARE(dblClick.count(), 1);
}

void BrowserTest::picturesDrawnAtRatio_data()
{
    QTest::addColumn<QIcon>("picture");
    QTest::newRow("FLOPPY") << klw::drivePicture(klw::DriveKind::Removable);
    QTest::newRow("HARD") << klw::drivePicture(klw::DriveKind::Fixed);
    QTest::newRow("NETWORK") << klw::drivePicture(klw::DriveKind::Network);
    QTest::newRow("CDROM") << klw::drivePicture(klw::DriveKind::CdRom);
    QTest::newRow("RAM") << klw::drivePicture(klw::DriveKind::Ram);
    QTest::newRow("OPENFOLDER") << klw::folderPicture(klw::FolderPicture::Open);
    QTest::newRow("CURRENTFOLDER") << klw::folderPicture(klw::FolderPicture::Current);
    QTest::newRow("CLOSEDFOLDER") << klw::folderPicture(klw::FolderPicture::Closed);
}

void BrowserTest::picturesDrawnAtRatio()
{
    QFETCH(QIcon, picture);

    // 16 × 16 at device pixel ratio 2 must give a 32 × 32 pixmap that carries the ratio 2.
    const QPixmap sharp = picture.pixmap(QSize(16, 16), 2.0);
    QCOMPARE(sharp.size(), QSize(32, 32));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    const QImage image = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
    // Some pixels, but not all, must be opaque: a picture is drawn on a transparent background.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) == 255;
    }
    QVERIFY(opaque > 0);
    QVERIFY(opaque < image.width() * image.height());
    // Drawn at the ratio, not the small picture blown up.
    const QImage blownUp = picture.pixmap(QSize(16, 16), 1.0)
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32)
                               .scaled(32, 32);
    QVERIFY(image != blownUp);

    // In the disabled mode every fully opaque pixel must be grey, with red, green and blue equal;
    // partly transparent pixels are not checked.
    const QImage disabled = picture.pixmap(QSize(16, 16), 1.0, QIcon::Disabled)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    bool grey = true;
    for (int y = 0; y < disabled.height(); ++y) {
        for (int x = 0; x < disabled.width(); ++x) {
            const QRgb pixel = disabled.pixel(x, y);
            if (qAlpha(pixel) == 255 &&
                (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel)))
                grey = false;
        }
    }
    QVERIFY(grey);
}

void BrowserTest::picturesDiffer()
{
    const QList<QIcon> pictures{
        klw::drivePicture(klw::DriveKind::Removable),
        klw::drivePicture(klw::DriveKind::Fixed),
        klw::drivePicture(klw::DriveKind::Network),
        klw::drivePicture(klw::DriveKind::CdRom),
        klw::drivePicture(klw::DriveKind::Ram),
        klw::folderPicture(klw::FolderPicture::Open),
        klw::folderPicture(klw::FolderPicture::Current),
        klw::folderPicture(klw::FolderPicture::Closed),
    };
    QList<QImage> images;
    // At 16 × 16 and ratio 1, no two of the eight pictures may be equal; a failure names the two
    // indexes.
    for (const QIcon& picture : pictures)
        images.append(picture.pixmap(QSize(16, 16), 1.0).toImage());
    for (qsizetype i = 0; i < images.size(); ++i) {
        for (qsizetype j = i + 1; j < images.size(); ++j)
            QVERIFY2(images[i] != images[j], qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
    }
}

QTEST_MAIN(BrowserTest)
#include "tst_browser.moc"
