/*
 * Runs the whole program through runKlangwaage twice, with stop boxes collected by a hook rather
 * than shown. The first run closes the main window from a zero-delay timer once the event loop
 * runs, after noting the title and the focused widget, and expects exit code 0 and no boxes. The
 * second run makes creating the player's measurer throw. It expects exit code 1, one ownerless box
 * whose text gives an address, and that address must lie inside this executable.
 */
#include "Measurer.h"
#include "MessageBox.h"
#include "Program.h"
#include "TWinMediaPlayer.h"
#include "Unit1.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <link.h>
#include <system_error>

using namespace klw;

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void normalStartAndEnd();
    void missingPlayerShowsLastChanceBox();
};

void TestStartup::normalStartAndEnd()
{
    QList<StopBox> boxes;
    setStopBoxHook([&](const StopBox& box) { boxes << box; });
    QWidget* focus = nullptr;
    QString title;
    // A zero-delay timer fires only once runKlangwaage has entered its event loop, when the main
    // window already exists.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TForm1*>(QApplication::activeWindow());
        if (!form) {
            // The search falls back to the top-level widgets because no window may be active yet.
            for (QWidget* w : QApplication::topLevelWidgets())
                form = form ? form : qobject_cast<TForm1*>(w);
        }
        QTRY_VERIFY(QApplication::focusWidget());
        focus = QApplication::focusWidget();
        title = form->windowTitle();
        QVERIFY(focus == form->DirectoryListBox1);
        form->close();
    });
    // static storage gives argv a writable string that stays valid for the whole run.
    static char name[] = "/usr/local/bin/klangwaage";
    char* argv[] = {name, nullptr};
    QCOMPARE(runKlangwaage(1, argv), 0);
    QCOMPARE(title, QStringLiteral("Klangwaage 1.5"));
    QVERIFY(focus);
    QVERIFY(boxes.isEmpty());
}

void TestStartup::missingPlayerShowsLastChanceBox()
{
    QList<StopBox> boxes;
    setStopBoxHook([&](const StopBox& box) { boxes << box; });
    // Every request for a measurer throws, so the program fails while making its media player.
    TWinMediaPlayer::setMeasurerFactory([]() -> std::unique_ptr<media::Measurer> {
        throw std::system_error(EAGAIN, std::generic_category());
    });
    static char name[] = "/opt/klangwaage/klangwaage";
    char* argv[] = {name, nullptr};
    const int exitCode = runKlangwaage(1, argv);
    // The default factory is put back so later code gets real measurers.
    TWinMediaPlayer::setMeasurerFactory({});

    QCOMPARE(exitCode, 1);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].caption, QStringLiteral("Anwendungsfehler"));
    QVERIFY(!boxes[0].owner);
    const QString message = QString::fromLocal8Bit(std::generic_category().message(EAGAIN));
    const QRegularExpression form(
        QStringLiteral("^Exception EOleSysError in Modul klangwaage bei ([0-9A-F]{8})\\.\n") +
        QRegularExpression::escape(message) + QStringLiteral("\\.$"));
    const QRegularExpressionMatch match = form.match(boxes[0].text);
    QVERIFY2(match.hasMatch(), qPrintable(boxes[0].text));

    // The address lies in this executable's own code.
    std::uintptr_t base = 0;
    // The first object dl_iterate_phdr reports is the main program; returning 1 stops after it, so
    // base is this executable's load address.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
            return 1;
        },
        &base);
    Dl_info where{};
    // The eight hex digits are an offset from that load address; adding base gives the absolute
    // code address, which dladdr must place in this same executable.
    const auto address = reinterpret_cast<void*>(base + match.captured(1).toULongLong(nullptr, 16));
    QVERIFY(dladdr(address, &where));
    QCOMPARE(reinterpret_cast<std::uintptr_t>(where.dli_fbase), base);

    // After the failure, no main window may be left among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TForm1*>(w));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
