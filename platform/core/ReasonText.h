#pragma once

#include "Reason.h"

#include <QString>

namespace klw {

// The German text for why a file has no length. detail is the reason's number where it has one:
// the system's error number of a failed open or read, the format of an unknown MIDI format.
QString reasonText(media::Reason reason, int detail = 0);

} // namespace klw
