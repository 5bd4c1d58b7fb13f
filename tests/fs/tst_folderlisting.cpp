/*
 * Exercises the klw folder-listing functions. Data tables check the pure helpers for name
 * patterns, mask splitting, name sorting, errno texts and path cleaning. readFolder and
 * changeDirectory then run against real files, links, pipes and folders built in a temporary
 * folder. QTest feeds each row of a _data function to the slot of the same name without the
 * suffix, which fetches the row and compares. The collation test swaps the process-wide default
 * QLocale and puts it back before comparing, so later tests see the old locale.
 */
#include "FolderListing.h"

#include "Exceptions.h"
#include "FsTestSupport.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using fstest::makeFile;
using fstest::makeFolder;

class FolderListingTest : public QObject
{
    Q_OBJECT

private slots:
    void matchesPattern_data();
    void matchesPattern();
    void maskPatterns_data();
    void maskPatterns();
    void sortNames_data();
    void sortNames();
    void folderErrorText_data();
    void folderErrorText();
    void cleanPath_data();
    void cleanPath();

    // The tests from here on touch the file system; the ones above call functions on bytes and
    // strings alone.
    void listingKeepsSoundFilesOnly_data();
    void listingKeepsSoundFilesOnly();
    void listingFollowsLinksAndKeepsBytes();
    void subfolders();
    void readErrors_data();
    void readErrors();
    void germanCollation_data();
    void germanCollation();
};

void FolderListingTest::matchesPattern_data()
{
    // Names and patterns are raw bytes, so UTF-8 sequences and stray bytes reach the matcher
    // unchanged.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("matches");

    QTest::newRow("star and suffix") << QByteArray("A.mid") << QByteArray("*.mid") << true;
    QTest::newRow("name in upper case") << QByteArray("b.WAV") << QByteArray("*.wav") << true;
    QTest::newRow("pattern in upper case") << QByteArray("c.mp3") << QByteArray("*.MP3") << true;
    // The match is anchored at both ends: once "*.mid" has consumed ".mid", the trailing "i" of
    // "x.midi" is left over and the name fails.
    QTest::newRow("longer extension") << QByteArray("x.midi") << QByteArray("*.mid") << false;
    QTest::newRow("suffix without its dot") << QByteArray("mid") << QByteArray("*.mid") << false;
    // Matching must backtrack: in "a.mid.mid" the star has to run past the first ".mid" so that
    // the literal suffix lines up with the last four bytes.
    QTest::newRow("star takes the last match")
        << QByteArray("a.mid.mid") << QByteArray("*.mid") << true;
    QTest::newRow("star takes nothing") << QByteArray(".mid") << QByteArray("*.mid") << true;
    QTest::newRow("stars in the middle") << QByteArray("abcde") << QByteArray("a*c*e") << true;
    QTest::newRow("stars, wrong end") << QByteArray("abcdf") << QByteArray("a*c*e") << false;
    QTest::newRow("star alone") << QByteArray("any thing.txt") << QByteArray("*") << true;
    QTest::newRow("question mark is one character")
        << QByteArray("a.mid") << QByteArray("?.mid") << true;
    QTest::newRow("question mark is not two")
        << QByteArray("ab.mid") << QByteArray("?.mid") << false;
    QTest::newRow("question mark is not none")
        << QByteArray(".mid") << QByteArray("?.mid") << false;
    // "?" consumes one whole UTF-8 sequence, here the two bytes of ä, so ".mid" lines up after it;
    // the next row shows that two question marks cannot split those two bytes between them.
    QTest::newRow("question mark takes an umlaut")
        << QByteArray("\xc3\xa4.mid") << QByteArray("?.mid") << true;
    QTest::newRow("two question marks are not one umlaut")
        << QByteArray("\xc3\xa4") << QByteArray("??") << false;
    // A byte that starts no valid UTF-8 sequence, such as 0xff, counts as one character for "?".
    QTest::newRow("question mark takes a stray byte")
        << QByteArray("\xff.mid") << QByteArray("?.mid") << true;
    QTest::newRow("literal text exactly")
        << QByteArray("song.wav") << QByteArray("SONG.WAV") << true;
    // An empty pattern rejects a non-empty name.
    QTest::newRow("empty pattern") << QByteArray("x") << QByteArray("") << false;
}

