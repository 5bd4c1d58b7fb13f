#pragma once

#include "CommandLine.h"

// The window: enters the start folder, makes the application object and the main window and
// runs the message loop. Returns the exit code: 0 after a normal end, 1 when the start folder
// could not be entered or the window could not be built.
int runWindow(const klw::CommandLine& line, int argc, char** argv);

// The whole program in this process image, the window linked in: the command line, then the
// window where the line asks for it. Returns the exit code.
int runKlangwaage(int argc, char** argv);
