/*
 * Tests the klw mount table. parseMountInfo turns mountinfo-format text into Drive records,
 * deciding which mounts are places for the user and their kind, label and network name; driveText
 * and driveOfPath then work on those records. initTestCase builds a fake device tree once for all
 * tests: device nodes, label links and a block-device tree with removable flags. parseFixture
 * reparses the fixture text against that tree for each test that needs it. Other tests feed small
 * inline tables or handmade Drive values, and systemTable reads the running machine's own table.
 */
#include "MountTable.h"

#include "FsTestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using fstest::makeFile;
using fstest::makeFolder;

namespace {

// "{root}" stands for the fixture folder, which holds the devices, their labels and the kernel's
// block-device tree.
const char* const mountInfoFixture = R"(22 28 0:21 / /proc rw,relatime - proc proc rw
23 28 0:22 / /sys rw,relatime - sysfs sysfs rw
24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=123k,mode=755
25 24 0:24 / /dev/pts rw,relatime - devpts devpts rw,mode=600
26 23 0:25 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw
27 24 0:26 / /dev/mqueue rw,relatime - mqueue mqueue rw
28 1 8:1 / / rw,relatime shared:1 - ext4 {root}/dev/sda1 rw,errors=remount-ro
40 28 0:30 / /tmp rw,nosuid shared:2 - tmpfs tmpfs rw
41 28 0:31 / /mnt/nas rw,relatime shared:3 - nfs4 server:/export/music rw,vers=4.2
42 28 8:17 / /media/usb rw,relatime shared:5 master:2 - vfat {root}/dev/sdb1 rw
43 28 8:33 / /media/usb2 rw,relatime - ext4 {root}/dev/sdc1 rw
44 28 11:0 / /media/cd\040rom ro,relatime - iso9660 {root}/dev/sr0 ro
45 28 0:40 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw,lowerdir=/a,upperdir=/b
46 28 0:41 / /mnt/share rw - cifs //nas/share rw
47 28 0:42 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw
48 28 0:43 / /run rw - tmpfs tmpfs rw,mode=755
49 40 8:49 / /tmp rw,relatime - ext4 {root}/dev/sdd1 rw
50 28 0:44 / /mnt/ssh rw - fuse.sshfs user@host:/my\040music rw
51 28 8:64 / /media/stick rw - vfat {root}/dev/sde rw
52 48 0:45 / /run/user/1000 rw,nosuid,nodev - tmpfs tmpfs rw,size=1611088k,mode=700
53 48 0:46 / /run/lock rw,nosuid,nodev - tmpfs tmpfs rw,size=5120k
54 24 0:47 / /dev/shm rw,nosuid,nodev - tmpfs tmpfs rw
55 28 7:1 / /snap/core22/1234 ro,nodev,relatime - squashfs /dev/loop1 ro
56 28 8:2 / /boot/efi rw,relatime - vfat {root}/dev/sda2 rw,fmask=0077
57 28 8:3 / /home rw,relatime - ext4 {root}/dev/sda3 rw
58 28 8:1 /etc/hosts /etc/hosts rw,relatime - ext4 {root}/dev/sda1 rw
59 52 0:48 / /run/user/1000/doc rw - fuse.portal portal rw
60 23 0:49 / /sys/fs/bpf rw - bpf bpf rw
61 22 0:50 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw
62 48 8:65 / /run/media/anna/KAMERA rw - vfat {root}/dev/sdf1 rw
63 28 0:51 / /mnt/tresor rw - fuse.bindfs {root}/share/musik rw
this line is not a mount
)";

// The columns of a table of drives and the text the drive box shows for each.
void driveColumns()
{
    // Shared by parsedVolume_data and driveText_data, so both tables have the same five columns.
    QTest::addColumn<QByteArray>("mountPoint");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("networkName");
    QTest::addColumn<QString>("text");
}

