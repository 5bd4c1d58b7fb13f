// The file list: what it lists, when it reads, how it is clicked.
#include "BrowserSupport.h"
#include "Exceptions.h"
#include "FilePath.h"
#include "FolderListing.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>

#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace browsertest;

class FileListTest : public BrowserFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpTree(); }
    // The fixture is set up once per run, and init runs before every test slot.
    void init();
    void cleanupTestCase() { tearDown(); }

    void fileListReadsStartFolder();
    void sortedWithoutRegardToCase_data();
    void sortedWithoutRegardToCase();
    void startInVanishedFolder();
    void laterFileShowsAfterReading_data();
    void laterFileShowsAfterReading();
    void readingClearsSelection();
    void failedReading_data();
    void failedReading();
    void rootFolderJoinsWithoutSecondSlash();
    void namesKeptAsBytes();
    void mouseAndKeys();
    void rightClickShowsPopup();

private:
    // Each test's own folder, filled by fillListing and made the current directory.
    std::unique_ptr<QTemporaryDir> m_listingDir;
    // The path of m_listingDir as bytes; tests compare directory() and currentDirectory() against
    // it.
    QByteArray m_listing;
};

void FileListTest::init()
{
    // resetEach comes first, so the m_boxes that the tests inspect start empty before anything new
    // is built.
    resetEach();
    // A fresh temporary folder for each test, so that files a test adds (new.mid, f.mid/one.mid)
    // are not seen by the next one.
    m_listingDir = std::make_unique<QTemporaryDir>();
    m_listing = fstest::folderOf(*m_listingDir);
    QVERIFY(fillListing(m_listing));
    // A TFileListBox built without arguments reads the current directory, so this makes every
    // test's box start on the filled listing.
    klw::changeDirectory(m_listing);
}

// A freshly built box takes the process's current folder and soundMask, lists allSounds with their
// names as display text, starts with no selection, and raises no box.
void FileListTest::fileListReadsStartFolder()
{
    const QByteArray folder = m_listing;

    TFileListBox box;
    QCOMPARE(box.directory(), folder);
    QCOMPARE(box.mask(), soundMask);
    QCOMPARE(items(box), allSounds);
    QCOMPARE(texts(box), QStringList({"A.mid", "b.WAV", "c.mp3"}));
    QCOMPARE(box.itemIndex(), -1);
    QVERIFY(m_boxes.isEmpty());
}

// In each row the order of the bytes is another: only an order that leaves case aside passes.
void FileListTest::sortedWithoutRegardToCase_data()
{
    // Each row holds the names already in the expected order. With a byte order, "B.wav" (0x42)
    // and "D.mid" (0x44) would come before "a.mid" (0x61), and "Anfang.wav" (0x41) before
    // "_intro.mid" (0x5F); ignoring case, 'a' becomes 0x61 and sorts after '_'.
    QTest::addColumn<QList<QByteArray>>("listed");

    QTest::newRow("small letter before a later capital")
        << QList<QByteArray>{"a.mid", "B.wav", "c.mp3", "D.mid"};
    QTest::newRow("underscore before a capital") << QList<QByteArray>{"_intro.mid", "Anfang.wav"};
}

void FileListTest::sortedWithoutRegardToCase()
{
    QFETCH(QList<QByteArray>, listed);
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    // The files are created in the expected order, so the check relies on the box sorting them,
    // not on creation order.
    for (const QByteArray& name : listed)
        QVERIFY(makeFile(folder + '/' + name));
    klw::changeDirectory(folder);

    TFileListBox box;
    // The comparison is exact: it covers both the order and the fact that every row's names match
    // the default mask.
    QCOMPARE(items(box), listed);
}

void FileListTest::startInVanishedFolder()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir) + "/gone";
    QVERIFY(makeFolder(folder));
    klw::changeDirectory(folder);
    // The process now stands in a folder that no longer exists, so the first reading during
    // construction fails.
    QVERIFY(::rmdir(folder.constData()) == 0);

    // Both widgets are built on the missing folder; the checks below show the failure leaves the
    // file list, the folder list and the combo empty.
    Browser b;
    TDriveComboBox drives;
    // One box for the one problem, from the file list.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Klangwaage"));
    QCOMPARE(m_boxes[0].text, QStringLiteral("Datei nicht gefunden."));
    QCOMPARE(b.files.count(), 0);
    QCOMPARE(b.folders.model()->rowCount(), 0);
    QCOMPARE(b.folders.drive(), QByteArray());
    QCOMPARE(drives.currentIndex(), -1);

    // Without a drive on either side the first change finds nothing to do, and nothing
    // raises it again.
    QSignalSpy changed(&drives, &TDriveComboBox::changed);
    // The handler hands the combo's drive to the folder list and, when that throws EInOutError,
    // sets the combo back to the folder list's drive.
    connect(&drives, &TDriveComboBox::changed, this, [&] {
        try {
            b.folders.setDrive(drives.drive());
        } catch (const klw::EInOutError&) {
            drives.setDrive(b.folders.drive());
        }
    });
    drives.show();
    // Showing the combo emits changed once. The checks after processEvents confirm that the
    // handler's reset neither emits changed again nor raises a second box.
    QTRY_COMPARE(changed.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_boxes.size(), 1);
}

