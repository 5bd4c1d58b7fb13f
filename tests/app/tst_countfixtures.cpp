// The real window with the real media player over the sound fixtures: the total on the panel is
// the sum of each listed file's expected length, cut to hundredths of a minute, whether the
// player measures ahead or one file at a time; and the files left out say why in the log.
#include "AppFixture.h"
#include "CountCapture.h"
#include "CountRun.h"
#include "FastClock.h"
#include "FixtureManifest.h"
#include "MeasureControl.h"
#include "Measurer.h"
#include "MessageBox.h"
#include "PlayTime.h"
#include "TWinMediaPlayer.h"
#include "Unit1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace klw;

namespace {

// The player as the run sees it, but never told the run's list: it measures only the file
// handed over.
class OneAtATime : public LengthProbe
{
public:
    explicit OneAtATime(TWinMediaPlayer& player) : m_player(player) {}
    void makeReady() override { m_player.makeReady(); }
    void handOver(const QByteArray& path) override { m_player.handOver(path); }
    double selectionEnd() override { return m_player.selectionEnd(); }

private:
    TWinMediaPlayer& m_player;
};

QStringList* measureLog = nullptr;

void collectMeasureLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (measureLog && qstrcmp(context.category, "klangwaage.measure") == 0)
        *measureLog << text;
    else
        qt_message_output(type, context, text);
}

} // namespace

class TestCountFixtures : public apptest::AppFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void totalOfFixtureFolder();
    void windowAndCommandLineAgree_data();
    void windowAndCommandLineAgree();
    void measuredAheadInTheWindow();
    void fileBeyondPathLimitCounted();
    void noLengthWaitSleeps();

private:
    QHash<QByteArray, double> m_expected;
};

void TestCountFixtures::initTestCase()
{
    startApplication();
    m_expected = readManifest(qEnvironmentVariable("KLW_FIXTURES") + "/expected.tsv");
    QVERIFY2(!m_expected.isEmpty(), "no fixtures: run the make_fixtures test first");
}

void TestCountFixtures::init()
{
    m_boxes.clear();
}

void TestCountFixtures::totalOfFixtureFolder()
{
    const QString folder = qEnvironmentVariable("KLW_FIXTURES");
    const QHash<QByteArray, double>& expected = m_expected;
    // A file without a length costs the whole time limit, so only two of them come along: a
    // text named .mid and random bytes named .mp3.
    QTemporaryDir dir;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it.value() > 0 || it.key() == "text_named.mid" || it.key() == "random_4096.mp3")
            QVERIFY(QFile::copy(folder + '/' + QString::fromUtf8(it.key()),
                                dir.filePath(QString::fromUtf8(it.key()))));
    }
    QVERIFY(::chdir(QFile::encodeName(dir.path()).constData()) == 0);

    TForm1 form;
    QVERIFY(form.FileListBox1->count() > 20);
    double sum = 0;
    int counted = 0;
    for (int i = 0; i < form.FileListBox1->count(); ++i) {
        const QByteArray entry = form.FileListBox1->item(i);
        QVERIFY2(expected.contains(entry), entry.constData());
        if (expected[entry] > 0) {
            sum = addToSum(sum, cutToHundredths(secondsToMinutes(expected[entry])));
            ++counted;
        }
    }
    QVERIFY(counted > 10);

    QStringList log;
    measureLog = &log;
    const QtMessageHandler previousHandler = qInstallMessageHandler(collectMeasureLog);
    QLoggingCategory::setFilterRules(QStringLiteral("klangwaage.measure.info=true"));
    form.show();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(form.Panel1->text(), totalText(sum));
    for (const char* missing : {"text_named.mid", "random_4096.mp3"}) {
        QVERIFY2(std::any_of(log.begin(), log.end(),
                             [&](const QString& line) {
                                 return line.startsWith(QLatin1String("no length: ")) &&
                                        line.contains(QLatin1String(missing));
                             }),
                 qPrintable(log.join('\n')));
    }
    QCOMPARE(log.size(), 2);

    // One file at a time, and with the log off as it is by default.
    QLoggingCategory::setFilterRules(QString());
    log.clear();
    OneAtATime oneAtATime(*form.MediaPlayer1);
    form.setLengthProbe(&oneAtATime);
    form.Panel1->clear();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(form.Panel1->text(), totalText(sum));
    form.setLengthProbe(nullptr);
    QVERIFY(log.isEmpty());
    qInstallMessageHandler(previousHandler);
    measureLog = nullptr;
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(::chdir("/") == 0);
}

