// Mounts a folder of copies of one file on a medium that answers each request after a delay, for
// the end-to-end tests, and keeps it mounted until its standard input ends.
// Usage: klw_slowfolder MOUNT_POINT FILE COPIES LATENCY_MS
// Prints "ready" once the folder is mounted; the copies are named f0000.wav, f0001.wav, ...
#include "MemoryFuse.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s MOUNT_POINT FILE COPIES LATENCY_MS\n", argv[0]);
        return 2;
    }
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
        return 1;
    }
    const QByteArray bytes = file.readAll();
    hostile::MemoryFuse fuse(argv[1]);
    if (!fuse.isMounted()) {
        std::fprintf(stderr, "%s: cannot mount %s\n", argv[0], argv[1]);
        return 1;
    }
    const int copies = std::atoi(argv[3]);
    for (int i = 0; i < copies; ++i)
        fuse.addFile(QByteArray("f") + QByteArray::number(i).rightJustified(4, '0') + ".wav",
                     bytes);
    fuse.setLatency(std::chrono::milliseconds(std::atoi(argv[4])));
    std::printf("ready\n");
    std::fflush(stdout);
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    return 0;
}