// The kind travels as int and is cast back in the test, so the column needs no meta-type for
// DriveKind.
void row(const char* name, const char* mountPoint, klw::DriveKind kind, const QString& label,
         const QString& networkName, const QString& text)
{
    QTest::newRow(name) << QByteArray(mountPoint) << int(kind) << label << networkName << text;
}

} // namespace

class MountTableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parsedVolumesInOrder();
    void parsedVolume_data();
    void parsedVolume();
    void tmpfsJudgedByPath_data();
    void tmpfsJudgedByPath();
    void rootKeptWhateverItsType_data();
    void rootKeptWhateverItsType();
    void driveText_data();
    void driveText();
    void driveOfPath_data();
    void driveOfPath();
    void systemTable();

private:
    // Each call replaces {root} with the fixture folder and points the device lookups at it, so
    // labels and removable flags come only from what initTestCase built.
    QList<klw::Drive> parseFixture() const;

    // Lives as long as the test object, so the fake tree outlasts every test; m_root holds its
    // path as bytes.
    QTemporaryDir m_dir;
    QByteArray m_root;
};

void MountTableTest::initTestCase()
{
    // Runs once before the first test; a failed check here stops the whole test case.
    QVERIFY(m_dir.isValid());
    m_root = fstest::folderOf(m_dir);
    for (const char* folder : {"/dev", "/by-label", "/sys", "/sys/devices", "/sys/block", "/share"})
        QVERIFY(makeFolder(m_root + folder));
    // One entry per device; a disk with a partition gets a folder for that partition inside its
    // own folder.
    struct Disk
    {
        const char* disk;
        const char* partition; // empty for a disk used whole
        const char* removable;
    };
    for (const Disk& disk :
         {Disk{"sda", "sda1", "0"}, Disk{"sdb", "sdb1", "1"}, Disk{"sdc", "sdc1", "0"},
          Disk{"sdd", "sdd1", "0"}, Disk{"sr0", "", "1"}, Disk{"sde", "", "1"}}) {
        const QByteArray diskDir = m_root + "/sys/devices/" + disk.disk;
        QVERIFY(makeFolder(diskDir));
        // The disk's removable flag is written with a trailing newline.
        QFile removable(QFile::decodeName(diskDir + "/removable"));
        QVERIFY(removable.open(QIODevice::WriteOnly));
        removable.write(QByteArray(disk.removable) + '\n');
        removable.close();
        // The node is the partition when there is one, else the whole disk: sdb gives sdb1, while
        // sr0 stays sr0.
        const QByteArray node = *disk.partition ? disk.partition : disk.disk;
        QByteArray inDevices = disk.disk;
        if (*disk.partition) {
            inDevices += QByteArray("/") + disk.partition;
            QVERIFY(makeFolder(m_root + "/sys/devices/" + inDevices));
            // An empty partition file marks the folder as a partition; the removable flag stays
            // one folder up, with the disk.
            QVERIFY(makeFile(m_root + "/sys/devices/" + inDevices + "/partition"));
        }
        // /sys/block/<node> links to ../devices/<disk> or ../devices/<disk>/<partition>, and
        // /dev/<node> is an ordinary file standing in for the device.
        QVERIFY(::symlink(("../devices/" + inDevices).constData(),
                          (m_root + "/sys/block/" + node).constData()) == 0);
        QVERIFY(makeFile(m_root + "/dev/" + node));
    }
    // udev's names for the labels "System", "Musik Archiv", "AUDIO_CD" and "STICK".
    for (const auto& [label, device] :
         {std::pair{"System", "sda1"}, std::pair{"Musik\\x20Archiv", "sdc1"},
          std::pair{"AUDIO_CD", "sr0"}, std::pair{"STICK", "sdb1"}})
        QVERIFY(::symlink((QByteArray("../dev/") + device).constData(),
                          (m_root + "/by-label/" + label).constData()) == 0);
    // A FUSE mount's source folder on another volume; were it resolved, it would lead to the
    // labelled partition of a removable disk.
    QVERIFY(::symlink("../dev/sdb1", (m_root + "/share/musik").constData()) == 0);
}

