#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

namespace hostile {

// A FUSE file system whose files live in memory, mounted on an empty folder while the object
// lives. A file's reads can hang, or the file can shrink once its first bytes were read, so that
// the program meets a slow or changing file exactly as the kernel hands it over. The files are
// read-only and belong to the user who mounted them (no one else may enter the mount).
class MemoryFuse
{
public:
    enum class Reading
    {
        Normal,
        // Every read waits until releaseReads().
        Hangs,
        // After the first read from its start, the file holds only its first shrunkSize bytes.
        ShrinksAfterFirstRead,
        // After the first read of bytes past its first shrunkSize, it holds only those: the
        // reader has seen the end that is then cut off.
        ShrinksAfterReadPast,
    };

    // Whether this process may mount at all: /dev/fuse can be opened.
    static bool available(QString* why);

    explicit MemoryFuse(const QByteArray& mountPoint);
    // Lets hanging reads go, then unmounts.
    ~MemoryFuse();
    MemoryFuse(const MemoryFuse&) = delete;
    MemoryFuse& operator=(const MemoryFuse&) = delete;

    bool isMounted() const;
    // A request is held until releaseReads(), however long, instead of at most 30 s: for a file
    // system in a process of its own, which the program's process does not wait on as it ends.
    void holdWithoutLimit();
    // Whether, since the last call, a request was held so long that its connection was
    // aborted: a thread of the program waited where it should have given up.
    static bool heldTooLong();

    void addFile(const QByteArray& name, const QByteArray& bytes, Reading reading = Reading::Normal,
                 qsizetype shrunkSize = 0);
    // From now on every read of the file that reaches past its first `readable` bytes fails with
    // the error number, as on a medium with a bad block there or a stick pulled out.
    void failReadsPast(const QByteArray& name, qsizetype readable, int error);

    // From now on the root folder stops answering, as a volume whose server went away: every
    // look at its attributes or its listing waits until releaseReads().
    void hangRoot();
    // From now on a change into the root folder (chdir, which asks the file system whether it
    // may) waits until releaseReads(), as a volume does that stops answering between a
    // folder's listing and the change into it.
    void hangEntering();

    // Reads waiting in a hanging file right now.
    int hangingReads() const;
    // Files opened and not yet closed.
    int openFiles() const;
    // Every hanging read returns its bytes, and no later read hangs; the root answers again.
    void releaseReads();
    // Reads take as long as they would at this many bytes per second on one medium: each read
    // waits for the reads before it. 0 (the default): as fast as memory.
    void limitThroughput(qint64 bytesPerSecond);
    // Every open and every read waits this long before it is answered, as a network share or
    // a USB stick answers; requests in flight wait side by side.
    void setLatency(std::chrono::microseconds latency);

    struct State; // shared with the file system's callbacks

private:
    std::unique_ptr<State> m_state;
};

} // namespace hostile