void FolderListingTest::matchesPattern()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, pattern);
    QFETCH(bool, matches);
    QCOMPARE(klw::matchesPattern(name, pattern), matches);
}

void FolderListingTest::maskPatterns_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QList<QByteArray>>("patterns");

    // The mask is split at semicolons, and the pieces keep their order.
    QTest::newRow("sound files") << QStringLiteral("*.mid;*.wav;*.mp3")
                                 << QList<QByteArray>{"*.mid", "*.wav", "*.mp3"};
    QTest::newRow("one pattern") << QStringLiteral("*.mid") << QList<QByteArray>{"*.mid"};
    // Empty pieces from leading, doubled or trailing semicolons are dropped: ";;*.mid;" yields
    // just "*.mid".
    QTest::newRow("empty pieces dropped")
        << QStringLiteral(";;*.mid;") << QList<QByteArray>{"*.mid"};
    QTest::newRow("empty mask") << QString() << QList<QByteArray>{};
    // Patterns come out as UTF-8 bytes so they can be compared with folder names read as bytes: Ä
    // becomes 0xc3 0x84.
    QTest::newRow("umlaut as UTF-8") << QStringLiteral("Ä*") << QList<QByteArray>{"\xc3\x84*"};
}

void FolderListingTest::maskPatterns()
{
    QFETCH(QString, mask);
    QFETCH(QList<QByteArray>, patterns);
    QCOMPARE(klw::maskPatterns(mask), patterns);
}

void FolderListingTest::sortNames_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QList<QByteArray>>("sorted");

    // Byte order would put the capital first.
    QTest::newRow("case ignored") << QList<QByteArray>{"c.mp3", "B.WAV", "a.mid"}
                                  << QList<QByteArray>{"a.mid", "B.WAV", "c.mp3"};
    // Names equal but for case are ordered by their bytes, and "A" (0x41) precedes "a" (0x61)
    // whatever the input order, as the next row confirms.
    QTest::newRow("equal but for case, upper first")
        << QList<QByteArray>{"a.mid", "A.mid"} << QList<QByteArray>{"A.mid", "a.mid"};
    QTest::newRow("same the other way round")
        << QList<QByteArray>{"A.mid", "a.mid"} << QList<QByteArray>{"A.mid", "a.mid"};
    // Ö and ö count as the same letter, so the second character decides: "öa" precedes "Öl"
    // because a comes before l.
    QTest::newRow("umlauts folded") << QList<QByteArray>{"\xc3\x96l", "\xc3\xb6"
                                                                      "a"}
                                    << QList<QByteArray>{"\xc3\xb6"
                                                         "a",
                                                         "\xc3\x96l"};
    // Sorting keeps every duplicate: "X" leads by the byte tie-break, and both "x" follow it.
    QTest::newRow("duplicates kept")
        << QList<QByteArray>{"x", "X", "x"} << QList<QByteArray>{"X", "x", "x"};
    // A name holding a byte that is not valid UTF-8 still sorts among the others: a\xff lands
    // between "A" and "b".
    QTest::newRow("undecodable byte")
        << QList<QByteArray>{"b", "a\xff", "A"} << QList<QByteArray>{"A", "a\xff", "b"};
}

void FolderListingTest::sortNames()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QList<QByteArray>, sorted);
    // sortNames reorders the list in place.
    klw::sortNames(names);
    QCOMPARE(names, sorted);
}

