#pragma once

#include "CommandLine.h"

#include <cstdio>

namespace klw {

// Counts each folder of the request as a press of "Zählen" counts its file list, with the
// window's listing, readers, time limit and arithmetic, and writes the totals to out; errors,
// and on a terminal the progress, to err. Needs no display and no widgets. Returns the exit
// code: 0 when every folder was read, 1 when one could not be entered (the count goes on with
// the others), the count failed or the output could not be written.
int countFolders(const CountRequest& request, std::FILE* out, std::FILE* err);

// klangwaage --count: countFolders() on standard output and error, in a child process
// (cli::runInChild), so that a volume that stopped answering never keeps the program.
int runCountCommand(const CountRequest& request);

} // namespace klw