QList<klw::Drive> MountTableTest::parseFixture() const
{
    klw::DeviceDirs dirs;
    dirs.dev = m_root + "/dev";
    dirs.byLabel = m_root + "/by-label";
    dirs.sysBlock = m_root + "/sys/block";
    return klw::parseMountInfo(QByteArray(mountInfoFixture).replace("{root}", m_root), dirs);
}

void MountTableTest::parsedVolumesInOrder()
{
    QList<QByteArray> mountPoints;
    for (const klw::Drive& drive : parseFixture())
        mountPoints.append(drive.mountPoint);
    // Only these twelve mounts survive, sorted by their bytes. The blank (0x20) in "/media/cd rom"
    // puts it before "/media/stick", and /tmp appears once though it is mounted twice. Kernel and
    // system file systems are gone, as are /run and everything below it, /dev/shm, the snap image,
    // /boot/efi, the bind mount of /etc/hosts, the container overlay, the FUSE helpers and the
    // malformed last line.
    const QList<QByteArray> expected{
        "/",
        "/home",
        "/media/cd rom",
        "/media/stick",
        "/media/usb",
        "/media/usb2",
        "/mnt/nas",
        "/mnt/share",
        "/mnt/ssh",
        "/mnt/tresor",
        "/run/media/anna/KAMERA",
        "/tmp",
    };
    QCOMPARE(mountPoints, expected);
}

void MountTableTest::parsedVolume_data()
{
    driveColumns();
    // Labels come from the by-label links and are lowercased; the escape \x20 in the link name
    // becomes a blank.
    row("fixed disk with label", "/", klw::DriveKind::Fixed, "system", "", "/ [system]");
    row("label with an escaped blank", "/media/usb2", klw::DriveKind::Fixed, "musik archiv", "",
        "/media/usb2 [musik archiv]");
    // The mount point's \040 becomes a blank, and sr0 is reported as a CD-ROM although its
    // removable flag is 1.
    row("CD-ROM on an escaped mount point", "/media/cd rom", klw::DriveKind::CdRom, "audio_cd", "",
        "/media/cd rom [audio_cd]");
    // sdb1 has the label STICK, yet the removable drive carries an empty label.
    row("partition of a removable disk", "/media/usb", klw::DriveKind::Removable, "", "",
        "/media/usb");
    row("removable disk used whole", "/media/stick", klw::DriveKind::Removable, "", "",
        "/media/stick");
    // For network mounts the source becomes networkName, with escapes such as \040 decoded.
    row("NFS", "/mnt/nas", klw::DriveKind::Network, "", "server:/export/music",
        "/mnt/nas server:/export/music");
    row("CIFS", "/mnt/share", klw::DriveKind::Network, "", "//nas/share", "/mnt/share //nas/share");
    row("sshfs with an escaped blank", "/mnt/ssh", klw::DriveKind::Network, "",
        "user@host:/my music", "/mnt/ssh user@host:/my music");
    // The second /tmp entry mounts an ext4 partition over the tmpfs; only that later mount is
    // kept, as a fixed disk without a label.
    row("later mount covers the earlier", "/tmp", klw::DriveKind::Fixed, "", "", "/tmp []");
    row("separate home", "/home", klw::DriveKind::Fixed, "", "", "/home []");
    // sdf1 has no entry in the fake block-device tree, and the mount comes out as fixed without a
    // label, though it sits below /run/media.
    row("removable medium below /run/media", "/run/media/anna/KAMERA", klw::DriveKind::Fixed, "",
        "", "/run/media/anna/KAMERA []");
    row("source outside the device folder is not looked at", "/mnt/tresor", klw::DriveKind::Fixed,
        "", "", "/mnt/tresor []");
}

