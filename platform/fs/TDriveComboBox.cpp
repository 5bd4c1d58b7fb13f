#include "TDriveComboBox.h"

#include "Exceptions.h"
#include "FolderListing.h"
#include "Pictures.h"

#include <QMetaObject>

namespace {

QString kindDescription(klw::DriveKind kind)
{
    switch (kind) {
    case klw::DriveKind::Removable:
        return QStringLiteral("Wechseldatenträger");
    case klw::DriveKind::Fixed:
        return QStringLiteral("Festplatte");
    case klw::DriveKind::Network:
        return QStringLiteral("Netzlaufwerk");
    case klw::DriveKind::CdRom:
        return QStringLiteral("CD-ROM");
    case klw::DriveKind::Ram:
        return QStringLiteral("RAM-Disk");
    }
    return {};
}

} // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : TCustomComboBox(parent)
{
    setIconSize(QSize(16, 16));
    // Qt on Linux gives a screen reader a combo box's text as its name; the purpose goes with
    // the description.
    setAccessibleName(QStringLiteral("Laufwerk"));
    setAccessibleDescription(QStringLiteral("Laufwerk"));
    const QList<klw::Drive> drives = klw::systemDrives();
    setDrives(drives);
    QByteArray start;
    try {
        start = klw::driveOfPath(drives, klw::currentDirectory());
    } catch (const klw::EInOutError&) {
        // A start folder that is gone has no drive; the box then starts with none selected.
    }
    setCurrentIndex(start.isEmpty() ? -1 : findData(start));
    m_drive = drive();
    connect(this, &QComboBox::activated, this, &TDriveComboBox::pick);
}

void TDriveComboBox::setDrives(const QList<klw::Drive>& drives)
{
    const QByteArray selected = drive();
    clear();
    for (const klw::Drive& entry : drives) {
        addItem(klw::drivePicture(entry.kind), klw::driveText(entry), entry.mountPoint);
        setItemData(count() - 1, kindDescription(entry.kind), Qt::AccessibleDescriptionRole);
    }
    setCurrentIndex(selected.isEmpty() ? -1 : findData(selected));
    m_drive = drive();
}

QByteArray TDriveComboBox::drive() const
{
    return currentIndex() < 0 ? QByteArray() : currentData().toByteArray();
}

void TDriveComboBox::setDrive(const QByteArray& mountPoint)
{
    if (currentIndex() >= 0 && drive() == mountPoint)
        return;
    setCurrentIndex(findData(mountPoint));
    m_drive = drive();
    emit changed();
}

void TDriveComboBox::showDrive(const QByteArray& mountPoint)
{
    setCurrentIndex(findData(mountPoint));
    m_drive = drive();
}

void TDriveComboBox::showEvent(QShowEvent* event)
{
    QComboBox::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // After the window is on screen, so that the handler sees every control filled.
    QMetaObject::invokeMethod(this, &TDriveComboBox::changed, Qt::QueuedConnection);
}

void TDriveComboBox::pick(int index)
{
    const QByteArray picked = itemData(index).toByteArray();
    if (picked == m_drive)
        return;
    m_drive = picked;
    emit changed();
}