void FileListTest::laterFileShowsAfterReading_data()
{
    QTest::addColumn<int>("reading");
    QTest::newRow("Aktualisieren") << 0;
    QTest::newRow("another file type") << 1;
    QTest::newRow("another folder and back") << 2;
}

void FileListTest::laterFileShowsAfterReading()
{
    QFETCH(int, reading);
    const QByteArray folder = m_listing;
    Browser b;

    // new.mid is created after the Browser has read the folder, so it only appears after a real
    // reading.
    QVERIFY(makeFile(folder + "/new.mid"));
    // Handing the list what it has already reads nothing.
    b.files.setDirectory(folder);
    b.files.setMask(soundMask);
    b.folders.setDirectory(folder);
    // new.mid is still missing, which proves the three setters above, given unchanged values, did
    // not read.
    QCOMPARE(items(b.files), allSounds);

    switch (reading) {
    case 0:
        b.files.readFolder();
        break;
    case 1:
        // "*.mid" differs from soundMask, so the setter reads again; new.mid matches the new mask.
        b.files.setMask(QStringLiteral("*.mid"));
        break;
    case 2:
        // Leaving for f.mid, where nothing is listed, makes the return to folder a real change of
        // folder and therefore a reading.
        b.folders.setDirectory(folder + "/f.mid");
        QCOMPARE(b.files.count(), 0);
        b.folders.setDirectory(folder);
        break;
    }
    QVERIFY(items(b.files).contains("new.mid"));
}

void FileListTest::readingClearsSelection()
{
    const QByteArray folder = m_listing;
    QVERIFY(makeFile(folder + "/f.mid/one.mid"));
    QVERIFY(makeFile(folder + "/f.mid/two.mid"));
    Browser b;

    // The readings run in this order. setMask("*") comes before entering f.mid, so both one.mid
    // and two.mid are listed there and row 1 exists to be selected in every round.
    const std::function<void()> readings[] = {
        [&] { b.files.readFolder(); },
        [&] { b.files.setMask(QStringLiteral("*")); },
        [&] { b.files.setDirectory(folder + "/f.mid"); },
        [&] { b.files.setDirectory(folder); },
    };
    for (const auto& read : readings) {
        // Row 1 is selected again before each reading, so every round starts from a selection.
        b.files.selectionModel()->select(b.files.model()->index(1, 0),
                                         QItemSelectionModel::ClearAndSelect);
        QCOMPARE(b.files.itemIndex(), 1);
        read();
        QCOMPARE(b.files.itemIndex(), -1);
    }
}

void FileListTest::failedReading_data()
{
    QTest::addColumn<bool>("deleteFolder");
    // The columns are: whether the folder is deleted first; the target; whether to run under
    // AsUnprivileged; and the expected EInOutError message.
    QTest::addColumn<QByteArray>("target"); // below the listed folder; empty: read it again
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("text");

    QTest::newRow("Aktualisieren after the folder was deleted")
        << true << QByteArray() << false << QStringLiteral("Datei nicht gefunden");
    QTest::newRow("folder that does not exist")
        << false << QByteArray("missing") << false << QStringLiteral("Datei nicht gefunden");
    QTest::newRow("path through a file")
        << false << QByteArray("A.mid/sub") << false << QStringLiteral("Ungültiger Dateiname");
    QTest::newRow("folder without permission")
        << false << QByteArray("locked") << true << QStringLiteral("Dateizugriff verweigert");
    QTest::newRow("folder that can be entered but not listed")
        << false << QByteArray("enterOnly") << true << QStringLiteral("Dateizugriff verweigert");
}

void FileListTest::failedReading()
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
    // Mode 0 allows no access at all. Mode 0111 allows entering the folder but not reading its
    // names, which the last data row relies on.
    QVERIFY(::mkdir((folder + "/locked").constData(), 0) == 0);
    QVERIFY(::mkdir((folder + "/enterOnly").constData(), 0111) == 0);
    klw::changeDirectory(folder);
    // The box is built before anything is damaged, so it holds allSounds from a successful
    // reading.
    TFileListBox box;
    // This restores 0755 on both folders so that removeRecursively and the temporary folder's
    // cleanup can read them.
    const auto unlock = [&] {
        return ::chmod((folder + "/locked").constData(), 0755) == 0 &&
               ::chmod((folder + "/enterOnly").constData(), 0755) == 0;
    };
    if (deleteFolder) {
        QVERIFY(unlock());
        QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());
    }

    try {
        // The optional keeps the guard only for rows marked unprivileged, and it ends with the try
        // block, before the checks and unlock below.
        std::optional<fstest::AsUnprivileged> guard;
        if (unprivileged)
            guard.emplace();
        if (target.isEmpty())
            box.readFolder();
        else
            box.setDirectory(folder + '/' + target);
        // This is reached only when neither call throws.
        QFAIL("no error raised");
    } catch (const klw::EInOutError& error) {
        QCOMPARE(error.message(), text);
    }
    // A failed reading leaves the previous items and directory in place.
    QCOMPARE(items(box), allSounds);
    QCOMPARE(box.directory(), folder);
    // The current directory is checked only while the listing folder still exists.
    if (!deleteFolder) {
        QCOMPARE(klw::currentDirectory(), folder);
        QVERIFY(unlock());
    }
}