void MountTableTest::parsedVolume()
{
    QFETCH(QByteArray, mountPoint);
    QFETCH(int, kind);
    QFETCH(QString, label);
    QFETCH(QString, networkName);
    QFETCH(QString, text);

    const QList<klw::Drive> drives = parseFixture();
    const auto found = std::find_if(drives.begin(), drives.end(), [&](const klw::Drive& drive) {
        return drive.mountPoint == mountPoint;
    });
    // QVERIFY returns from the slot on failure, so found is dereferenced only when a drive was
    // found.
    QVERIFY(found != drives.end());
    QCOMPARE(int(found->kind), kind);
    QCOMPARE(found->label, label);
    QCOMPARE(found->networkName, networkName);
    QCOMPARE(klw::driveText(*found), text);
}

// A RAM disk where the user keeps files is a place; the system's own are not.
void MountTableTest::tmpfsJudgedByPath_data()
{
    QTest::addColumn<QByteArray>("mountPoint");
    QTest::addColumn<bool>("listed");

    QTest::newRow("/tmp") << QByteArray("/tmp") << true;
    QTest::newRow("below /mnt") << QByteArray("/mnt/ram") << true;
    QTest::newRow("below /media") << QByteArray("/media/ram") << true;
    QTest::newRow("/run") << QByteArray("/run") << false;
    QTest::newRow("/run/lock") << QByteArray("/run/lock") << false;
    QTest::newRow("/run/user/1000") << QByteArray("/run/user/1000") << false;
    QTest::newRow("/run/media itself") << QByteArray("/run/media") << false;
    QTest::newRow("/dev/shm") << QByteArray("/dev/shm") << false;
    QTest::newRow("/var/tmp") << QByteArray("/var/tmp") << false;
    // System folders are matched by whole path components: /runner is not below /run.
    QTest::newRow("name continues a system folder") << QByteArray("/runner") << true;
}

void MountTableTest::tmpfsJudgedByPath()
{
    QFETCH(QByteArray, mountPoint);
    QFETCH(bool, listed);

    // Called without device folders. The ext4 root only gives the table a "/", and the test looks
    // just for the tmpfs mount.
    const QList<klw::Drive> drives = klw::parseMountInfo(
        "1 0 0:1 / / rw - ext4 /dev/none rw\n2 1 0:2 / " + mountPoint + " rw - tmpfs tmpfs rw\n");
    const bool found = std::any_of(drives.begin(), drives.end(), [&](const klw::Drive& drive) {
        return drive.mountPoint == mountPoint;
    });
    QCOMPARE(found, listed);
}

// A live image's or a container's root is an overlay or an image, a diskless machine's a share
// or a RAM disk: "/" stays a place.
void MountTableTest::rootKeptWhateverItsType_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("text");

    QTest::newRow("overlay") << QByteArray("overlay") << QByteArray("overlay") << "/ []";
    QTest::newRow("squashfs") << QByteArray("squashfs") << QByteArray("/dev/loop0") << "/ []";
    QTest::newRow("tmpfs") << QByteArray("tmpfs") << QByteArray("tmpfs") << "/ []";
    QTest::newRow("NFS") << QByteArray("nfs4") << QByteArray("server:/root") << "/ server:/root";
}

void MountTableTest::rootKeptWhateverItsType()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, source);
    QFETCH(QString, text);

    // Besides a root of the row's type, the text mounts /proc and an overlay at /mnt/other. Only
    // "/" may remain, so an overlay is kept at the root but dropped elsewhere.
    const QList<klw::Drive> drives = klw::parseMountInfo(
        "21 1 0:20 / / rw,relatime - " + type + ' ' + source +
        " rw\n22 21 0:21 / /proc rw - proc proc rw\n23 21 0:22 / /mnt/other rw - overlay "
        "overlay rw\n");
    QCOMPARE(drives.size(), 1);
    QCOMPARE(drives[0].mountPoint, QByteArray("/"));
    // An NFS root shows its server path as any network drive does; the other root types show empty
    // brackets.
    QCOMPARE(klw::driveText(drives[0]), text);
}

