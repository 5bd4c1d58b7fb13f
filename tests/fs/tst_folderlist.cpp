// The folder list: its entries from "/", changing folders and drives, its pictures.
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

class FolderListTest : public BrowserFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpTree(); }
    void init() { resetEach(); }
    void cleanupTestCase() { tearDown(); }

    void folderEntries_data();
    void folderEntries();
    void openEntry_data();
    void openEntry();
    void doubleClickOpensFolder();
    void failedOpen_data();
    void failedOpen();
    void foldersCompareWithCase();
    void driveRemembersFolder();
    void picturesDrawnAtRatio_data();
    void picturesDrawnAtRatio();
    void picturesDiffer();
};

void FolderListTest::folderEntries_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("volMounted");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<int>("currentRow");

    // One tree: the chain always starts at "/", whatever volumes it crosses.
    const QStringList chain = folderParts(m_vol);
    // Builds a list of count "open" picture names, for the folders above the current one.
    const auto open = [](qsizetype count) { return QStringList(count, "open"); };
    // "/" is row 0 and the chain fills rows 1 to chain.size(), ending at the mount point. music
    // and live follow, so live is current at chain.size() + 2. Subfolders are sorted ignoring
    // case: by bytes, Beta (0x42) and Zeta (0x5A) would come before alpha (0x61).
    QTest::newRow("below a mount point")
        << m_live << true
        << QStringList("/") + chain + QStringList{"music", "live", "alpha", "Beta", "link", "Zeta"}
        << open(chain.size() + 2) + QStringList{"current", "closed", "closed", "closed", "closed"}
        << int(chain.size()) + 2;
    QTest::newRow("at a mount point")
        << m_vol << true << QStringList("/") + chain + QStringList{"music"}
        << open(chain.size()) + QStringList{"current", "closed"} << int(chain.size());
    // With only "/" mounted the same folders are listed, but the drive reported is "/".
    QTest::newRow("on the root volume")
        << m_vol + "/music" << false << QStringList("/") + chain + QStringList{"music", "live"}
        << open(chain.size() + 1) + QStringList{"current", "closed"} << int(chain.size()) + 1;
}

void FolderListTest::folderEntries()
{
    QFETCH(QByteArray, folder);
    QFETCH(bool, volMounted);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, pictures);
    QFETCH(int, currentRow);

    klw::changeDirectory(folder);
    TDirectoryListBox folders;
    // volMounted chooses between every drive in m_drives and "/" alone, which decides whether
    // m_vol counts as a drive.
    folders.setDrives(volMounted ? m_drives : QList<klw::Drive>{volume("/")});

    QCOMPARE(folders.directory(), folder);
    QCOMPARE(folders.drive(), volMounted ? m_vol : QByteArray("/"));
    QCOMPARE(browsertest::texts(folders), texts);
    QCOMPARE(pictureNames(folders), pictures);
    QCOMPARE(folders.currentIndex().row(), currentRow);
    QVERIFY(folders.selectionModel()->isRowSelected(currentRow, {}));
    // The current entry's tooltip is the full path, and every entry must carry a non-empty
    // accessible description.
    QCOMPARE(folders.currentIndex().data(Qt::ToolTipRole).toString(), QFile::decodeName(folder));
    for (const QString& description : browsertest::texts(folders, Qt::AccessibleDescriptionRole))
        QVERIFY(!description.isEmpty());
}

void FolderListTest::openEntry_data()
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
    // Row vol + 5 is the link entry; directory() ends in alpha, the path the system reports after
    // following it, not the link's name.
    QTest::newRow("linked subfolder, as the system reports it")
        << vol + 5 << m_live + "/alpha" << m_vol;
    // Row vol + 2 is live itself, so opening it changes nothing and reads nothing.
    QTest::newRow("current folder does nothing") << vol + 2 << m_live << m_vol;
}

void FolderListTest::openEntry()
{
    QFETCH(int, row);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, drive);

    klw::changeDirectory(m_live);
    Browser b(m_drives);
    // modelReset on the file list counts its readings; directoryChanged counts folder changes.
    QSignalSpy readings(b.files.model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&b.folders, &TDirectoryListBox::directoryChanged);

    openWithEnter(b.folders, row);
    QCOMPARE(b.folders.directory(), folder);
    QCOMPARE(b.folders.drive(), drive);
    // Both counts are 0 only when the row is the current folder; every other row changes folder
    // once and reads once.
    QCOMPARE(changes.count(), folder == m_live ? 0 : 1);
    QCOMPARE(b.files.directory(), folder);
    QCOMPARE(klw::currentDirectory(), folder);
    QCOMPARE(readings.count(), folder == m_live ? 0 : 1);
    QCOMPARE(pictureNames(b.folders).at(b.folders.currentIndex().row()), QStringLiteral("current"));
    QVERIFY(m_boxes.isEmpty());
}

void FolderListTest::doubleClickOpensFolder()
{
    klw::changeDirectory(m_vol + "/music");
    Browser b(m_drives);
    b.folders.resize(249, 161);
    b.folders.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b.folders));

    // From vol/music the entries run "/", the chain, music (current) and then live, so live sits
    // at chain.size() + 2.
    const int liveRow = int(folderParts(m_vol).size()) + 2;
    const QRect live = b.folders.visualRect(b.folders.model()->index(liveRow, 0));
    doubleClick(b.folders.viewport(), live.center());
    QCOMPARE(b.folders.directory(), m_live);
    QCOMPARE(b.files.directory(), m_live);
}

void FolderListTest::failedOpen_data()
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