void FileListTest::rootFolderJoinsWithoutSecondSlash()
{
    const QByteArray folder = m_listing;
    // "/" is the only drive, so the root folder belongs to it.
    Browser b({volume("/")});

    b.folders.setDirectory("/");
    QCOMPARE(b.folders.directory(), QByteArray("/"));
    QCOMPARE(b.files.directory(), QByteArray("/"));
    QCOMPARE(klw::currentDirectory(), QByteArray("/"));
    // Joining onto "/" gives "/x.mid", not "//x.mid".
    QCOMPARE(klw::joinPath(b.files.directory(), "x.mid"), QByteArray("/x.mid"));
    // At the root the chain is just "/", drawn as the current folder at row 0.
    QCOMPARE(texts(b.folders).first(), QStringLiteral("/"));
    QCOMPARE(pictureNames(b.folders).first(), QStringLiteral("current"));
    QCOMPARE(b.folders.currentIndex().row(), 0);

    // A trailing "/" names the same folder.
    b.files.setDirectory(folder + '/');
    // The stored directory drops the trailing slash, so it compares equal to the plain path.
    QCOMPARE(b.files.directory(), folder);
    QCOMPARE(items(b.files), allSounds);
}

void FileListTest::namesKeptAsBytes()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    // The string literal is split so that the hex escape stops after its two digits and does not
    // absorb the "cd" that follows.
    const QByteArray latin1Name = "ab\xff"
                                  "cd.mp3";
    QVERIFY(makeFile(folder + '/' + latin1Name));
    QVERIFY(makeFile(folder + "/real.wav"));
    // good.mid points at real.wav and is listed. dangling.wav points at a missing file and is
    // absent from the expected items.
    QVERIFY(::symlink("real.wav", (folder + "/good.mid").constData()) == 0);
    QVERIFY(::symlink("missing.wav", (folder + "/dangling.wav").constData()) == 0);
    klw::changeDirectory(folder);

    TFileListBox box;
    // Items keep the raw bytes of the names; only the display text replaces the byte that does not
    // decode, with U+FFFD.
    QCOMPARE(items(box), QList<QByteArray>({latin1Name, "good.mid", "real.wav"}));
    QCOMPARE(texts(box).first(), QStringLiteral("ab\uFFFDcd.mp3"));
    // access() on the joined raw bytes shows that the stored item still names the file on disk.
    QCOMPARE(::access(klw::joinPath(box.directory(), box.item(0)).constData(), F_OK), 0);
}

// A selection lasts until the next reading: neither a Ctrl+click on the selected entry nor a
// click beside the entries takes it away, so a double-click anywhere in the list opens it. Only
// the left button double-clicks, and the first Down in a list without a selection selects the
// first entry.
void FileListTest::mouseAndKeys()
{
    const QByteArray folder = m_listing;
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
    const QRect last = box.visualRect(box.model()->index(2, 0));
    const QPoint empty(last.center().x(), last.bottom() + 20);
    QVERIFY(box.viewport()->rect().contains(empty));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(box.itemIndex(), 1);
    // A Ctrl+click on the already selected row would toggle it off in a plain list view; here the
    // selection must stay.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, Qt::ControlModifier, second);
    QCOMPARE(box.itemIndex(), 1);
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, empty);
    QCOMPARE(box.itemIndex(), 1);

    // Right and middle double-clicks on a row emit no dblClick.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton})
        QTest::mouseDClick(box.viewport(), button, {}, second);
    QCOMPARE(dblClick.count(), 0);
    doubleClick(box.viewport(), second);
    QCOMPARE(dblClick.count(), 1);
    QCOMPARE(box.itemIndex(), 1);
    // The click beside the entries still emits dblClick and keeps row 1, so the double-click acts
    // on the kept selection.
    doubleClick(box.viewport(), empty);
    QCOMPARE(dblClick.count(), 2);
    QCOMPARE(box.itemIndex(), 1);
}

void FileListTest::rightClickShowsPopup()
{
    TFileListBox box;
    QMenu menu;
    menu.addAction(QStringLiteral("Aktualisieren"));
    box.setPopupMenu(&menu);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy aboutToShow(&menu, &QMenu::aboutToShow);

    const QPoint at(5, 5);
    // The context menu event is sent straight to the viewport, marked as coming from the mouse;
    // the box must open the menu given to setPopupMenu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(box.viewport(), &event);
    QCOMPARE(aboutToShow.count(), 1);
    QVERIFY(menu.isVisible());
    // The menu is closed so that it does not stay open after the test.
    menu.close();
}

QTEST_MAIN(FileListTest)
#include "tst_filelist.moc"
