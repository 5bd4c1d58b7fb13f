// The real window, the real media player and real files in folders that hold what a folder can
// hold: broken and misnamed files, pipes, links, strange names, files that change between
// listing and counting, folders that cannot be read. The total on the panel is always the sum
// of the files that have a length, and the browser keeps working.
#include "AppFixture.h"
#include "FsTestSupport.h"
#include "HostileSupport.h"
#include "MessageBox.h"
#include "Shell.h"
#include "Unit1.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace klw;
using hostile::listed;

namespace {

// Real sound files first and last in list order around the file under test, so that a run that
// stops or goes wrong at that file shows in the total.
const QByteArray kFirst = "0 erste.mid";
// Its length comes from the manifest through addFixture, like every file put down; names starting
// with '0' and '~' sort before and after the lowercase-letter names of contentDecides and
// entryKindsAndChanges in byte order, which those tests check.
const QByteArray kFirstFixture = "format0_tempo_changes.mid";
const QByteArray kLast = "~letzte.mp3";
const QByteArray kLastFixture = "mp3_cbr_info.mp3";

// What the entry under test is when the folder is listed; each value picks one branch of the first
// switch in entryKindsAndChanges.
enum class Entry
{
    File,
    Pipe,
    Link,
    DanglingLink,
    LinkLoop,
    LinkToPipe,
    LinkToDevice,
    Unreadable,
};

// What happens to a listed file before Zählen is pressed.
enum class Change
{
    None,
    Deleted,
    ReplacedByFolder,
    ReplacedByPipe,
    Shrunk,
    Emptied,
};

// How browserSurvivesFailedFolder makes a folder fail; each row pairs one with the message box
// text it expects.
enum class FolderFailure
{
    SubfolderLocked,
    SubfolderEnterOnly,
    ShownFolderLocked,
    ShownFolderDeleted,
};

// The folder list's row of the folder, found by its path (each entry's tool tip), -1 if none.
int folderRow(const TDirectoryListBox& folders, const QByteArray& path)
{
    // Matches the tool tip against the decoded path, so the path must be written exactly as the
    // list shows it, e.g. m_root from fstest::folderOf rather than a relative or differently
    // spelled one.
    for (int row = 0; row < folders.model()->rowCount(); ++row) {
        if (folders.model()->index(row, 0).data(Qt::ToolTipRole).toString() ==
            QFile::decodeName(path))
            return row;
    }
    return -1;
}

} // namespace

// Needed so that QTest::addColumn<Entry> and QFETCH can carry the enums as test data.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(FolderFailure)

class HostileFolders : public apptest::AppFixture
{
    Q_OBJECT

private slots:
    // Runs once for the whole class: starts the application and reads the fixture manifest.
    void initTestCase();
    void init();
    void cleanup();

    void contentDecides_data();
    void contentDecides();
    void entryKindsAndChanges_data();
    void entryKindsAndChanges();
    void namesAreBytes_data();
    void namesAreBytes();
    void browserSurvivesFailedFolder_data();
    void browserSurvivesFailedFolder();

private:
    // Puts a copy of the fixture into the folder and records its expected length.
    bool addFixture(const QByteArray& folder, const QByteArray& name, const QByteArray& fixture);
    // Zählen with the fast clock, measured without root's powers where the tests run as root,
    // so that permission bits count; then the panel's total and each listed file's length are
    // compared with m_lengths.
    void countAndCompare(TForm1& form);

    // Expected seconds by fixture name, read once from expected.tsv; addFixture refuses any
    // fixture not in it.
    QHash<QByteArray, double> m_manifest;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;                   // the temporary folder, open to everyone
    QByteArray m_folder;                 // the folder the window starts in, m_root/Ordner
    QHash<QByteArray, double> m_lengths; // expected seconds by name, for every file put down
    // cleanup gives each of these 0755 back before removing the tree; in
    // browserSurvivesFailedFolder that includes m_folder itself.
    QByteArrayList m_locked;             // folders whose permission a test takes away
    // Handed to the form by countAndCompare before each Zählen.
    counttest::FastClock m_clock;
};

void HostileFolders::initTestCase()
{
    startApplication();
    m_manifest = readManifest(hostile::fixtureFolder() + "/expected.tsv");
    // An empty manifest means the fixtures were never made, so every test would fail on
    // addFixture; stopping here says why.
    QVERIFY2(!m_manifest.isEmpty(), "no fixtures: run the make_fixtures test first");
}