void FolderListingTest::folderErrorText_data()
{
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<QString>("text");

    // ENOENT gets its own text; the rows below group errno values that share one message.
    QTest::newRow("ENOENT") << ENOENT << QStringLiteral("Datei nicht gefunden");
    QTest::newRow("ENOTDIR") << ENOTDIR << QStringLiteral("Ungültiger Dateiname");
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << QStringLiteral("Ungültiger Dateiname");
    QTest::newRow("ELOOP") << ELOOP << QStringLiteral("Ungültiger Dateiname");
    QTest::newRow("EMFILE") << EMFILE << QStringLiteral("Zu viele geöffnete Dateien");
    QTest::newRow("ENFILE") << ENFILE << QStringLiteral("Zu viele geöffnete Dateien");
    QTest::newRow("EACCES") << EACCES << QStringLiteral("Dateizugriff verweigert");
    QTest::newRow("EPERM") << EPERM << QStringLiteral("Dateizugriff verweigert");
    // An errno without a text of its own falls back to the generic message, with the errno value
    // itself filled in for %1.
    QTest::newRow("EIO") << EIO << QStringLiteral("E/A-Fehler %1").arg(EIO);
    QTest::newRow("ENOMEDIUM") << ENOMEDIUM << QStringLiteral("E/A-Fehler %1").arg(ENOMEDIUM);
}

void FolderListingTest::folderErrorText()
{
    QFETCH(int, errnoValue);
    QFETCH(QString, text);
    QCOMPARE(klw::folderErrorText(errnoValue), text);
    // throwFolderError raises EInOutError carrying the same text as folderErrorText, with the
    // errno as its code.
    try {
        klw::throwFolderError(errnoValue);
    } catch (const klw::EInOutError& error) {
        QCOMPARE(error.message(), text);
        QCOMPARE(error.errorCode(), errnoValue);
    }
}

void FolderListingTest::cleanPath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("clean");

    // A trailing slash is dropped, but the root keeps its only slash.
    QTest::newRow("trailing slash") << QByteArray("/tmp/x/") << QByteArray("/tmp/x");
    QTest::newRow("root") << QByteArray("/") << QByteArray("/");
    QTest::newRow("repeated slashes") << QByteArray("//a//b") << QByteArray("/a/b");
    QTest::newRow("dot component") << QByteArray("/a/./b/.") << QByteArray("/a/b");
    // A relative path is resolved against the second argument, "/base" here, before it is cleaned.
    QTest::newRow("relative") << QByteArray("sub/dir") << QByteArray("/base/sub/dir");
    // ".." components are not resolved; the path keeps them as given.
    QTest::newRow("dot-dot kept") << QByteArray("/a/../b") << QByteArray("/a/../b");
}

void FolderListingTest::cleanPath()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, clean);
    QCOMPARE(klw::cleanPath(path, "/base"), clean);
}

void FolderListingTest::listingKeepsSoundFilesOnly_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QList<QByteArray>>("listed");

    // Every row lists the same folder. The result is sorted by name whatever the order of the
    // patterns, and the hidden .e.mid and the folder f.mid never appear.
    QTest::newRow("all sound files")
        << QStringLiteral("*.mid;*.wav;*.mp3") << QList<QByteArray>{"A.mid", "b.WAV", "c.mp3"};
    QTest::newRow("patterns in another order")
        << QStringLiteral("*.mp3;*.mid;*.wav") << QList<QByteArray>{"A.mid", "b.WAV", "c.mp3"};
    QTest::newRow("MIDI only") << QStringLiteral("*.mid") << QList<QByteArray>{"A.mid"};
    QTest::newRow("pattern in upper case") << QStringLiteral("*.WAV") << QList<QByteArray>{"b.WAV"};
    // Each pattern contributes its matches on its own, so A.mid, taken by both "*.mid" and "a*",
    // appears twice.
    QTest::newRow("name matching two patterns")
        << QStringLiteral("*.mid;a*") << QList<QByteArray>{"A.mid", "A.mid"};
    // Even "*" skips the dot-file .e.mid and the folder f.mid, and it takes d.txt only because it
    // matches every name.
    QTest::newRow("every visible file")
        << QStringLiteral("*") << QList<QByteArray>{"A.mid", "b.WAV", "c.mp3", "d.txt"};
    QTest::newRow("nothing matches") << QStringLiteral("*.ogg") << QList<QByteArray>{};
    // An empty mask yields no patterns and so lists nothing.
    QTest::newRow("empty mask") << QString() << QList<QByteArray>{};
}

