#pragma once

#include "CountCommand.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// klangwaage --count run in this process (countFolders), with what it wrote to standard output
// and to standard error kept in memory.
struct CapturedCount
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline CapturedCount countCaptured(const klw::CountRequest& request)
{
    char* out = nullptr;
    char* err = nullptr;
    std::size_t outSize = 0;
    std::size_t errSize = 0;
    std::FILE* outStream = ::open_memstream(&out, &outSize);
    std::FILE* errStream = ::open_memstream(&err, &errSize);
    CapturedCount captured;
    if (outStream && errStream)
        captured.status = klw::countFolders(request, outStream, errStream);
    if (outStream)
        std::fclose(outStream);
    if (errStream)
        std::fclose(errStream);
    captured.out = QByteArray(out, qsizetype(outSize));
    captured.err = QByteArray(err, qsizetype(errSize));
    std::free(out);
    std::free(err);
    return captured;
}