void HostileFolders::init()
{
    // The recorded message boxes and opened URLs from the fixture are cleared, so each row's
    // checks on m_boxes and m_opened see only its own.
    m_boxes.clear();
    m_opened.clear();
    m_lengths.clear();
    m_locked.clear();
    // A fresh temporary folder per row, so that no file, pipe or link from an earlier row is
    // listed.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = fstest::folderOf(*m_dir);
    // The unprivileged user must reach the files.
    QVERIFY(::chmod(m_root.constData(), 0755) == 0);
    m_folder = m_root + "/Ordner";
    QVERIFY(fstest::makeFolder(m_folder));
    // The window starts in the working folder, as browserSurvivesFailedFolder checks right after
    // constructing TForm1, so this puts every new form in m_folder.
    QVERIFY(::chdir(m_folder.constData()) == 0);
}

void HostileFolders::cleanup()
{
    // Leaves the tree first, so the working folder is not inside what removeTree deletes below.
    QVERIFY(::chdir("/") == 0);
    // Without root's powers nothing in a locked folder could be removed; a folder already
    // gone needs nothing.
    for (const QByteArray& folder : m_locked)
        ::chmod(folder.constData(), 0755);
    // Fails the row if anything is left, e.g. a locked folder whose permission was not given back.
    QVERIFY(hostile::removeTree(m_root));
    m_dir.reset();
}

bool HostileFolders::addFixture(const QByteArray& folder, const QByteArray& name,
                                const QByteArray& fixture)
{
    // Nothing is written for an unknown fixture; the caller's QVERIFY then fails the row with the
    // fixture's name.
    if (!m_manifest.contains(fixture))
        return false;
    // Keyed by name only: the same name in two folders shares one expected length, as drin.wav
    // does with the same fixture in both locked folders.
    m_lengths[name] = m_manifest[fixture];
    return hostile::writeFile(folder + '/' + name, hostile::fixtureBytes(fixture));
}

void HostileFolders::countAndCompare(TForm1& form)
{
    // The player is local, so the probe is set back to nullptr below before it goes out of scope
    // while the form lives on.
    hostile::ObservedPlayer player(*form.MediaPlayer1);
    form.setLengthProbe(&player);
    form.setClock(&m_clock);
    {
        // Only the click runs without root's powers; the checks after it need none.
        const fstest::AsUnprivileged unprivileged;
        form.Button1Click();
    }
    form.setLengthProbe(nullptr);
    // The expected total is built from the listed names and m_lengths, so a file left out or
    // counted twice shows here.
    QCOMPARE(form.Panel1->text(), hostile::expectedTotal(*form.FileListBox1, m_lengths));
    const QString wrong = hostile::wrongLengths(*form.FileListBox1, player, m_lengths);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Zählen is usable again once the count is over.
    QVERIFY(form.Button1->isEnabled());
}

void HostileFolders::contentDecides_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("fixture");

    // Each row names a file by its extension and fills it with a fixture whose content does not
    // match, or is broken; the manifest says what length, if any, it must get.
    QTest::newRow("zero bytes named .wav") << QByteArray("leer.wav") << QByteArray("empty.wav");
    QTest::newRow("zero bytes named .mp3") << QByteArray("leer.mp3") << QByteArray("empty.mp3");
    QTest::newRow("zero bytes named .mid") << QByteArray("leer.mid") << QByteArray("empty.mid");
    QTest::newRow("random bytes named .wav")
        << QByteArray("zufall.wav") << QByteArray("random_4096.wav");
    QTest::newRow("random bytes named .mp3")
        << QByteArray("zufall.mp3") << QByteArray("random_70000.mp3");
    QTest::newRow("random bytes named .mid")
        << QByteArray("zufall.mid") << QByteArray("random_100.mid");
    QTest::newRow("MPEG frame header, then noise")
        << QByteArray("rauschen.mp3") << QByteArray("random_after_header.mp3");
    QTest::newRow("RIFF header, then noise")
        << QByteArray("rauschen.wav") << QByteArray("random_after_riff.wav");
    QTest::newRow("WAVE cut inside the data")
        << QByteArray("gekuerzt.wav") << QByteArray("wav_truncated.wav");
    QTest::newRow("WAVE cut inside the header")
        << QByteArray("kopf.wav") << QByteArray("wav_truncated_header.wav");
    QTest::newRow("MP3 cut inside a frame")
        << QByteArray("gekuerzt.mp3") << QByteArray("mp3_truncated.mp3");
    QTest::newRow("MP3 of a tag and nothing else")
        << QByteArray("kopf.mp3") << QByteArray("mp3_tag_only.mp3");
    QTest::newRow("MIDI cut inside a track")
        << QByteArray("gekuerzt.mid") << QByteArray("chunk_past_eof.mid");
    QTest::newRow("MIDI cut inside the header")
        << QByteArray("kopf.mid") << QByteArray("truncated_header.mid");
    QTest::newRow("text named .mid") << QByteArray("text.mid") << QByteArray("text_named.mid");
    QTest::newRow("WAVE named .mp3") << QByteArray("wave.mp3") << QByteArray("wave_named.mp3");
    QTest::newRow("MP3 named .wav") << QByteArray("mp3.wav") << QByteArray("mp3_vbr_xing.mp3");
    QTest::newRow("MIDI named .mp3") << QByteArray("midi.mp3") << QByteArray("sysex.mid");
}

