// The drive box: its entries, its change, the fall-back after a failed change.
#include "BrowserSupport.h"
#include "Exceptions.h"
#include "FolderListing.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>

#include <optional>

#include <sys/stat.h>

using namespace browsertest;

// Fixture for the drive box tests; QtTest calls initTestCase once before all tests, init before
// each one and cleanupTestCase after the last, so every test starts from the state resetEach
// leaves.
class DriveBoxTest : public BrowserFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpTree(); }
    void init() { resetEach(); }
    void cleanupTestCase() { tearDown(); }

    void driveBoxEntries();
    void driveBoxSetDrive();
    void driveBoxFirstShow();
    void failedDriveChangeFallsBack();
    void switchedOffControlsTakeNoInput();
};

// The expected texts show the entry format: a fixed or CD volume adds its label in brackets, a
// network volume adds its remote name after a space, a removable one with no label is bare, and a
// RAM volume shows empty brackets.
void DriveBoxTest::driveBoxEntries()
{
    TDriveComboBox box;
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
        // Comparing icons by cache key against drivePicture of drives[i] also proves the entries
        // keep the order they were given in.
        QCOMPARE(box.itemIcon(i).cacheKey(), klw::drivePicture(drives[i].kind).cacheKey());
        descriptions.insert(box.itemData(i, Qt::AccessibleDescriptionRole).toString());
    }
    QCOMPARE(entries, QStringList({"/ [system]", "/media/usb", "/mnt/nas server:/export",
                                   "/media/cd [audio]", "/run []"}));
    // Dropping the empty string and then matching the count proves every entry has a non-empty
    // description and no two descriptions are the same.
    descriptions.remove(QString());
    QCOMPARE(descriptions.size(), drives.size());
}

void DriveBoxTest::driveBoxSetDrive()
{
    TDriveComboBox box;
    box.setDrives({volume("/"), volume("/media/usb", klw::DriveKind::Removable),
                   volume("/mnt/nas", klw::DriveKind::Network, {}, "server:/x")});
    // The first drive is selected before the spy exists, so that selection is not counted.
    box.setDrive("/");
    QSignalSpy changed(&box, &TDriveComboBox::changed);

    // Selecting the drive that is already current raises nothing.
    box.setDrive("/");
    QCOMPARE(changed.count(), 0);
    box.setDrive("/media/usb");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(box.drive(), QByteArray("/media/usb"));
    QCOMPARE(box.currentText(), QStringLiteral("/media/usb"));

    // The user picks the entry that is selected already, then the next one.
    emit box.activated(box.currentIndex());
    QCOMPARE(changed.count(), 1);
    // The Down key moves to the next entry, and that counts as a change just like setDrive.
    QTest::keyClick(&box, Qt::Key_Down);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(box.drive(), QByteArray("/mnt/nas"));

    // New entries keep the selected volume and raise nothing.
    box.setDrives({volume("/mnt/nas", klw::DriveKind::Network), volume("/")});
    QCOMPARE(box.drive(), QByteArray("/mnt/nas"));
    QCOMPARE(changed.count(), 2);

    // A path on no listed volume clears the selection, leaving index -1 and an empty drive, and
    // this still raises changed.
    box.setDrive("/not/mounted");
    QCOMPARE(changed.count(), 3);
    QCOMPARE(box.currentIndex(), -1);
    QCOMPARE(box.drive(), QByteArray());
}

void DriveBoxTest::driveBoxFirstShow()
{
    TDriveComboBox box;
    // Before it is shown, the box already holds the drive of the current directory and has raised
    // nothing.
    QCOMPARE(box.drive(), klw::driveOfPath(klw::systemDrives(), klw::currentDirectory()));
    QSignalSpy changed(&box, &TDriveComboBox::changed);
    QCOMPARE(changed.count(), 0);

    box.show();
    // The first show raises changed once, which may happen after show returns, so the check is
    // retried; later shows raise nothing more.
    QTRY_COMPARE(changed.count(), 1);
    box.hide();
    box.show();
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
}

void DriveBoxTest::failedDriveChangeFallsBack()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir) + "/base";
    QVERIFY(makeFolder(folder));
    QVERIFY(fillListing(folder));
    // The "/gone" folder is never created, so changing to that drive fails; the folder made under
    // the temporary directory falls under "/".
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

    QTest::keyClick(&box, Qt::Key_Down);
    // Two signals: one for the move to "/gone" and one for the return to "/".
    QCOMPARE(changed.count(), 2);
    QCOMPARE(box.drive(), QByteArray("/"));
    QCOMPARE(box.currentText(), QStringLiteral("/ [system]"));
    QCOMPARE(b.folders.directory(), folder);
    QCOMPARE(texts(b.folders), entries);
    QCOMPARE(b.files.directory(), folder);
    QCOMPARE(items(b.files), allSounds);
    // No model reset means the file list was not read again after the failed change.
    QCOMPARE(readings.count(), 0);
    QCOMPARE(klw::currentDirectory(), folder);
    QVERIFY(m_boxes.isEmpty());

    // Picking the drive that is selected does nothing.
    emit box.activated(box.currentIndex());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(readings.count(), 0);
}

void DriveBoxTest::switchedOffControlsTakeNoInput()
{
    klw::changeDirectory(m_live);
    Browser b(m_drives);
    TDriveComboBox box;
    box.setDrives(m_drives);
    QSignalSpy changed(&box, &TDriveComboBox::changed);
    b.folders.setEnabled(false);
    b.filter.setEnabled(false);
    box.setEnabled(false);

    // Each control is switched off, so Enter on row 3, the Down key on the filter and the Down key
    // on the box must all leave their state as it was.
    openWithEnter(b.folders, 3);
    QCOMPARE(b.folders.directory(), m_live);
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
    // The file list was not switched off, so exactly one double-click reaches it.
    QCOMPARE(dblClick.count(), 1);
}

// QTEST_MAIN supplies main, which creates the application object and runs every private slot of
// DriveBoxTest.
QTEST_MAIN(DriveBoxTest)
#include "tst_drivebox.moc"
