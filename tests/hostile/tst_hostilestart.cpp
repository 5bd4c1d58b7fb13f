// The real program started in a folder on a volume that has stopped answering: the window comes
// first, with the lists a failed reading leaves, and the start folder is read once for both
// lists, so that the error box comes over the window after one limit, not two.
#include "FolderListing.h"
#include "FolderReader.h"
#include "MemoryFuse.h"
#include "MessageBox.h"
#include "Program.h"
#include "Unit1.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace klw;
using namespace std::chrono_literals;
using hostile::MemoryFuse;

class HostileStart : public QObject
{
    Q_OBJECT

private slots:
    void startFolderThatDoesNotAnswer();
};

void HostileStart::startFolderThatDoesNotAnswer()
{
    QString why;
    if (!MemoryFuse::available(&why))
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray share = QFile::encodeName(dir.path()) + "/share";
    QVERIFY(::mkdir(share.constData(), 0755) == 0);
    MemoryFuse fuse(share);
    if (!fuse.isMounted())
        QSKIP("the FUSE file system cannot be mounted here");
    klw::changeDirectory(share);
    fuse.hangRoot();
    setFolderReadLimit(300ms);

    struct Seen
    {
        StopBox box;
        bool windowShown = false;
        int files = -1;
        QStringList folders;
        int drives = 0;
        int readingsWaiting = 0;
    };
    QList<Seen> seen;
    setStopBoxHook(
        [&](const StopBox& box) {
            Seen now;
            now.box = box;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<TForm1*>(widget);
                // A box while the window is still being built is seen as such.
                if (form && form->isVisible()) {
                    now.windowShown = true;
                    now.files = form->FileListBox1->count();
                    for (int row = 0; row < form->DirectoryListBox1->model()->rowCount(); ++row)
                        now.folders
                            << form->DirectoryListBox1->model()->index(row, 0).data().toString();
                    now.drives = form->DriveComboBox1->count();
                    QTimer::singleShot(0, form, &QWidget::close);
                }
            }
            now.readingsWaiting = fuse.hangingReads();
            seen << now;
        });
    static char name[] = "/usr/bin/klangwaage";
    char* argv[] = {name, nullptr};
    const int exitCode = runKlangwaage(1, argv);
    setStopBoxHook({});
    setFolderReadLimit(kFolderReadLimit);
    klw::changeDirectory("/");

    QCOMPARE(exitCode, 0);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].box.caption, QStringLiteral("Klangwaage"));
    QCOMPARE(seen[0].box.text, QStringLiteral("E/A-Fehler 110."));
    QVERIFY(seen[0].windowShown);
    QCOMPARE(seen[0].files, 0);
    // The way to the folder, and no subfolders.
    QCOMPARE(seen[0].folders.last(), QStringLiteral("share"));
    QCOMPARE(seen[0].folders.size(), QFile::encodeName(dir.path()).count('/') + 2);
    QVERIFY(seen[0].drives > 0);
    // One reading of the folder has waited for the volume.
    QCOMPARE(seen[0].readingsWaiting, 1);
    QVERIFY2(!MemoryFuse::heldTooLong(), "the program waited on the file system past its limit");
}

QTEST_MAIN(HostileStart)
#include "tst_hostilestart.moc"