void FolderListingTest::listingKeepsSoundFilesOnly()
{
    QFETCH(QString, mask);
    QFETCH(QList<QByteArray>, listed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = fstest::folderOf(dir);
    // The files are created out of order. .e.mid is hidden by its leading dot, and f.mid is a
    // folder whose name matches *.mid.
    for (const char* name : {"b.WAV", "A.mid", "c.mp3", "d.txt", ".e.mid"})
        QVERIFY(makeFile(folder + '/' + name));
    QVERIFY(makeFolder(folder + "/f.mid"));

    QCOMPARE(klw::readFolder(folder, mask).files, listed);
}

void FolderListingTest::listingFollowsLinksAndKeepsBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = fstest::folderOf(dir);
    // The name holds byte 0xff, which is not valid UTF-8, and it must come back byte for byte. The
    // literal is split because a hex escape takes every following hex digit, so \xffcd would
    // swallow c and d.
    QVERIFY(makeFile(folder + "/ab\xff"
                              "cd.mp3"));
    QVERIFY(makeFile(folder + "/real.wav"));
    // A read-only file (0444) is still listed; listing needs no access to the file itself.
    QVERIFY(makeFile(folder + "/ro.mid", 0444));
    // A link to a file is listed under the link's own name. The dangling link, the link to a
    // folder and the named pipe below are all left out, although their names match.
    QVERIFY(::symlink("real.wav", (folder + "/good.mid").constData()) == 0);
    QVERIFY(::symlink("missing.wav", (folder + "/dangling.wav").constData()) == 0);
    QVERIFY(makeFolder(folder + "/sub"));
    QVERIFY(::symlink("sub", (folder + "/dirlink.mp3").constData()) == 0);
    QVERIFY(::mkfifo((folder + "/pipe.wav").constData(), 0644) == 0);

    const QList<QByteArray> expected{"ab\xff"
                                     "cd.mp3",
                                     "good.mid", "real.wav", "ro.mid"};
    QCOMPARE(klw::readFolder(folder, QStringLiteral("*.mid;*.wav;*.mp3")).files, expected);
}

void FolderListingTest::subfolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = fstest::folderOf(dir);
    // The folders come in mixed case, plus a hidden one; x.mid is a file and must not appear among
    // the subfolders.
    for (const char* name : {"Zeta", "alpha", "Beta", ".hidden"})
        QVERIFY(makeFolder(folder + '/' + name));
    QVERIFY(makeFile(folder + "/x.mid"));
    // A link to a folder counts as a subfolder; the link to a missing target does not.
    QVERIFY(::symlink("alpha", (folder + "/link").constData()) == 0);
    QVERIFY(::symlink("gone", (folder + "/broken").constData()) == 0);

    // Case is ignored in the order (alpha, Beta, link, Zeta), and .hidden is left out.
    const QList<QByteArray> expected{"alpha", "Beta", "link", "Zeta"};
    QCOMPARE(klw::readFolder(folder, QStringLiteral("*")).subfolders, expected);
}

void FolderListingTest::readErrors_data()
{
    QTest::addColumn<QByteArray>("below");
    // unprivileged marks rows whose error needs the process to be held to permission checks.
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<QString>("text");

    QTest::newRow("missing folder")
        << QByteArray("missing") << false << ENOENT << QStringLiteral("Datei nicht gefunden");
    // Using a regular file as if it were a folder gives ENOTDIR.
    QTest::newRow("path through a file")
        << QByteArray("file.mid/sub") << false << ENOTDIR << QStringLiteral("Ungültiger Dateiname");
    QTest::newRow("no permission")
        << QByteArray("locked") << true << EACCES << QStringLiteral("Dateizugriff verweigert");
}

