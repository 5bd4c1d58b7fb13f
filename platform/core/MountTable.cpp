#include "MountTable.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include <dirent.h>
#include <sys/stat.h>

namespace klw {

namespace {

// Which mounts are places a user keeps files in, as a desktop's file manager lists them. The
// file-system types and system paths follow GLib's unix-mounts lists, with two departures: "/",
// /home, /tmp, /media and /mnt are kept (the drive box is the only way to reach a volume, and a
// file manager shows those as places of their own), and tmpfs is judged by its path, so that a
// tmpfs /tmp stays while /run and /dev/shm go.
const QSet<QByteArray>& systemFileSystems()
{
    static const QSet<QByteArray> types{
        "autofs",
        "binfmt_misc",
        "bpf",
        "cgroup",
        "cgroup2",
        "configfs",
        "debugfs",
        "devpts",
        "devtmpfs",
        "ecryptfs",
        "efivarfs",
        "fusectl",
        "fuse.gvfsd-fuse",
        "fuse.lxcfs",
        "fuse.portal",
        "hugetlbfs",
        "mqueue",
        "nfsd",
        "nsfs",
        "overlay",
        "proc",
        "pstore",
        "rpc_pipefs",
        "securityfs",
        "selinuxfs",
        "squashfs",
        "sysfs",
        "tracefs",
    };
    return types;
}

bool isUnder(const QByteArray& path, const QByteArray& mountPoint)
{
    if (mountPoint == "/")
        return path.startsWith('/');
    return path == mountPoint || (path.startsWith(mountPoint) && path.size() > mountPoint.size() &&
                                  path[mountPoint.size()] == '/');
}

// The system's own folders, each with everything below it. /run holds removable media under
// /run/media, which is a place again.
bool isSystemPath(const QByteArray& mountPoint)
{
    static const QList<QByteArray> systemTrees{
        "/bin",  "/boot", "/dev", "/etc",  "/lib",  "/lib32", "/lib64", "/libx32", "/opt",
        "/proc", "/root", "/run", "/sbin", "/snap", "/srv",   "/sys",   "/usr",    "/var",
    };
    if (isUnder(mountPoint, "/run/media") && mountPoint != "/run/media")
        return false;
    return std::any_of(systemTrees.begin(), systemTrees.end(),
                       [&](const QByteArray& tree) { return isUnder(mountPoint, tree); });
}

bool isNetworkType(const QByteArray& type)
{
    static const QSet<QByteArray> types{"nfs", "nfs4",  "cifs",       "smb3",        "smbfs",
                                        "afs", "ncpfs", "fuse.sshfs", "fuse.rclone", "9p"};
    return types.contains(type);
}

std::optional<DriveKind> kindOfMount(const QByteArray& mountPoint, const QByteArray& type)
{
    // The root holds the user's home on a live image or in a container too, where it is an
    // overlay: it is a place whatever its type.
    if (mountPoint != "/" && systemFileSystems().contains(type))
        return std::nullopt;
    // A network share is a place wherever it is mounted, but the kernel's trees never are.
    if (isNetworkType(type)) {
        const bool kernelTree = isUnder(mountPoint, "/proc") || isUnder(mountPoint, "/sys") ||
                                isUnder(mountPoint, "/dev");
        return kernelTree ? std::nullopt : std::optional(DriveKind::Network);
    }
    if (isSystemPath(mountPoint))
        return std::nullopt;
    if (type == "tmpfs" || type == "ramfs")
        return DriveKind::Ram;
    if (type == "iso9660" || type == "udf")
        return DriveKind::CdRom;
    return DriveKind::Fixed;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// mountinfo writes blank, tab, newline and backslash in a field as "\" and three octal digits.
QByteArray decodeOctal(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                        (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// udev names the by-label links with "\x" and two hex digits for bytes unsafe in a name.
QByteArray decodeHex(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            hexValue(name[i + 2]) >= 0 && hexValue(name[i + 3]) >= 0) {
            out += char(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

struct CloseDir
{
    void operator()(DIR* dir) const { closedir(dir); }
};

QByteArray realPath(const QByteArray& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.constData(), nullptr),
                                                         &std::free);
    return resolved ? QByteArray(resolved.get()) : QByteArray();
}

QByteArray readSmallFile(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QString volumeLabel(const QByteArray& device, const QByteArray& byLabelDir)
{
    const QByteArray target = realPath(device);
    if (target.isEmpty())
        return {};
    const std::unique_ptr<DIR, CloseDir> dir(opendir(byLabelDir.constData()));
    if (!dir)
        return {};
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        if (realPath(byLabelDir + '/' + name) == target)
            return QString::fromUtf8(decodeHex(name)).toLower();
    }
    return {};
}

bool isRemovableDevice(const QByteArray& device, const QByteArray& sysBlockDir)
{
    const QByteArray node = realPath(device);
    if (!node.startsWith('/'))
        return false;
    QByteArray disk = realPath(sysBlockDir + '/' + node.mid(node.lastIndexOf('/') + 1));
    if (disk.isEmpty())
        return false;
    struct stat st;
    if (stat((disk + "/partition").constData(), &st) == 0)
        disk.truncate(disk.lastIndexOf('/'));
    return readSmallFile(disk + "/removable").trimmed() == "1";
}

QList<Drive> parseMountInfo(const QByteArray& mountInfo, const DeviceDirs& dirs)
{
    QList<Drive> drives;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // Fields (proc(5)): id, parent id, major:minor, root, mount point, options, optional
        // fields ending with "-", then file-system type, mount source, super options.
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-", 6);
        if (fields.size() < 5 || separator < 0 || separator + 2 >= fields.size())
            continue;
        const QByteArray type = fields[separator + 1];
        Drive drive;
        drive.mountPoint = decodeOctal(fields[4]);
        const std::optional<DriveKind> kind = kindOfMount(drive.mountPoint, type);
        if (!kind)
            continue;
        const QByteArray source = decodeOctal(fields[separator + 2]);
        drive.kind = *kind;
        if (drive.kind == DriveKind::Network) {
            drive.networkName = QFile::decodeName(source);
        } else if (isUnder(source, dirs.dev) && source != dirs.dev) {
            if (drive.kind == DriveKind::Fixed && isRemovableDevice(source, dirs.sysBlock))
                drive.kind = DriveKind::Removable;
            else
                drive.label = volumeLabel(source, dirs.byLabel);
        }
        // A later mount on the same point covers the earlier one.
        const auto same = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) {
            return d.mountPoint == drive.mountPoint;
        });
        if (same != drives.end())
            *same = drive;
        else
            drives.append(drive);
    }
    std::sort(drives.begin(), drives.end(),
              [](const Drive& a, const Drive& b) { return a.mountPoint < b.mountPoint; });
    return drives;
}

QList<Drive> systemDrives()
{
    // The kernel's table alone: a mount point is never looked at, since a volume that stopped
    // answering would hold up whoever looks. Containers bind single files such as /etc/hosts,
    // but only under system paths, which are left out anyway.
    return parseMountInfo(readSmallFile("/proc/self/mountinfo"));
}

QString driveText(const Drive& drive)
{
    const QString mountPoint = QFile::decodeName(drive.mountPoint);
    switch (drive.kind) {
    case DriveKind::Removable:
        return mountPoint;
    case DriveKind::Network:
        if (!drive.networkName.isEmpty())
            return mountPoint + ' ' + drive.networkName;
        break;
    case DriveKind::Fixed:
    case DriveKind::CdRom:
    case DriveKind::Ram:
        break;
    }
    return mountPoint + QStringLiteral(" [") + drive.label + ']';
}

QByteArray driveOfPath(const QList<Drive>& drives, const QByteArray& path)
{
    QByteArray best;
    for (const Drive& drive : drives) {
        if (drive.mountPoint.size() > best.size() && isUnder(path, drive.mountPoint))
            best = drive.mountPoint;
    }
    return best;
}

} // namespace klw
