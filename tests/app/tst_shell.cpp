// The desktop's "open" as the program calls it, with a stand-in for GIO's launcher on PATH that
// writes down the arguments it was given.
#include "Shell.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void opensByteForByte_data();
    void opensByteForByte();
};

void TestShell::opensByteForByte_data()
{
    QTest::addColumn<QByteArray>("path");
    // Each row holds bytes that a shell or URL encoding could change on the way to the launcher: a
    // backslash, a tab, quotes, a byte that is not valid UTF-8, and shell wildcard and variable
    // characters.
    QTest::newRow("backslash") << QByteArray("/musik/x\\cy.mp3");
    QTest::newRow("tab") << QByteArray("/musik/a\tb.wav");
    QTest::newRow("blank and quote") << QByteArray("/musik/it's a \"song\".mid");
    QTest::newRow("not UTF-8") << QByteArray("/musik/\xe4rger.mp3");
    QTest::newRow("dollar and star") << QByteArray("/musik/$HOME*.mp3");
}

void TestShell::opensByteForByte()
{
    QFETCH(QByteArray, path);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = dir.filePath(QStringLiteral("arguments"));
    QFile gio(dir.filePath(QStringLiteral("gio")));
    QVERIFY(gio.open(QIODevice::WriteOnly));
    gio.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(record) +
              ".part\"\nmv \"" + QFile::encodeName(record) + ".part\" \"" +
              QFile::encodeName(record) + "\"\n");
    gio.close();
    QVERIFY(gio.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    // Putting the temporary folder first on PATH makes this script the gio that is found.
    qputenv("PATH", QFile::encodeName(dir.path()) + ':' + oldPath);

    klw::shellOpen(klw::urlFromLocalPath(path));
    qputenv("PATH", oldPath);

    QTRY_VERIFY(QFile::exists(record));
    QFile written(record);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> arguments = written.readAll().split('\n');
    QCOMPARE(arguments.size(), 3); // "open", the address, and the end of the last line
    QCOMPARE(arguments[0], QByteArray("open"));
    // StrictMode rejects unencoded blanks, tabs and quotes, so the address must arrive fully
    // percent-encoded.
    const QUrl handed = QUrl::fromEncoded(arguments[1], QUrl::StrictMode);
    QVERIFY(handed.isValid());
    QCOMPARE(handed.scheme(), QStringLiteral("file"));
    // Decoding the encoded path must give back every original byte, including the one that is not
    // UTF-8.
    QCOMPARE(QByteArray::fromPercentEncoding(handed.path(QUrl::FullyEncoded).toLatin1()), path);
}

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