void FolderListingTest::readErrors()
{
    QFETCH(QByteArray, below);
    QFETCH(bool, unprivileged);
    QFETCH(int, errnoValue);
    QFETCH(QString, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = fstest::folderOf(dir);
    QVERIFY(makeFile(folder + "/file.mid"));
    // Mode 0 denies every access to locked; the chmod at the end gives its permissions back.
    QVERIFY(::mkdir((folder + "/locked").constData(), 0) == 0);
    const QByteArray target = folder + '/' + below;

    using Operation = void (*)(const QByteArray&);
    // Both readFolder and changeDirectory must fail on the same target with the same text and
    // code. Plain function pointers suffice because the lambdas capture nothing.
    const Operation operations[] = {
        [](const QByteArray& path) { klw::readFolder(path, QStringLiteral("*")); },
        [](const QByteArray& path) { klw::changeDirectory(path); },
    };
    for (Operation operation : operations) {
        // The guard is emplaced only for rows that need it; a fresh one is made in each pass and
        // destroyed at that pass's end.
        std::optional<fstest::AsUnprivileged> guard;
        if (unprivileged)
            guard.emplace();
        try {
            operation(target);
            // Reached only if the operation returned normally, which fails the row.
            QFAIL("no error raised");
        } catch (const klw::EInOutError& error) {
            QCOMPARE(error.message(), text);
            QCOMPARE(error.errorCode(), errnoValue);
        }
    }
    // Restores locked's permissions, so that removing the temporary folder can open and list it.
    QVERIFY(::chmod((folder + "/locked").constData(), 0755) == 0);
}

// The user's collation, here German's: umlauts and accents sort with their base letter, case
// does not count, and what the collation holds equal is ordered by its bytes.
void FolderListingTest::germanCollation_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QList<QByteArray>>("sorted");

    // "Äpfel", "über", "éclair" in UTF-8; "\xe4rger" is "ärger" in Latin-1, not valid UTF-8.
    const QByteArray aepfel = "\xc3\x84pfel.mid";
    const QByteArray ueber = "\xc3\xbc"
                             "ber.mp3";
    const QByteArray eclair = "\xc3\xa9"
                              "clair.wav";
    // Byte 0xe4 alone starts no valid UTF-8 sequence, so this name cannot be decoded; in the first
    // row it sorts last, after Zebra.
    const QByteArray latin1 = "\xe4rger.mp3";
    // Ä sorts with A after the plain apfel, é with e, and ü with u, and Zebra's capital does not
    // move it ahead of them.
    QTest::newRow("the issue's table")
        << QList<QByteArray>{"Zebra.mp3", ueber, "apfel.mid", latin1, eclair, aepfel}
        << QList<QByteArray>{"apfel.mid", aepfel, eclair, ueber, "Zebra.mp3", latin1};
    QTest::newRow("umlaut with its base letter") << QList<QByteArray>{"B.mid", aepfel, "A.mid"}
                                                 << QList<QByteArray>{"A.mid", aepfel, "B.mid"};
    QTest::newRow("case ignored, bytes break the tie")
        << QList<QByteArray>{"a.mid", "B.mid", "A.mid"}
        << QList<QByteArray>{"A.mid", "a.mid", "B.mid"};
    // Digits come before letters and are compared as characters, not as values: "10" precedes "2"
    // because 1 comes before 2.
    QTest::newRow("digits before letters") << QList<QByteArray>{"b.mid", "10.mid", "2.mid"}
                                           << QList<QByteArray>{"10.mid", "2.mid", "b.mid"};
    // Neither name decodes, so the collation cannot tell them apart and their bytes decide: 0xfe
    // before 0xff.
    QTest::newRow("two undecodable names stay apart")
        << QList<QByteArray>{"\xff.mid", "\xfe.mid"} << QList<QByteArray>{"\xfe.mid", "\xff.mid"};
}

void FolderListingTest::germanCollation()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QList<QByteArray>, sorted);

    // The current default is saved first. Setting German makes it the default for QLocale objects
    // created afterwards, which sortNames is expected to use.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    klw::sortNames(names);
    // Restored before the comparison, because a failing QCOMPARE returns from the slot and would
    // leave German as the default for the tests after it.
    QLocale::setDefault(before);
    QCOMPARE(names, sorted);
}

// Runs every slot under a QCoreApplication, without a GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(FolderListingTest)
#include "tst_folderlisting.moc"
