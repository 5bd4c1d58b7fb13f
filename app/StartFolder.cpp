#include "StartFolder.h"

#include "Exceptions.h"
#include "FolderListing.h"
#include "RunWithin.h"

#include <cerrno>
#include <climits>
#include <vector>

#include <unistd.h>

namespace klw {

namespace {

int changeInto(const QByteArray& folder)
{
    return ::chdir(folder.constData()) == 0 ? 0 : errno;
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

void enterStartFolder(const QByteArray& folder, std::chrono::milliseconds limit)
{
    const int error = runWithin(limit, [folder] {
        const int error = changeInto(folder);
        // A file, or a path through one: its folder, which tells which it was.
        return error == ENOTDIR ? changeInto(parentOf(folder)) : error;
    });
    if (error != 0)
        throwFolderError(error);
}

void leaveDeletedStartFolder(std::chrono::milliseconds limit)
{
    std::vector<char> buffer(PATH_MAX);
    if (::getcwd(buffer.data(), buffer.size()) || errno != ENOENT)
        return;
    // The kernel still knows where the folder was, and marks it.
    const ssize_t length = ::readlink("/proc/self/cwd", buffer.data(), buffer.size());
    const QByteArray mark(" (deleted)");
    if (length <= 0 || std::size_t(length) >= buffer.size())
        return;
    QByteArray gone(buffer.data(), length);
    if (!gone.startsWith('/') || !gone.endsWith(mark))
        return;
    gone.chop(mark.size());
    try {
        runWithin(limit, [gone] {
            // The folder itself first: it may have been made again under the same name.
            for (QByteArray folder = gone;; folder = parentOf(folder)) {
                if (changeInto(folder) == 0 || folder == "/")
                    return 0;
            }
        });
    } catch (const EInOutError&) {
        // Its volume does not answer: the window says so.
    }
}

} // namespace klw