// klangwaage --count gives the panel's total for the same folder and file type: the same
// listing, readers and arithmetic. Each file without a length costs the window the time limit,
// so only two rows have one.
void TestCountFixtures::windowAndCommandLineAgree_data()
{
    QTest::addColumn<QList<QByteArray>>("fixtures");
    QTest::addColumn<QString>("mask");

    const QString all = QStringLiteral("*.mid;*.wav;*.mp3");
    // The fixtures with a length whose names end so, and the ones named.
    auto fixtures = [this](const char* suffix, const QList<QByteArray>& named = {}) {
        QList<QByteArray> names = named;
        for (auto it = m_expected.begin(); it != m_expected.end(); ++it) {
            if (it.value() > 0 && it.key().endsWith(suffix))
                names << it.key();
        }
        return names;
    };
    QTest::newRow("MIDI of every kind, and a text named .mid")
        << fixtures(".mid", {"text_named.mid"}) << all;
    QTest::newRow("WAVE of every kind") << fixtures(".wav") << all;
    QTest::newRow("MP3 of every encoder") << fixtures(".mp3") << all;
    QTest::newRow("every fixture, other types left out, and random bytes named .mp3")
        << fixtures("", {"random_4096.mp3"}) << all;
    QTest::newRow("one type of three") << fixtures("") << QStringLiteral("*.wav");
    QTest::newRow("an empty folder") << QList<QByteArray>() << all;
}

void TestCountFixtures::windowAndCommandLineAgree()
{
    QFETCH(QList<QByteArray>, fixtures);
    QFETCH(QString, mask);

    const QString from = qEnvironmentVariable("KLW_FIXTURES");
    QTemporaryDir dir;
    for (const QByteArray& name : fixtures)
        QVERIFY(QFile::copy(from + '/' + QString::fromUtf8(name),
                            dir.filePath(QString::fromUtf8(name))));
    // Hidden files are left out of both.
    QVERIFY(QFile::copy(from + QStringLiteral("/format1_tempo_map.mid"),
                        dir.filePath(QStringLiteral(".versteckt.mid"))));
    QVERIFY(::chdir(QFile::encodeName(dir.path()).constData()) == 0);

    TForm1 form;
    form.FileListBox1->setMask(mask);
    double sum = 0;
    for (int i = 0; i < form.FileListBox1->count(); ++i) {
        const QByteArray entry = form.FileListBox1->item(i);
        QVERIFY2(m_expected.contains(entry), entry.constData());
        if (m_expected[entry] > 0)
            sum = addToSum(sum, cutToHundredths(secondsToMinutes(m_expected[entry])));
    }
    form.Button1Click();
    QCOMPARE(form.Panel1->text(), totalText(sum));

    CountRequest request;
    request.mask = mask;
    const CapturedCount counted = countCaptured(request);
    QCOMPARE(counted.status, 0);
    QCOMPARE(QString::fromUtf8(counted.out), form.Panel1->text() + QLatin1Char('\n'));
    QCOMPARE(counted.err, QByteArray());
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(::chdir("/") == 0);
}

