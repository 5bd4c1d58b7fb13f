#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace klw {

enum class DriveKind
{
    Removable,
    Fixed,
    Network,
    CdRom,
    Ram
};

// One mounted volume as the drive box shows it.
struct Drive
{
    QByteArray mountPoint;
    DriveKind kind = DriveKind::Fixed;
    QString label;       // volume label, lower case, may be empty
    QString networkName; // mount source of a network drive
};

// Where the system keeps its device nodes and tells volume labels and removable disks; tests
// point these at fixtures.
struct DeviceDirs
{
    QByteArray dev = "/dev";
    QByteArray byLabel = "/dev/disk/by-label";
    QByteArray sysBlock = "/sys/class/block";
};

// The volumes of /proc/self/mountinfo text that are places for the user's files, in mount-point
// order with "/" first: "/", /home, /tmp, /media/*, /run/media/*, /mnt/*, network shares and
// the like. The kernel's and the system's own mounts (/proc, /sys, /dev, /run, /boot, /snap,
// /var, cgroups, overlays, squashfs images...) are left out; "/" is always kept, whatever its
// type (a live image's or a container's root is an overlay). Only the table, the label links
// and the kernel's block-device tree are read: no mount point is touched, nor any mount source
// outside the device folder (a FUSE mount such as bindfs names a folder of another volume as
// its source, and that volume may have stopped answering).
QList<Drive> parseMountInfo(const QByteArray& mountInfo, const DeviceDirs& dirs = {});
// The places among this process's mounts.
QList<Drive> systemDrives();

// The label of the volume on the device, lower case, empty when it has none.
QString volumeLabel(const QByteArray& device, const QByteArray& byLabelDir);
// Whether the kernel marks the device's disk removable (for a partition, its parent disk's).
bool isRemovableDevice(const QByteArray& device, const QByteArray& sysBlockDir);

// The entry text: the mount point, then the label in brackets or the network name.
QString driveText(const Drive& drive);

// The volume whose mount point is the longest component-wise prefix of the path.
QByteArray driveOfPath(const QList<Drive>& drives, const QByteArray& path);

} // namespace klw
