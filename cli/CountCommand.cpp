#include "CountCommand.h"

#include "ChildProcess.h"
#include "CommandLinePlayer.h"
#include "CountOutput.h"
#include "CountRun.h"
#include "ErrorTexts.h"
#include "Exceptions.h"
#include "FilePath.h"
#include "FolderListing.h"
#include "PlayTime.h"
#include "ProgressLine.h"
#include "RunRecorder.h"
#include "RunWithin.h"

#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klw {

namespace {

using cli::CommandLinePlayer;
using cli::ProgressLine;

// A folder as its volume knows it, to count each folder of a tree once.
using Identity = std::pair<dev_t, ino_t>;

// A folder read on a worker: a handle on it, what it is, and what it holds.
struct ReadFolder
{
    ReadFolder() = default;
    ~ReadFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ReadFolder(const ReadFolder&) = delete;
    ReadFolder& operator=(const ReadFolder&) = delete;

    int fd = -1; // O_PATH
    Identity identity{};
    FolderContents contents;
};

// Opens the folder by its name, relative to the folder open as base (AT_FDCWD: the current
// directory), and reads it with the mask on a worker, waiting for it as long as the window
// does. Throws klw::EInOutError with the system's error, or with ETIMEDOUT.
std::shared_ptr<const ReadFolder> readWithin(int base, const QByteArray& name, const QString& mask)
{
    // The worker may outlive the wait, so it starts from a handle of its own.
    const int from = base == AT_FDCWD ? AT_FDCWD : ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    if (from == -1)
        throwFolderError(errno);
    auto read = std::make_shared<ReadFolder>();
    const int error = runWithin(kFolderReadLimit, [read, from, name, mask] {
        read->fd = ::openat(from, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int openError = errno;
        if (from != AT_FDCWD)
            ::close(from);
        if (read->fd < 0)
            return openError;
        struct stat st;
        if (::fstat(read->fd, &st) != 0)
            return errno;
        read->identity = {st.st_dev, st.st_ino};
        try {
            read->contents = readFolder(read->fd, mask);
        } catch (const EInOutError& failure) {
            return failure.errorCode();
        }
        return 0;
    });
    if (error != 0)
        throwFolderError(error);
    return read;
}

// The player is told of the run while it lasts, as the window's is.
class PlayerRun
{
public:
    PlayerRun(CommandLinePlayer& player, int folder, const QByteArrayList& entries)
        : m_player(player)
    {
        m_player.expectRun(folder, entries);
    }
    ~PlayerRun() { m_player.endRun(); }
    PlayerRun(const PlayerRun&) = delete;
    PlayerRun& operator=(const PlayerRun&) = delete;

private:
    CommandLinePlayer& m_player;
};

// The count run's view of the command line: the folder's listing as the file list, no
// controls to lock, and the progress line where the window has its panel.
class CommandLineHost : public CountHost
{
public:
    CommandLineHost(const QByteArray& folder, const QByteArrayList& entries,
                    CommandLinePlayer& player, RunRecorder& recorder, ProgressLine& progress,
                    const QString& shownFolder)
        : m_folder(folder), m_entries(entries), m_player(player), m_recorder(recorder),
          m_progress(progress), m_shownFolder(shownFolder)
    {
    }

    void setLockedControlsEnabled(bool) override {}
    int fileCount() override { return int(m_entries.size()); }
    QByteArray fileListFolder() override { return m_folder; }
    QByteArray fileEntry(int index) override { return m_entries[index]; }
    void handingOver(int index) override
    {
        m_player.expectEntry(index);
        m_current = index;
    }
    void fileDone(int index, double seconds, double cutMinutes, bool counted) override
    {
        m_recorder.fileDone(index, seconds, cutMinutes, counted);
    }
    void setProgress(int percent, double sumMinutes) override
    {
        m_percent = percent;
        m_sumMinutes = sumMinutes;
        m_anyCounted = true;
    }
    // The total is written with the folder's listing, once the progress line is cleared.
    void setStatusText(const QString&) override {}
    // The file being measured, with what the panel would show: the percentage and the sum.
    void processMessages() override
    {
        if (!m_progress.isDue())
            return;
        QString text = QStringLiteral("Datei %1 von %2").arg(m_current + 1).arg(m_entries.size());
        if (m_anyCounted)
            text += QLatin1Char(',') + progressText(m_percent, m_sumMinutes);
        if (!m_shownFolder.isEmpty())
            text += QStringLiteral(" \u2013 ") + m_shownFolder;
        m_progress.show(text);
    }

private:
    const QByteArray& m_folder;
    const QByteArrayList& m_entries;
    CommandLinePlayer& m_player;
    RunRecorder& m_recorder;
    ProgressLine& m_progress;
    const QString m_shownFolder;
    // The panel's progress after the last counted file, once there is one.
    bool m_anyCounted = false;
    int m_percent = 0;
    double m_sumMinutes = 0;
    int m_current = 0;
};

class Command
{
public:
    Command(const CountRequest& request, std::FILE* out, std::FILE* err)
        : m_request(request), m_out(out), m_err(err), m_progress(err),
          m_several(request.recursive || request.folders.size() > 1),
          m_output(request.list, request.tsv, request.exact, m_several)
    {
    }

    int run()
    {
        const QList<QByteArray> folders =
            m_request.folders.isEmpty() ? QList<QByteArray>{"."} : m_request.folders;
        try {
            write(m_output.begin());
            for (const QByteArray& folder : folders) {
                std::set<Identity> counted;
                countTree(AT_FDCWD, folder, folder, counted);
            }
            write(m_output.end());
        } catch (const std::exception& error) {
            report(QStringLiteral("klangwaage: ") + QString::fromLocal8Bit(error.what()));
        }
        if (std::fflush(m_out) != 0 || std::ferror(m_out))
            report(QStringLiteral("klangwaage: Die Ausgabe ließ sich nicht schreiben: %1.")
                       .arg(folderErrorText(errno)));
        return m_status;
    }

private:
    // The folder, and with --recursive each folder below it, in the listing's order: the
    // folder's own total first, then its subfolders' one after the other.
    void countTree(int base, const QByteArray& name, const QByteArray& shown,
                   std::set<Identity>& counted)
    {
        std::shared_ptr<const ReadFolder> read;
        try {
            read = readWithin(base, name, m_request.mask);
        } catch (const EInOutError& error) {
            report(folderNotEnteredText(QString::fromUtf8(cli::plainName(shown)), error.message()));
            return;
        }
        // A folder reached again through a symbolic link is counted once, and ends a loop.
        if (!counted.insert(read->identity).second)
            return;
        count(*read, shown);
        if (!m_request.recursive)
            return;
        for (const QByteArray& subfolder : read->contents.subfolders)
            countTree(read->fd, subfolder, joinPath(shown, subfolder), counted);
    }

    void count(const ReadFolder& read, const QByteArray& shown)
    {
        if (!m_player)
            m_player = std::make_unique<CommandLinePlayer>();
        // The files are opened from the handle their listing was read with: the files of that
        // folder, however long its path. The path handed over with each names it through the
        // handle as well.
        const QByteArray folder = "/proc/self/fd/" + QByteArray::number(read.fd);
        const QByteArrayList& entries = read.contents.files;
        RunRecorder recorder(m_player.get(), entries.size());
        double total;
        {
            const PlayerRun playerRun(*m_player, read.fd, entries);
            CommandLineHost host(folder, entries, *m_player, recorder, m_progress,
                                 m_several ? QString::fromUtf8(cli::plainName(shown)) : QString());
            total = runCount(host, *m_player, *m_player);
        }
        write(m_output.folder({shown, entries, recorder.answers(), recorder.summary(total)}));
    }

    void write(const QByteArray& bytes)
    {
        m_progress.clear();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_out);
        std::fflush(m_out);
    }

    // An error: on standard error, and the exit code 1.
    void report(const QString& line)
    {
        m_progress.clear();
        std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), m_err);
        m_status = 1;
    }

    const CountRequest& m_request;
    std::FILE* const m_out;
    std::FILE* const m_err;
    ProgressLine m_progress;
    const bool m_several;
    cli::CountOutput m_output;
    std::unique_ptr<CommandLinePlayer> m_player;
    int m_status = 0;
};

} // namespace

int countFolders(const CountRequest& request, std::FILE* out, std::FILE* err)
{
    return Command(request, out, err).run();
}

int runCountCommand(const CountRequest& request)
{
    return cli::runInChild([&request] { return countFolders(request, stdout, stderr); });
}

} // namespace klw