void HostileFolders::contentDecides()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, fixture);

    // The file under test goes between the first and last real files, so a count that stops at it
    // loses kLast from the total.
    QVERIFY(addFixture(m_folder, kFirst, kFirstFixture));
    QVERIFY2(addFixture(m_folder, name, fixture), fixture.constData());
    QVERIFY(addFixture(m_folder, kLast, kLastFixture));

    TForm1 form;
    // Every row is listed by its name alone, whatever its content; only the count decides on the
    // content.
    QCOMPARE(listed(*form.FileListBox1), QByteArrayList({kFirst, name, kLast}));
    countAndCompare(form);
    // A failed QCOMPARE inside countAndCompare returns only from the helper, so the row must check
    // and stop itself.
    if (QTest::currentTestFailed())
        return;
    // No broken file may raise a message box.
    QVERIFY(m_boxes.isEmpty());
}

void HostileFolders::entryKindsAndChanges_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<Change>("change");
    // Whether the name shows in the file list at all; pipes, dangling or looping links and links
    // to a pipe or device do not.
    QTest::addColumn<bool>("isListed");
    // Whose length the entry has when it is counted; empty for none.
    QTest::addColumn<QByteArray>("countedAs");

    // Only rows with countedAs set expect a length; the linked row expects the length of the file
    // the link points at.
    QTest::newRow("named pipe nobody writes to")
        << QByteArray("x.mp3") << Entry::Pipe << Change::None << false << QByteArray();
    QTest::newRow("symbolic link to a sound file")
        << QByteArray("link.mid") << Entry::Link << Change::None << true
        << QByteArray(kLastFixture);
    QTest::newRow("dangling symbolic link")
        << QByteArray("lose.wav") << Entry::DanglingLink << Change::None << false << QByteArray();
    QTest::newRow("symbolic link to itself")
        << QByteArray("kreis.mp3") << Entry::LinkLoop << Change::None << false << QByteArray();
    QTest::newRow("symbolic link to a named pipe")
        << QByteArray("rohr.wav") << Entry::LinkToPipe << Change::None << false << QByteArray();
    QTest::newRow("symbolic link to an endless device")
        << QByteArray("null.mid") << Entry::LinkToDevice << Change::None << false << QByteArray();
    QTest::newRow("file without read permission")
        << QByteArray("geheim.wav") << Entry::Unreadable << Change::None << true << QByteArray();
    QTest::newRow("deleted before counting")
        << QByteArray("weg.wav") << Entry::File << Change::Deleted << true << QByteArray();
    QTest::newRow("replaced by a folder before counting")
        << QByteArray("ordner.wav") << Entry::File << Change::ReplacedByFolder << true
        << QByteArray();
    QTest::newRow("replaced by a named pipe before counting")
        << QByteArray("rohr.wav") << Entry::File << Change::ReplacedByPipe << true << QByteArray();
    // Cut to the length of the truncated fixture, which was made the same way.
    QTest::newRow("shrunk before counting")
        << QByteArray("kurz.wav") << Entry::File << Change::Shrunk << true
        << QByteArray("wav_truncated.wav");
    QTest::newRow("emptied before counting")
        << QByteArray("leer.wav") << Entry::File << Change::Emptied << true << QByteArray();
    QTest::newRow("symbolic link whose file is deleted before counting")
        << QByteArray("link.mid") << Entry::Link << Change::Deleted << true << QByteArray();
}