// The window tells its player the run's list and each hand-over's place in it, so the file after
// the one handed over is measured meanwhile: here the first file's measurement answers only once
// the second one's has begun.
void TestCountFixtures::measuredAheadInTheWindow()
{
    struct Medium
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool secondBegun = false;
    };
    auto medium = std::make_shared<Medium>();
    TWinMediaPlayer::setMeasurerFactory([medium] {
        return std::make_unique<media::Measurer>(
            std::chrono::milliseconds(kLengthTimeLimitMs),
            [medium](int, const std::string& path, const media::MeasureControl&) {
                std::unique_lock lock(medium->mutex);
                if (path.ends_with("/b.wav")) {
                    medium->secondBegun = true;
                    medium->changed.notify_all();
                    return media::Measurement{30, {}, false};
                }
                const bool ahead = medium->changed.wait_for(lock, std::chrono::seconds(2),
                                                            [&] { return medium->secondBegun; });
                return ahead ? media::Measurement{60, {}, false}
                             : media::Measurement{-1, media::Reason::NoLength, false};
            });
    });
    QTemporaryDir dir;
    for (const char* name : {"a.wav", "b.wav"}) {
        QFile file(dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(::chdir(QFile::encodeName(dir.path()).constData()) == 0);
    {
        TForm1 form;
        form.Button1Click();
        QCOMPARE(form.Panel1->text(), totalText(1.5));
    }
    TWinMediaPlayer::setMeasurerFactory({});
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(::chdir("/") == 0);
}

// A file whose full path is longer than the system takes (PATH_MAX, 4,096 bytes with its end)
// in a folder whose own path is not: listed, and counted like any other.
void TestCountFixtures::fileBeyondPathLimitCounted()
{
    const QString fixtures = qEnvironmentVariable("KLW_FIXTURES");
    const QByteArray fixture = "format1_tempo_map.mid";
    QVERIFY(m_expected.value(fixture) > 0);
    QTemporaryDir dir;
    QByteArray folder = QFile::encodeName(dir.path());
    while (folder.size() < 3900) {
        folder += '/' + QByteArray(200, 'o');
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    }
    const QByteArray file = QByteArray(250, 'l') + ".mid";
    QVERIFY(folder.size() + 1 + file.size() >= 4096);
    QVERIFY(::chdir(folder.constData()) == 0);
    QVERIFY(QFile::copy(fixtures + '/' + QString::fromUtf8(fixture), QFile::decodeName(file)));

    TForm1 form;
    QCOMPARE(form.FileListBox1->count(), 1);
    QCOMPARE(form.FileListBox1->item(0), file);
    form.Button1Click();
    QCOMPARE(form.Panel1->text(),
             totalText(cutToHundredths(secondsToMinutes(m_expected.value(fixture)))));
    QVERIFY(m_boxes.isEmpty());

    // QTemporaryDir removes by full paths, which are too long here: from the inside out.
    QVERIFY(::unlink(file.constData()) == 0);
    const QByteArray level(200, 'o');
    while (QFile::encodeName(QDir::currentPath()) != QFile::encodeName(dir.path())) {
        QVERIFY(::chdir("..") == 0);
        QVERIFY(::rmdir(level.constData()) == 0);
    }
    QVERIFY(::chdir("/") == 0);
}

// The window waits out the time limit for a file without a length, as for one without an answer,
// but asleep between its passes of the message loop, as while a slow file is read: each pass is
// followed by a wait of a millisecond, so there are no more of them than milliseconds went by.
void TestCountFixtures::noLengthWaitSleeps()
{
    TWinMediaPlayer::setMeasurerFactory([] {
        return std::make_unique<media::Measurer>(
            std::chrono::milliseconds(kLengthTimeLimitMs),
            [](int, const std::string&, const media::MeasureControl&) {
                return media::Measurement{-1, media::Reason::NoLength, false};
            });
    });
    QTemporaryDir dir;
    QVERIFY(QFile(dir.filePath(QStringLiteral("a.wav"))).open(QIODevice::WriteOnly));
    QVERIFY(::chdir(QFile::encodeName(dir.path()).constData()) == 0);
    {
        TForm1 form;
        counttest::FastClock clock;
        form.setClock(&clock);
        int passes = 0;
        QTimer everyPass;
        everyPass.setInterval(0);
        connect(&everyPass, &QTimer::timeout, [&] { ++passes; });
        everyPass.start();
        QElapsedTimer run;
        run.start();
        form.Button1Click();
        const qint64 ms = run.elapsed();
        QCOMPARE(form.Panel1->text(), totalText(0));
        QVERIFY2(passes > 0 && passes <= ms + 2,
                 qPrintable(QStringLiteral("%1 passes in %2 ms").arg(passes).arg(ms)));
    }
    TWinMediaPlayer::setMeasurerFactory({});
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(::chdir("/") == 0);
}

QTEST_MAIN(TestCountFixtures)
#include "tst_countfixtures.moc"
