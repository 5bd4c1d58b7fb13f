// A FUSE file system for the end-to-end tests, mounted on an empty folder until SIGTERM or
// SIGINT. SIGUSR1 makes its root stop answering, as a volume whose server went away; the end
// lets every look at it go and unmounts. Says "mounted" and "hanging" on standard output.
// Usage: hanging-fuse MOUNTPOINT
#include "MemoryFuse.h"

#include <csignal>
#include <cstdio>

#include <pthread.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hanging-fuse MOUNTPOINT\n");
        return 2;
    }
    // Blocked before the file system's threads start, so that they inherit it and only
    // sigwait below takes these signals.
    sigset_t handled;
    sigemptyset(&handled);
    for (int wanted : {SIGUSR1, SIGTERM, SIGINT})
        sigaddset(&handled, wanted);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);

    QString why;
    if (!hostile::MemoryFuse::available(&why)) {
        std::fprintf(stderr, "hanging-fuse: %s\n", qPrintable(why));
        return 1;
    }
    hostile::MemoryFuse fuse(argv[1]);
    if (!fuse.isMounted()) {
        std::fprintf(stderr, "hanging-fuse: cannot mount on %s\n", argv[1]);
        return 1;
    }
    fuse.holdWithoutLimit();
    std::printf("mounted\n");
    std::fflush(stdout);
    for (;;) {
        int taken = 0;
        sigwait(&handled, &taken);
        if (taken != SIGUSR1)
            return 0;
        fuse.hangRoot();
        std::printf("hanging\n");
        std::fflush(stdout);
    }
}
