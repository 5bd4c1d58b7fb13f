#pragma once

#include <QString>

#include <string>

namespace klw {

// The German text for why a file has no length, from the reason its measurement gave: a failed
// open by its system error number (error, when not 0), else the readers' and the measurement's
// own reasons. A reason not known here gets a general text, so that no English shows in the
// window.
QString reasonText(const std::string& reason, int error = 0);

} // namespace klw
