#pragma once

#include "MountTable.h"

#include <QIcon>

namespace klw {

enum class FolderPicture
{
    Open,
    Current,
    Closed
};

// Small pictures for the drive box and the folder list, 16 by 16 at a device pixel ratio of 1.
// They are drawn for the size and ratio asked for, so they stay sharp on any screen, and in
// grey when the control is switched off. The same picture is the same QIcon every time.
QIcon drivePicture(DriveKind kind);
QIcon folderPicture(FolderPicture picture);

} // namespace klw
