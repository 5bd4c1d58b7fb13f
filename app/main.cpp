#include "Program.h"

int main(int argc, char** argv)
{
    return runKlangwaage(argc, argv);
}
