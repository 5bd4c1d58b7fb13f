#pragma once

#include "CommandLine.h"

#include <cstdio>

namespace klw {

// Starts the window for the command line the program was given, with the program's own
// arguments (for Qt's options and the program's name). Returns the exit code.
using WindowStart = int (*)(const CommandLine& line, int argc, char** argv);

// Reads the command line and does what it asks: --help, --version, a refused line and --count
// without a display and without the window's libraries; the window through the start given.
// Returns the exit code, except after --count, which ends the process with it.
int runProgram(int argc, char** argv, WindowStart window);

// The text in the local encoding, at once.
void printText(std::FILE* stream, const QString& text);

} // namespace klw