void HostileFolders::entryKindsAndChanges()
{
    QFETCH(QByteArray, name);
    QFETCH(Entry, entry);
    QFETCH(Change, change);
    QFETCH(bool, isListed);
    QFETCH(QByteArray, countedAs);

    // elsewhere is a sibling of m_folder, reached from the links by "../anderswo/...", which
    // resolves from the link's own folder.
    const QByteArray path = m_folder + '/' + name;
    const QByteArray elsewhere = m_root + "/anderswo";
    QVERIFY(fstest::makeFolder(elsewhere));
    QVERIFY(addFixture(m_folder, kFirst, kFirstFixture));
    QVERIFY(addFixture(m_folder, kLast, kLastFixture));
    const QByteArray wave = hostile::fixtureBytes("wav_pcm16_44k_stereo.wav");
    // The file a link points at, and what the entry is when Zählen is pressed.
    QByteArray target = path;
    switch (entry) {
    case Entry::File:
        QVERIFY(hostile::writeFile(path, wave));
        break;
    case Entry::Pipe:
        QVERIFY(::mkfifo(path.constData(), 0644) == 0);
        break;
    case Entry::Link:
        target = elsewhere + "/ziel.mp3";
        QVERIFY(hostile::writeFile(target, hostile::fixtureBytes(kLastFixture)));
        QVERIFY(::symlink("../anderswo/ziel.mp3", path.constData()) == 0);
        break;
    case Entry::DanglingLink:
        QVERIFY(::symlink("../anderswo/fehlt.wav", path.constData()) == 0);
        break;
    case Entry::LinkLoop:
        // A relative link naming itself, so following it never ends.
        QVERIFY(::symlink(name.constData(), path.constData()) == 0);
        break;
    case Entry::LinkToPipe:
        QVERIFY(::mkfifo((elsewhere + "/rohr").constData(), 0644) == 0);
        QVERIFY(::symlink("../anderswo/rohr", path.constData()) == 0);
        break;
    case Entry::LinkToDevice:
        // A link to a device that never reaches an end of file.
        QVERIFY(::symlink("/dev/zero", path.constData()) == 0);
        break;
    case Entry::Unreadable:
        QVERIFY(hostile::writeFile(path, wave, 0));
        break;
    }

    // The form lists the folder when it is built, so each Change below hits an entry that is
    // already listed.
    TForm1 form;
    const QByteArrayList expectedList =
        isListed ? QByteArrayList{kFirst, name, kLast} : QByteArrayList{kFirst, kLast};
    QCOMPARE(listed(*form.FileListBox1), expectedList);

    switch (change) {
    case Change::None:
        break;
    case Change::Deleted:
        QVERIFY(::unlink(target.constData()) == 0);
        break;
    case Change::ReplacedByFolder:
        QVERIFY(::unlink(target.constData()) == 0);
        QVERIFY(fstest::makeFolder(target));
        break;
    case Change::ReplacedByPipe:
        QVERIFY(::unlink(target.constData()) == 0);
        QVERIFY(::mkfifo(target.constData(), 0644) == 0);
        break;
    case Change::Shrunk:
        // Cut to the byte size of wav_truncated.wav, so the manifest's length for that fixture is
        // the one expected.
        QVERIFY(::truncate(target.constData(), hostile::fixtureBytes(countedAs).size()) == 0);
        break;
    case Change::Emptied:
        QVERIFY(::truncate(target.constData(), 0) == 0);
        break;
    }
    // -1 stands for no length; a countedAs missing from the manifest also yields -1. E.g. "shrunk
    // before counting" expects manifest["wav_truncated.wav"] for kurz.wav.
    m_lengths[name] = countedAs.isEmpty() ? -1 : m_manifest.value(countedAs, -1);

    countAndCompare(form);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_boxes.isEmpty());
}