void MountTableTest::driveText_data()
{
    driveColumns();
    // A removable drive shows its mount point alone, even when a label is set.
    row("removable shows no label", "/media/usb", klw::DriveKind::Removable, "stick", "",
        "/media/usb");
    row("fixed without label", "/data", klw::DriveKind::Fixed, "", "", "/data []");
    // A network drive shows its network name without brackets and ignores the label; without a
    // name it falls back to the bracketed label.
    row("network name instead of label", "/mnt/nas", klw::DriveKind::Network, "ignored",
        "server:/export", "/mnt/nas server:/export");
    row("network without name shows the label", "/mnt/x", klw::DriveKind::Network, "nas", "",
        "/mnt/x [nas]");
    row("CD-ROM", "/media/cd", klw::DriveKind::CdRom, "audio", "", "/media/cd [audio]");
    row("RAM disk", "/dev/shm", klw::DriveKind::Ram, "", "", "/dev/shm []");
    // The mount point is given as UTF-8 bytes and must come out as the decoded ü.
    row("mount point with umlaut", "/media/m\xc3\xbcsik", klw::DriveKind::Fixed, "", "",
        QStringLiteral("/media/müsik []"));
}

void MountTableTest::driveText()
{
    QFETCH(QByteArray, mountPoint);
    QFETCH(int, kind);
    QFETCH(QString, label);
    QFETCH(QString, networkName);
    QFETCH(QString, text);

    klw::Drive drive;
    drive.mountPoint = mountPoint;
    drive.kind = klw::DriveKind(kind);
    drive.label = label;
    drive.networkName = networkName;
    QCOMPARE(klw::driveText(drive), text);
}

void MountTableTest::driveOfPath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("drive");

    // Each row expects the longest mount point that is the path itself or a folder above it,
    // compared by whole components.
    QTest::newRow("below the longer mount point")
        << QByteArray("/media/usb2/a") << QByteArray("/media/usb2");
    QTest::newRow("below the shorter mount point")
        << QByteArray("/media/usb/a") << QByteArray("/media/usb");
    QTest::newRow("the mount point itself") << QByteArray("/media/usb") << QByteArray("/media/usb");
    // "/media/usbx" shares bytes with /media/usb but not a component, so only "/" contains it.
    QTest::newRow("name continues the mount point") << QByteArray("/media/usbx") << QByteArray("/");
    QTest::newRow("nested mount") << QByteArray("/media/usb/inner/x")
                                  << QByteArray("/media/usb/inner");
    QTest::newRow("root") << QByteArray("/") << QByteArray("/");
    // A relative or empty path belongs to no drive and yields an empty QByteArray.
    QTest::newRow("relative path") << QByteArray("media/usb") << QByteArray();
    QTest::newRow("empty path") << QByteArray() << QByteArray();
}

void MountTableTest::driveOfPath()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, drive);

    QList<klw::Drive> drives;
    // With "/" first in the list, a first-match search would answer "/" everywhere; the rows need
    // the deepest match.
    for (const char* mountPoint : {"/", "/media/usb", "/media/usb/inner", "/media/usb2"}) {
        klw::Drive d;
        d.mountPoint = mountPoint;
        drives.append(d);
    }
    QCOMPARE(klw::driveOfPath(drives, path), drive);
}

void MountTableTest::systemTable()
{
    // Reads the running machine's mount table, so the test checks only that the root comes first
    // and that /proc and /sys are left out.
    const QList<klw::Drive> drives = klw::systemDrives();
    QVERIFY(!drives.isEmpty());
    QCOMPARE(drives.first().mountPoint, QByteArray("/"));
    for (const klw::Drive& drive : drives) {
        // On failure the offending mount point is printed as the message.
        QVERIFY2(drive.mountPoint != "/proc" && drive.mountPoint != "/sys",
                 drive.mountPoint.constData());
    }
}

// Runs the slots under a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(MountTableTest)
#include "tst_mounttable.moc"
