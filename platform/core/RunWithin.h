#pragma once

#include <chrono>
#include <functional>

namespace klw {

// Runs the job on a thread of its own and gives its error number, 0 for success; throws
// klw::EInOutError with ETIMEDOUT when it has not returned within the limit. For what asks a
// volume that may have stopped answering. A job given up on is left to end by itself, so it
// keeps what it works on in shared ownership; the program meanwhile goes on, or ends.
int runWithin(std::chrono::milliseconds limit, std::function<int()> job);

} // namespace klw
