/*
 * Tests where the program settles its current folder, working on a fresh temporary tree for each
 * test function. init builds Musik, Musik/Alben, Musik/Lied.mp3 and a closed folder, then makes
 * the root current. cleanup returns to "/" before the tree is deleted. enterStartFolder must
 * follow absolute and relative paths, with a file standing for its folder. On a refused path it
 * must throw EInOutError with errno and a German text and stay at the root.
 * leaveDeletedStartFolder must climb from a deleted current folder to the nearest existing one and
 * leave an existing one alone.
 */
#include "Exceptions.h"
#include "FolderListing.h"
#include "StartFolder.h"

#include "FsTestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <optional>

using namespace std::chrono_literals;

// Where the program starts: the folder it is given, or, when the folder it was started in has
// been deleted, the nearest one above it.
class TestStartFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entered_data();
    void entered();
    void refused_data();
    void refused();
    void deletedFolderLeftForItsParent_data();
    void deletedFolderLeftForItsParent();
    void presentFolderStays();

private:
    // Made anew in each init and deleted in cleanup, so no test sees another test's removals.
    QTemporaryDir* m_dir = nullptr;
    QByteArray m_root;
};

void TestStartFolder::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_root = fstest::folderOf(*m_dir);
    // The root is opened to 0755 so another user can pass through it, while the closed folder at
    // 0700 still refuses that user.
    QVERIFY(::chmod(m_root.constData(), 0755) == 0);
    QVERIFY(fstest::makeFolder(m_root + "/Musik"));
    QVERIFY(fstest::makeFolder(m_root + "/Musik/Alben"));
    QVERIFY(fstest::makeFile(m_root + "/Musik/Lied.mp3"));
    QVERIFY(fstest::makeFolder(m_root + "/geschlossen"));
    QVERIFY(::chmod((m_root + "/geschlossen").constData(), 0700) == 0);
    // Relative rows resolve against this root.
    klw::changeDirectory(m_root);
}

void TestStartFolder::cleanup()
{
    // The process leaves the tree before it is deleted, so the next test does not start inside a
    // removed folder.
    klw::changeDirectory("/");
    delete m_dir;
    m_dir = nullptr;
}

void TestStartFolder::entered_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("folder"); // below the fixture's root

    // {root} is replaced in entered() with the temporary root, which is known only at run time.
    QTest::newRow("absolute") << QByteArray("{root}/Musik/Alben") << QByteArray("/Musik/Alben");
    QTest::newRow("relative to the current folder") << QByteArray("Musik") << QByteArray("/Musik");
    QTest::newRow("with a trailing slash") << QByteArray("Musik/") << QByteArray("/Musik");
    QTest::newRow("a file stands for its folder")
        << QByteArray("{root}/Musik/Lied.mp3") << QByteArray("/Musik");
    QTest::newRow("a file in the current folder")
        << QByteArray("Musik/Lied.mp3") << QByteArray("/Musik");
    // The .. is resolved, giving Musik rather than a path that ends in Alben/.. .
    QTest::newRow("up") << QByteArray("Musik/Alben/..") << QByteArray("/Musik");
}

void TestStartFolder::entered()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, folder);

    klw::enterStartFolder(given.replace("{root}", m_root), 5s);
    QCOMPARE(klw::currentDirectory(), m_root + folder);
}

void TestStartFolder::refused_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unprivileged");

    QTest::newRow("missing") << QByteArray("Hörspiele") << ENOENT << "Datei nicht gefunden"
                             << false;
    // An empty path is refused with ENOENT, like a missing one.
    QTest::newRow("empty") << QByteArray("") << ENOENT << "Datei nicht gefunden" << false;
    QTest::newRow("a path through a file")
        << QByteArray("Musik/Lied.mp3/Alben") << ENOTDIR << "Ungültiger Dateiname" << false;
    QTest::newRow("no permission")
        << QByteArray("geschlossen") << EACCES << "Dateizugriff verweigert" << true;
}

void TestStartFolder::refused()
{
    QFETCH(QByteArray, given);
    QFETCH(int, error);
    QFETCH(QString, text);
    QFETCH(bool, unprivileged);

    // The unprivileged guard exists only for the rows that need it, and it lasts until refused()
    // returns, final check included.
    std::optional<fstest::AsUnprivileged> asNobody;
    if (unprivileged)
        asNobody.emplace();
    try {
        klw::enterStartFolder(given, 5s);
        QFAIL("entered");
    } catch (const klw::EInOutError& failure) {
        QCOMPARE(failure.errorCode(), error);
        QCOMPARE(failure.message(), text);
    }
    // A refused folder must leave the current folder where init put it.
    QCOMPARE(klw::currentDirectory(), m_root);
}

void TestStartFolder::deletedFolderLeftForItsParent_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QList<QByteArray>>("removed"); // in this order
    QTest::addColumn<bool>("madeAgain");
    QTest::addColumn<QByteArray>("folder");

    using Folders = QList<QByteArray>;
    QTest::newRow("the folder") << QByteArray("/Musik/Alben") << Folders{"/Musik/Alben"} << false
                                << QByteArray("/Musik");
    // The file is removed before Musik because a folder must be empty to be removed; an empty
    // folder column means the root itself.
    QTest::newRow("the folder and its parent")
        << QByteArray("/Musik/Alben") << Folders{"/Musik/Alben", "/Musik/Lied.mp3", "/Musik"}
        << false << QByteArray("");
    // The folder made again is a new folder under the old name. The process still sits in the
    // deleted one, so leaving climbs back down to it by name.
    QTest::newRow("made again under its name")
        << QByteArray("/Musik/Alben") << Folders{"/Musik/Alben"} << true
        << QByteArray("/Musik/Alben");
}

void TestStartFolder::deletedFolderLeftForItsParent()
{
    QFETCH(QByteArray, start);
    QFETCH(QList<QByteArray>, removed);
    QFETCH(bool, madeAgain);
    QFETCH(QByteArray, folder);

    klw::changeDirectory(m_root + start);
    for (const QByteArray& path : removed)
        QVERIFY(::remove((m_root + path).constData()) == 0);
    if (madeAgain)
        QVERIFY(fstest::makeFolder(m_root + start));
    // Checks that the current folder really is gone before asking the program to leave it.
    try {
        klw::currentDirectory();
        QFAIL("the current folder is still there");
    } catch (const klw::EInOutError& failure) {
        QCOMPARE(failure.errorCode(), ENOENT);
    }

    klw::leaveDeletedStartFolder(5s);
    QCOMPARE(klw::currentDirectory(), m_root + folder);
}

void TestStartFolder::presentFolderStays()
{
    klw::changeDirectory(m_root + "/Musik");
    klw::leaveDeletedStartFolder(5s);
    QCOMPARE(klw::currentDirectory(), m_root + "/Musik");
}

QTEST_GUILESS_MAIN(TestStartFolder)
#include "tst_startfolder.moc"
