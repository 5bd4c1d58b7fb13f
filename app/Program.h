#pragma once

// The whole program: the application object, the main window and the message loop. Returns
// the exit code: 0 after a normal end, 1 when the window could not be built.
int runKlangwaage(int argc, char** argv);
