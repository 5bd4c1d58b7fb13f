// The file-type filter box and the mask it hands the file list.
#include "BrowserSupport.h"
#include "Exceptions.h"
#include "FolderListing.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>

#include <optional>

#include <sys/stat.h>

using namespace browsertest;

class FilterBoxTest : public BrowserFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpTree(); }
    void init() { resetEach(); }
    void cleanupTestCase() { tearDown(); }

    void filterEntries();
    void filterPick_data();
    void filterPick();
    void filterPickOnVanishedFolder();
};

// The entries come from the description parts of the filter string, and the first entry's mask is
// active.
void FilterBoxTest::filterEntries()
{
    TFileListBox files;
    files.setMask(QStringLiteral("*.mid"));
    TFilterComboBox filter;
    filter.setFileList(&files);
    // setFilter only rebuilds the entries; the file list's "*.mid" stays until the user picks an
    // entry.
    filter.setFilter(soundFilter);

    QStringList entries;
    for (int i = 0; i < filter.count(); ++i)
        entries.append(filter.itemText(i));
    QCOMPARE(entries, QStringList({"Alle Sounddateien", "MIDI-Dateien (*.mid)",
                                   "Wave-Dateien (*.wav)", "MP3-Dateien (*.mp3)"}));
    QCOMPARE(filter.currentIndex(), 0);
    QCOMPARE(filter.mask(), soundMask);
    QCOMPARE(filter.filter(), soundFilter);
    // Building the entries hands no mask to the file list.
    QCOMPARE(files.mask(), QStringLiteral("*.mid"));

    // Three fields make one entry, so a trailing description without a mask adds none.
    filter.setFilter(QStringLiteral("Alle|*|ohne Maske"));
    QCOMPARE(filter.count(), 1);
    QCOMPARE(filter.mask(), QStringLiteral("*"));
}

void FilterBoxTest::filterPick_data()
{
    QTest::addColumn<QList<int>>("picks");
    QTest::addColumn<QList<QByteArray>>("listed");

    // Each pick is an index into the entries shown by filterEntries, so 1 = MIDI, 2 = Wave, 3 =
    // MP3.
    QTest::newRow("MIDI") << QList<int>{1} << QList<QByteArray>{"A.mid"};
    QTest::newRow("Wave") << QList<int>{2} << QList<QByteArray>{"b.WAV"};
    QTest::newRow("MP3") << QList<int>{3} << QList<QByteArray>{"c.mp3"};
    // Going back to entry 0 restores the full sound mask and list.
    QTest::newRow("MIDI, then all again") << QList<int>{1, 0} << allSounds;
}

// Every pick hands its mask to the file list, reads again, clears the selection and raises no box.
void FilterBoxTest::filterPick()
{
    QFETCH(QList<int>, picks);
    QFETCH(QList<QByteArray>, listed);

    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir);
    QVERIFY(fillListing(folder));
    klw::changeDirectory(folder);
    Browser b;

    for (int pick : picks)
        pickEntry(b.filter, pick);
    QCOMPARE(items(b.files), listed);
    QCOMPARE(b.files.mask(), b.filter.mask());
    QCOMPARE(b.files.itemIndex(), -1);
    QVERIFY(m_boxes.isEmpty());
}

void FilterBoxTest::filterPickOnVanishedFolder()
{
    QTemporaryDir dir;
    const QByteArray folder = fstest::folderOf(dir) + "/list";
    QVERIFY(makeFolder(folder));
    QVERIFY(fillListing(folder));
    klw::changeDirectory(folder);
    Browser b;
    QVERIFY(QDir(QFile::decodeName(folder)).removeRecursively());

    // The folder is already gone, so the reading fails with one box. The combo stays on entry 1,
    // but the file list keeps its old items; only the mask is taken, "*.mid".
    pickEntry(b.filter, 1);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("Datei nicht gefunden."));
    QCOMPARE(b.filter.currentIndex(), 1);
    QCOMPARE(b.files.mask(), QStringLiteral("*.mid"));
    QCOMPARE(items(b.files), allSounds);
}

QTEST_MAIN(FilterBoxTest)
#include "tst_filterbox.moc"