void FolderListTest::failedOpen()
{
    QFETCH(QByteArray, subfolder);
    QFETCH(bool, unprivileged);
    QFETCH(QString, text);

    QTemporaryDir dir;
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
    // The row is looked up by text; it must be above 0, since row 0 is always "/".
    const int row = int(entries.indexOf(QFile::decodeName(subfolder)));
    QVERIFY(row > 0);
    // vanishing is removed only after the list was built, so its entry is still shown when opened.
    QVERIFY(::rmdir((folder + "/vanishing").constData()) == 0);

    {
        std::optional<fstest::AsUnprivileged> guard;
        if (unprivileged)
            guard.emplace();
        openWithEnter(b.folders, row);
    }
    // A failed open raises one box and leaves the folder, the entries, the selected row, the file
    // list and the current directory as they were.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, text);
    QCOMPARE(b.folders.directory(), folder);
    QCOMPARE(texts(b.folders), entries);
    QCOMPARE(b.folders.currentIndex().row(), row);
    QCOMPARE(b.files.directory(), folder);
    QCOMPARE(items(b.files), allSounds);
    QCOMPARE(klw::currentDirectory(), folder);
    QVERIFY(::chmod((folder + "/locked").constData(), 0755) == 0);
    QVERIFY(::chmod((folder + "/enterOnly").constData(), 0755) == 0);
}

void FolderListTest::foldersCompareWithCase()
{
    QTemporaryDir dir;
    const QByteArray root = fstest::folderOf(dir);
    QVERIFY(makeFolder(root + "/A"));
    // A and a are separate folders on a case-sensitive file system, so each holds its own file.
    QVERIFY(makeFolder(root + "/a"));
    QVERIFY(makeFile(root + "/A/upper.mid"));
    QVERIFY(makeFile(root + "/a/lower.mid"));
    klw::changeDirectory(root + "/A");
    Browser b({volume("/")});

    b.folders.setDirectory(root + "/a");
    QCOMPARE(b.folders.directory(), root + "/a");
    QCOMPARE(items(b.files), QList<QByteArray>{"lower.mid"});
    b.files.setDirectory(root + "/A");
    QCOMPARE(items(b.files), QList<QByteArray>{"upper.mid"});
    // The current directory follows the file list's setDirectory to A, so moving from a to A is
    // treated as a real change.
    QCOMPARE(klw::currentDirectory(), root + "/A");
}

void FolderListTest::driveRemembersFolder()
{
    QTemporaryDir dir;
    const QByteArray root = fstest::folderOf(dir);
    const QByteArray vol = root + "/vol";
    const QByteArray other = root + "/other";
    QVERIFY(QDir().mkpath(QFile::decodeName(vol + "/music/live")));
    QVERIFY(makeFolder(other));
    klw::changeDirectory(vol + "/music/live");
    Browser b({volume("/"), volume(vol), volume(other)});

    // The first visit to other lands on its mount point.
    b.folders.setDrive(other);
    QCOMPARE(b.folders.directory(), other);
    QCOMPARE(b.files.directory(), other);
    b.folders.setDrive(vol);
    // Returning to vol restores music/live, the folder the Browser started in.
    QCOMPARE(b.folders.directory(), vol + "/music/live");

    QSignalSpy readings(b.files.model(), &QAbstractItemModel::modelReset);
    // Setting the current drive again, or an empty drive, reads nothing and keeps the folder.
    b.folders.setDrive(vol);
    b.folders.setDrive(QByteArray());
    QCOMPARE(readings.count(), 0);
    QCOMPARE(b.folders.directory(), vol + "/music/live");

    // The folder last shown on the drive is gone: the drive's mount point instead.
    b.folders.setDrive(other);
    QVERIFY(QDir(QFile::decodeName(vol + "/music")).removeRecursively());
    b.folders.setDrive(vol);
    QCOMPARE(b.folders.directory(), vol);
    QCOMPARE(klw::currentDirectory(), vol);
}

void FolderListTest::picturesDrawnAtRatio_data()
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

void FolderListTest::picturesDrawnAtRatio()
{
    QFETCH(QIcon, picture);

    // At ratio 2 a 16×16 request must give 32×32 device pixels.
    const QPixmap sharp = picture.pixmap(QSize(16, 16), 2.0);
    QCOMPARE(sharp.size(), QSize(32, 32));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    const QImage image = sharp.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) == 255;
    }
    // Some pixels are opaque and some are not, so the picture is neither empty nor a filled
    // square.
    QVERIFY(opaque > 0);
    QVERIFY(opaque < image.width() * image.height());
    // Drawn at the ratio, not the small picture blown up.
    const QImage blownUp = picture.pixmap(QSize(16, 16), 1.0)
                               .toImage()
                               .convertToFormat(QImage::Format_ARGB32)
                               .scaled(32, 32);
    QVERIFY(image != blownUp);

    const QImage disabled = picture.pixmap(QSize(16, 16), 1.0, QIcon::Disabled)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    // The disabled mode must be grey: each fully opaque pixel has equal red, green and blue.
    // Pixels that are partly or fully transparent are not checked.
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

void FolderListTest::picturesDiffer()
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
    for (const QIcon& picture : pictures)
        images.append(picture.pixmap(QSize(16, 16), 1.0).toImage());
    // Every pair among the 8 pictures is compared, 28 in all. The message names the two indexes
    // that match.
    for (qsizetype i = 0; i < images.size(); ++i) {
        for (qsizetype j = i + 1; j < images.size(); ++j)
            QVERIFY2(images[i] != images[j], qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
    }
}

QTEST_MAIN(FolderListTest)
#include "tst_folderlist.moc"
