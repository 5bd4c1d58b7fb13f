#pragma once

#include "MountTable.h"
#include "TCustomComboBox.h"

#include <QByteArray>
#include <QList>

// The drive box: one entry for each mounted volume, "/" first, each with a picture of its kind.
class TDriveComboBox : public TCustomComboBox
{
    Q_OBJECT

public:
    // Fills itself from the system's mount table and selects the current directory's volume.
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // Replaces the entries, as the mount table would give them. The selected volume stays
    // selected when it is among them; changed() is not raised.
    void setDrives(const QList<klw::Drive>& drives);

    // The mount point of the selected entry, empty when none.
    QByteArray drive() const;
    // Selects the volume and raises changed() unless it is selected already.
    void setDrive(const QByteArray& mountPoint);
    // Selects the volume that the folder list has moved onto, without raising changed(): the
    // folder list is there already.
    void showDrive(const QByteArray& mountPoint);

signals:
    // The box took another drive: the user picked it, or setDrive; also once when the box is
    // first shown, for the drive it starts with.
    void changed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void pick(int index);

    // The drive the box last took, to tell a pick of the same entry from a change.
    QByteArray m_drive;
    bool m_shown = false;
};