void HostileFolders::namesAreBytes_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("spaces") << QByteArray(" Lied  mit Leerzeichen .mp3");
    QTest::newRow("umlauts") << QByteArray("Grüße aus Köln.wav");
    QTest::newRow("quotes") << QByteArray("\"doppelt\" und 'einfach'.mid");
    QTest::newRow("leading dash") << QByteArray("-rf.wav");
    QTest::newRow("leading double dash") << QByteArray("--help.mp3");
    QTest::newRow("command substitution") << QByteArray("$(touch x).mp3");
    QTest::newRow("backquotes and semicolon") << QByteArray("`touch x`;touch x.wav");
    QTest::newRow("line break") << QByteArray("zwei\nZeilen.mid");
    QTest::newRow("characters with a meaning in addresses") << QByteArray("100% #1?&a=b.mp3");
    // 251 + ".wav" makes 255 bytes, the longest name most Linux file systems take.
    QTest::newRow("255 bytes") << QByteArray(251, 'n') + ".wav";
    // "ü" is two bytes in UTF-8: 1 + 125 × 2 + 4 = 255 bytes.
    QTest::newRow("255 bytes of umlauts") << "a" + QByteArray("ü").repeated(125) + ".mp3";
    // 0xff never occurs in valid UTF-8, so this name has a look-alike below.
    QTest::newRow("not valid UTF-8") << QByteArray("ab\xff-Name.wav");
    // Latin-1 bytes that are not valid UTF-8, so this name too has a look-alike.
    QTest::newRow("Latin-1 umlauts") << QByteArray("Gr\xfc\xdf Gott.mid");
}

void HostileFolders::namesAreBytes()
{
    QFETCH(QByteArray, name);

    QVERIFY(addFixture(m_folder, kFirst, kFirstFixture));
    // Every name gets the same MIDI fixture; only the look-alike gets another.
    QVERIFY(addFixture(m_folder, name, "format0_tempo_changes.mid"));
    // A name that is not valid UTF-8 read as text turns into its look-alike with U+FFFD; that
    // file is there too, with another length, so that measuring or opening the wrong one shows.
    const QByteArray lookAlike = QString::fromUtf8(name).toUtf8();
    if (lookAlike != name)
        QVERIFY(addFixture(m_folder, lookAlike, "wav_pcm8_8k_mono.wav"));

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QByteArrayList names = listed(*form.FileListBox1);
    QCOMPARE(names.count(name), 1);
    // Three entries when a look-alike exists, else the name and kFirst only.
    QCOMPARE(names.size(), lookAlike != name ? 3 : 2);

    const QModelIndex row = form.FileListBox1->model()->index(int(names.indexOf(name)), 0);
    form.FileListBox1->scrollTo(row);
    // Four pixels in from the left, at the row's vertical middle, so the click lands on the row
    // even for a 255-byte name.
    const QPoint at(4, form.FileListBox1->visualRect(row).center().y());
    QTest::mouseClick(form.FileListBox1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form.FileListBox1->viewport(), Qt::LeftButton, {}, at);
    // The double click opened exactly one file.
    QCOMPARE(m_opened.size(), 1);
    const QUrl& url = m_opened[0];
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("file"));
    QCOMPARE(url.host(), QString());
    QVERIFY(!url.hasQuery());
    QVERIFY(!url.hasFragment());
    // Decoding the percent escapes must give back the exact bytes of the path, so a name that is
    // not valid UTF-8 survives the round trip.
    QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()),
             m_folder + '/' + name);

    countAndCompare(form);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_boxes.isEmpty());
    // Neither the list, the opener nor the count ran the name through a shell.
    QCOMPARE(::access((m_folder + "/x").constData(), F_OK), -1);
}

void HostileFolders::browserSurvivesFailedFolder_data()
{
    QTest::addColumn<FolderFailure>("failure");
    QTest::addColumn<QString>("text");

    // Each failure with the message box text it must show.
    QTest::newRow("subfolder without permission")
        << FolderFailure::SubfolderLocked << QStringLiteral("Dateizugriff verweigert.");
    QTest::newRow("subfolder that can be entered but not listed")
        << FolderFailure::SubfolderEnterOnly << QStringLiteral("Dateizugriff verweigert.");
    QTest::newRow("shown folder's permission taken away")
        << FolderFailure::ShownFolderLocked << QStringLiteral("Dateizugriff verweigert.");
    QTest::newRow("shown folder deleted")
        << FolderFailure::ShownFolderDeleted << QStringLiteral("Datei nicht gefunden.");
}

