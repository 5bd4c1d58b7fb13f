#include "WindowModule.h"

#include "Program.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int
klangwaageWindow(const klw::CommandLine& line, int argc, char** argv)
{
    return runWindow(line, argc, argv);
}

// The program finds the function by its name; its type must be the one it calls it as.
static_assert(std::is_same_v<decltype(&klangwaageWindow), klw::WindowStart>);
