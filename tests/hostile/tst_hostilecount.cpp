// klangwaage --count, in this process, over a FUSE folder that misbehaves as a slow network
// share does: a file whose reads never return has no answer within the window's time limit and
// the count goes on; a folder that stopped answering costs the folder-read limit and exit code 1.
#include "CountCapture.h"
#include "FolderListing.h"
#include "MemoryFuse.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace klw;
using hostile::MemoryFuse;

class HostileCount : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void hangingFile();
    void folderStopsAnswering();

private:
    // Counts the mount as klangwaage --count --list does.
    CapturedCount count();

    QTemporaryDir m_dir;
    std::unique_ptr<MemoryFuse> m_fuse;
};

void HostileCount::init()
{
    QString why;
    if (!MemoryFuse::available(&why))
        QSKIP(qPrintable(why));
    QVERIFY(::chdir(QFile::encodeName(m_dir.path()).constData()) == 0);
    QVERIFY(::mkdir("share", 0755) == 0 || errno == EEXIST);
    m_fuse = std::make_unique<MemoryFuse>("share");
    if (!m_fuse->isMounted())
        QSKIP("the FUSE file system cannot be mounted here");
    QFile midi(qEnvironmentVariable("KLW_FIXTURES") + QStringLiteral("/format0_tempo_changes.mid"));
    QVERIFY(midi.open(QIODevice::ReadOnly));
    const QByteArray bytes = midi.readAll();
    m_fuse->addFile("a.mid", bytes, MemoryFuse::Reading::Hangs);
    m_fuse->addFile("b.mid", bytes);
}

void HostileCount::cleanup()
{
    m_fuse.reset();
    QVERIFY(::chdir("/") == 0);
}

CapturedCount HostileCount::count()
{
    CountRequest request;
    request.folders = {"share"};
    request.list = true;
    return countCaptured(request);
}

void HostileCount::hangingFile()
{
    const CapturedCount counted = count();
    QCOMPARE(counted.status, 0);
    QCOMPARE(counted.out,
             QByteArray("a.mid  keine L\xc3\xa4nge: keine Antwort innerhalb der Zeitgrenze\n"
                        "b.mid  L\xc3\xa4nge: 0:00:02.50, gez\xc3\xa4hlt als 0,04 Min.\n"
                        " Gesamtspielzeit: 00:00:02 (h:m:s)\n"));
    QCOMPARE(counted.err, QByteArray());
}

void HostileCount::folderStopsAnswering()
{
    m_fuse->hangRoot();
    QElapsedTimer timer;
    timer.start();
    const CapturedCount counted = count();
    QCOMPARE(counted.status, 1);
    // Not before the limit, and not much after it: a hang would not come back at all.
    QVERIFY2(timer.elapsed() >= kFolderReadLimit.count() &&
                 timer.elapsed() < 3 * kFolderReadLimit.count(),
             qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
    QCOMPARE(counted.out, QByteArray());
    QCOMPARE(counted.err,
             QByteArray("Klangwaage kann den Ordner \xe2\x80\x9eshare\xe2\x80\x9c nicht "
                        "\xc3\xb6"
                        "ffnen: E/A-Fehler 110.\n"));
}

QTEST_GUILESS_MAIN(HostileCount)
#include "tst_hostilecount.moc"
