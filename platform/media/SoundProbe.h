#pragma once

#include "Measurer.h"

#include <string>

namespace klw::media {

class MeasureControl;

// Measures synchronously: picks the reader by the file's content. The control's deadline tells
// a reader how long its answer is of use; once cancelled, the reader stops at its next read.
Measurement measureFile(const std::string& path, const MeasureControl& control);
// As above, a relative path from the folder open as folder (AT_FDCWD: the current one).
Measurement measureFile(int folder, const std::string& path, const MeasureControl& control);
// The length alone, without deadline: -1 when the file has none.
double measureFile(const std::string& path);
// Makes the calling thread's buffers for measureFile() ready, so that its first file does not
// pay for their first touch: a worker does this as it starts, while the caller has not yet
// handed anything over.
void prepareMeasuring() noexcept;

} // namespace klw::media
