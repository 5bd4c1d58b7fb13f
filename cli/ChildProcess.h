#pragma once

#include <functional>

namespace klw::cli {

// Runs the job in a child process and returns the job's exit code the moment the job has one,
// so that the process ends then, and Ctrl+C ends it at once.
//
// A thread that reads from a volume that stopped answering cannot be ended once the volume has
// taken its request (FUSE waits for the answer uninterruptibly, even on SIGKILL), and keeps its
// process, and every shell and pipe waiting for that, until the volume answers. The child leaves
// such threads behind: it closes its standard output and error, hands its exit code over, and
// ends by itself when the volume lets go. It dies with this process, so that a signal to this
// one alone (a script's timeout) ends the count too. A child that ends by a signal ends this
// process by the same signal. Where no child can be made, the job runs here.
int runInChild(const std::function<int()>& job);

} // namespace klw::cli
