// The progress line of a long count: drawn in place on a terminal, cut to its width, and taken
// away before anything else is written; nothing at all where standard error is not a terminal.
#include "ProgressLine.h"

#include <QTest>

#include <cstdio>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

using klw::cli::ProgressLine;

namespace {

// What has arrived at the other end of the stream so far.
QByteArray drain(int fd)
{
    QByteArray bytes;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    return bytes;
}

} // namespace

class TestProgressLine : public QObject
{
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
};

void TestProgressLine::shown_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QByteArray>("drawn");

    // 20 columns, of which the last stays free; a shorter line covers the longer one before.
    QTest::newRow("a terminal") << true
                                << QByteArray("\rDatei 1 von 2, Einl\rkurz" + QByteArray(15, ' ') +
                                              "\r    \r");
    QTest::newRow("a pipe") << false << QByteArray();
}

void TestProgressLine::shown()
{
    QFETCH(bool, terminal);
    QFETCH(QByteArray, drawn);

    int ends[2];
    if (terminal) {
        winsize size{};
        size.ws_col = 20;
        QVERIFY(::openpty(&ends[0], &ends[1], nullptr, nullptr, &size) == 0);
    } else {
        QVERIFY(::pipe(ends) == 0);
    }
    QVERIFY(::fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0);
    std::FILE* stream = ::fdopen(ends[1], "w");
    QVERIFY(stream);
    {
        ProgressLine line(stream);
        // Not in a count's first moment, in which most counts are over.
        QVERIFY(!line.isDue());
        if (terminal)
            QTRY_VERIFY(line.isDue());
        line.show(QStringLiteral("Datei 1 von 2, Einlesen ... (50%)"));
        line.show(QStringLiteral("kurz"));
        line.clear();
        line.clear();
    }
    QCOMPARE(drain(ends[0]), drawn);
    std::fclose(stream);
    ::close(ends[0]);
}

QTEST_GUILESS_MAIN(TestProgressLine)
#include "tst_progressline.moc"
