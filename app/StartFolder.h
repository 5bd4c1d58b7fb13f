#pragma once

#include <QByteArray>

#include <chrono>

namespace klw {

// Makes the folder the process's current directory, as if the program had been started in it;
// a file stands for the folder that holds it. The volume is asked on a thread of its own and
// waited for at most the limit, since it may have stopped answering. Throws
// klw::EInOutError with the system's error, or with ETIMEDOUT when the limit has passed.
void enterStartFolder(const QByteArray& folder, std::chrono::milliseconds limit);

// When the current directory has been deleted (the shell the program was started from was
// still in it), changes into the nearest folder above it that still exists, the same way and
// within the same limit. Otherwise, and where nothing better can be found, nothing changes.
void leaveDeletedStartFolder(std::chrono::milliseconds limit);

} // namespace klw