void HostileFolders::browserSurvivesFailedFolder()
{
    QFETCH(FolderFailure, failure);
    QFETCH(QString, text);

    QVERIFY(addFixture(m_folder, kFirst, kFirstFixture));
    QVERIFY(addFixture(m_folder, kLast, kLastFixture));
    const QByteArray locked = m_folder + "/gesperrt";
    const QByteArray enterOnly = m_folder + "/nurBetreten";
    const QByteArray other = m_root + "/anderer";
    QVERIFY(fstest::makeFolder(locked));
    QVERIFY(fstest::makeFolder(enterOnly));
    QVERIFY(fstest::makeFolder(other));
    QVERIFY(addFixture(locked, "drin.wav", "wav_pcm8_8k_mono.wav"));
    QVERIFY(addFixture(enterOnly, "drin.wav", "wav_pcm8_8k_mono.wav"));
    QVERIFY(addFixture(other, "lied.mid", "format1_tempo_map.mid"));
    // m_folder is listed because ShownFolderLocked takes its permission too; cleanup reopens all
    // three.
    m_locked = {m_folder, locked, enterOnly};
    // 0 takes every permission; 0111 leaves only search, so the folder can be entered but not
    // listed.
    QVERIFY(::chmod(locked.constData(), 0) == 0);
    QVERIFY(::chmod(enterOnly.constData(), 0111) == 0);

    TForm1 form;
    QCOMPARE(form.DirectoryListBox1->directory(), m_folder);
    // The subfolders are listed by DirectoryListBox1, not here; the file list holds only the two
    // real files.
    QCOMPARE(listed(*form.FileListBox1), QByteArrayList({kFirst, kLast}));
    switch (failure) {
    case FolderFailure::SubfolderLocked:
    case FolderFailure::SubfolderEnterOnly: {
        // Without root's powers, so the permission bits set above stop the change into the folder.
        const fstest::AsUnprivileged unprivileged;
        hostile::openFolderEntry(
            *form.DirectoryListBox1,
            folderRow(*form.DirectoryListBox1,
                      failure == FolderFailure::SubfolderLocked ? locked : enterOnly));
        break;
    }
    case FolderFailure::ShownFolderLocked: {
        // Taken away while still privileged; only the refresh runs unprivileged.
        QVERIFY(::chmod(m_folder.constData(), 0) == 0);
        const fstest::AsUnprivileged unprivileged;
        form.mnuRefreshClick();
        break;
    }
    case FolderFailure::ShownFolderDeleted:
        QVERIFY(hostile::removeTree(m_folder));
        // The refresh of a deleted folder is what raises the one message box checked below.
        form.mnuRefreshClick();
        // The list still shows what was there; counting it finds nothing, quietly.
        QCOMPARE(listed(*form.FileListBox1), QByteArrayList({kFirst, kLast}));
        // Both listed files are gone, so neither may get a length and the total must be zero.
        m_lengths[kFirst] = -1;
        m_lengths[kLast] = -1;
        countAndCompare(form);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(form.Panel1->text(), totalText(0));
        break;
    }
    // Each failure shows exactly one message box, with the program's name as caption.
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].caption, QStringLiteral("Klangwaage"));
    QCOMPARE(m_boxes[0].text, text);
    // After the failure both lists stay in m_folder rather than moving to the failed folder.
    QCOMPARE(form.DirectoryListBox1->directory(), m_folder);
    QCOMPARE(form.FileListBox1->directory(), m_folder);

    // The browser still works: up to the parent, into another folder, Aktualisieren, Zählen.
    {
        const fstest::AsUnprivileged unprivileged;
        // Up to the parent through its row in the folder list, then into the other folder.
        hostile::openFolderEntry(*form.DirectoryListBox1,
                                 folderRow(*form.DirectoryListBox1, m_root));
        QCOMPARE(form.DirectoryListBox1->directory(), m_root);
        hostile::openFolderEntry(*form.DirectoryListBox1,
                                 folderRow(*form.DirectoryListBox1, other));
    }
    QCOMPARE(form.DirectoryListBox1->directory(), other);
    QCOMPARE(form.FileListBox1->directory(), other);
    QCOMPARE(listed(*form.FileListBox1), QByteArrayList({"lied.mid"}));
    // Added after the listing, so only a real reread by Aktualisieren can show it.
    QVERIFY(addFixture(other, "neu.wav", "wav_pcm8_8k_mono.wav"));
    form.mnuRefreshClick();
    QCOMPARE(listed(*form.FileListBox1), QByteArrayList({"lied.mid", "neu.wav"}));
    countAndCompare(form);
    if (QTest::currentTestFailed())
        return;
    // Still only the box from the failure: nothing after it raised another.
    QCOMPARE(m_boxes.size(), 1);
}

// QTEST_MAIN rather than the guiless form, since the tests build and show the real window.
QTEST_MAIN(HostileFolders)
#include "tst_hostilefolders.moc"
