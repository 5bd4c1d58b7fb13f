// The real window and the real media player over a FUSE folder whose files misbehave the way a
// slow network share or a file being rewritten does: a read that never returns or fails, a file
// that shrinks while it is read, a medium too slow to read a long file in time, a whole volume
// that stopped answering. The run must go on and count every file that has a length, and the
// window must never wait on the volume.
#include "AppFixture.h"
#include "Exceptions.h"
#include "FolderListing.h"
#include "FolderReader.h"
#include "HostileSupport.h"
#include "Measurer.h"
#include "MemoryFuse.h"
#include "MessageBox.h"
#include "MpegStreams.h"
#include "PlayTime.h"
#include "TestBytes.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cmath>

#include <unistd.h>

using namespace klw;
using hostile::MemoryFuse;

namespace {

// The folder on the mount, in list order.
struct MountedFile
{
    QByteArray name;
    QByteArray fixture;
};
const QList<MountedFile> kMountedFiles{{"a.wav", "wav_pcm8_8k_mono.wav"},
                                       {"b.mp3", "mp3_cbr_info.mp3"},
                                       {"c.mid", "format1_tempo_map.mid"},
                                       {"d.wav", "wav_rf64.wav"}};

// A MIDI file of 120 quarter notes a minute whose one track holds `events` notes of 480 ticks
// each, a quarter note: large, so that its reading goes on past the probe's first read.
QByteArray longMidi(int events)
{
    QByteArray track;
    for (int i = 0; i < events; ++i)
        track += QByteArray("\x83\x60\x90\x3C\x40", 5); // delta 480, note on
    track += QByteArray("\x00\xFF\x2F\x00", 4);
    return QByteArray("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk" + be32(quint32(track.size())) +
           track;
}

} // namespace

class HostileFuse : public apptest::AppFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hangingReads_data();
    void hangingReads();
    void shrinkWhileRead_data();
    void shrinkWhileRead();
    void readFailsInTheMiddle_data();
    void readFailsInTheMiddle();
    void stuckVolumeCount();
    void deadVolume();
    void slowCountTellsScreenReaderCalmly();
    void estimateNamedInTheAnswers();
    void givenUpWhileEntering();

private:
    // Zählen with the fast clock, through the observed player.
    void count(TForm1& form, hostile::ObservedPlayer& player);

    QHash<QByteArray, double> m_manifest;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_mountPoint;
    std::unique_ptr<MemoryFuse> m_fuse;
    counttest::FastClock m_clock;
};

void HostileFuse::initTestCase()
{
    QString why;
    if (!MemoryFuse::available(&why))
        QSKIP(qPrintable(why));
    startApplication();
    m_manifest = readManifest(hostile::fixtureFolder() + "/expected.tsv");
    QVERIFY2(!m_manifest.isEmpty(), "no fixtures: run the make_fixtures test first");
}

void HostileFuse::init()
{
    m_boxes.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_mountPoint = QFile::encodeName(m_dir->path()) + "/mount";
    QVERIFY(::mkdir(m_mountPoint.constData(), 0755) == 0);
    m_fuse = std::make_unique<MemoryFuse>(m_mountPoint);
    QVERIFY2(m_fuse->isMounted(), "cannot mount the FUSE folder");
}

void HostileFuse::cleanup()
{
    QVERIFY(::chdir("/") == 0);
    m_fuse.reset();
    m_dir.reset();
    QVERIFY2(!MemoryFuse::heldTooLong(), "the program waited on the file system past its limit");
}

void HostileFuse::count(TForm1& form, hostile::ObservedPlayer& player)
{
    form.setLengthProbe(&player);
    form.setClock(&m_clock);
    form.Button1Click();
    form.setLengthProbe(nullptr);
}

void HostileFuse::hangingReads_data()
{
    QTest::addColumn<QByteArrayList>("hanging");

    QTest::newRow("first file") << QByteArrayList{"a.wav"};
    QTest::newRow("file in the middle") << QByteArrayList{"b.mp3"};
    QTest::newRow("two files in a row") << QByteArrayList{"b.mp3", "c.mid"};
    QTest::newRow("last file") << QByteArrayList{"d.wav"};
    QTest::newRow("every file") << QByteArrayList{"a.wav", "b.mp3", "c.mid", "d.wav"};
}

void HostileFuse::hangingReads()
{
    QFETCH(QByteArrayList, hanging);

    QHash<QByteArray, double> lengths;
    for (const MountedFile& file : kMountedFiles) {
        const bool hangs = hanging.contains(file.name);
        m_fuse->addFile(file.name, hostile::fixtureBytes(file.fixture),
                        hangs ? MemoryFuse::Reading::Hangs : MemoryFuse::Reading::Normal);
        lengths[file.name] = hangs ? -1 : m_manifest.value(file.fixture, -1);
    }
    QVERIFY(::chdir(m_mountPoint.constData()) == 0);

    TForm1 form;
    QCOMPARE(hostile::listed(*form.FileListBox1),
             QByteArrayList({"a.wav", "b.mp3", "c.mid", "d.wav"}));
    hostile::ObservedPlayer player(*form.MediaPlayer1);
    count(form, player);
    // The run is over while every hanging read still waits: it gave up on each such file at the
    // time limit, and the files after it were measured by a fresh worker.
    QCOMPARE(m_fuse->hangingReads(), int(hanging.size()));
    QCOMPARE(form.Panel1->text(), hostile::expectedTotal(*form.FileListBox1, lengths));
    const QString wrong = hostile::wrongLengths(*form.FileListBox1, player, lengths);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(form.Button1->isEnabled());
    QVERIFY(m_boxes.isEmpty());

    // The workers that were stuck finish and let go of their files once the reads return.
    m_fuse->releaseReads();
    QTRY_COMPARE(m_fuse->hangingReads(), 0);
    QTRY_COMPARE(m_fuse->openFiles(), 0);
}

void HostileFuse::shrinkWhileRead_data()
{
    QTest::addColumn<QByteArray>("fixture");
    // The fixture that holds the bytes left after the shrink.
    QTest::addColumn<QByteArray>("shrunkAs");

    QTest::newRow("WAVE") << QByteArray("wav_pcm16_44k_stereo.wav")
                          << QByteArray("wav_truncated.wav");
    QTest::newRow("MP3 with an info frame")
        << QByteArray("mp3_vbr_xing.mp3") << QByteArray("mp3_truncated.mp3");
}

void HostileFuse::shrinkWhileRead()
{
    QFETCH(QByteArray, fixture);
    QFETCH(QByteArray, shrunkAs);

    // Between two files that are measured normally. The look at the shrinking file's first bytes
    // makes it shrink; its reader then finds it shorter than it was when it was opened.
    m_fuse->addFile("a.wav", hostile::fixtureBytes("wav_pcm8_8k_mono.wav"));
    const QByteArray name = "b." + fixture.split('.').last();
    m_fuse->addFile(name, hostile::fixtureBytes(fixture),
                    MemoryFuse::Reading::ShrinksAfterFirstRead,
                    hostile::fixtureBytes(shrunkAs).size());
    m_fuse->addFile("c.mid", hostile::fixtureBytes("format1_tempo_map.mid"));
    QVERIFY(::chdir(m_mountPoint.constData()) == 0);

    TForm1 form;
    hostile::ObservedPlayer player(*form.MediaPlayer1);
    count(form, player);

    // A file that changes while it is measured is counted as it was or as it became; it has a
    // length either way, so it must not be skipped.
    const QByteArray shrinking = m_mountPoint + '/' + name;
    const double before = m_manifest.value(fixture, -1);
    const double after = m_manifest.value(shrunkAs, -1);
    QVERIFY(before > 0 && after > 0);
    QVERIFY2(hostile::sameLength(player.answer(shrinking), before) ||
                 hostile::sameLength(player.answer(shrinking), after),
             qPrintable(QString::number(player.answer(shrinking), 'g', 17)));
    QHash<QByteArray, double> lengths{{"a.wav", m_manifest.value("wav_pcm8_8k_mono.wav")},
                                      {name, player.answer(shrinking)},
                                      {"c.mid", m_manifest.value("format1_tempo_map.mid")}};
    QCOMPARE(form.Panel1->text(), hostile::expectedTotal(*form.FileListBox1, lengths));
    const QString wrong = hostile::wrongLengths(*form.FileListBox1, player, lengths);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(m_boxes.isEmpty());
}

void HostileFuse::readFailsInTheMiddle_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("readable"); // bytes before the first that cannot be read
    QTest::addColumn<int>("error");

    // Every reader reads through the file's one read function, libsndfile too: wherever a read
    // fails, the file has that error for its reason, and no length from what came before it.
    // The probe's first look reads 64 KiB.
    const QByteArray mp3 = cbrFrames(1000);
    QTest::newRow("MP3, in the first read") << mp3 << QByteArray("b.mp3") << 1000 << EIO;
    QTest::newRow("MP3, in the frame walk") << mp3 << QByteArray("b.mp3") << 200000 << EIO;
    QTest::newRow("MP3, access taken away") << mp3 << QByteArray("b.mp3") << 200000 << EACCES;
    QTest::newRow("MIDI") << longMidi(30000) << QByteArray("b.mid") << 100000 << EIO;
    QTest::newRow("FLAC decoded by libsndfile")
        << hostile::fixtureBytes("flac_from_pipe.flac") << QByteArray("b.mp3") << 100000 << EIO;
    // The movie box at the end, behind a free box, out of reach.
    QByteArray m4a = hostile::fixtureBytes("m4a_aac.m4a");
    const qsizetype moov = m4a.indexOf("moov") - 4;
    QVERIFY(moov > 0);
    m4a.insert(moov, be32(8 + 100000) + "free" + QByteArray(100000, '\0'));
    QTest::newRow("MP4") << m4a << QByteArray("b.wav") << 100000 << EIO;
}

void HostileFuse::readFailsInTheMiddle()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, name);
    QFETCH(int, readable);
    QFETCH(int, error);
    QVERIFY(bytes.size() > readable);
    m_fuse->addFile("a.wav", hostile::fixtureBytes("wav_pcm8_8k_mono.wav"));
    m_fuse->addFile(name, bytes);
    m_fuse->failReadsPast(name, readable, error);
    m_fuse->addFile("c.mid", hostile::fixtureBytes("format1_tempo_map.mid"));
    QVERIFY(::chdir(m_mountPoint.constData()) == 0);

    // The window's own player, which tells the reason.
    TForm1 form;
    form.setClock(&m_clock);
    form.Button1Click();

    const QHash<QByteArray, double> lengths{{"a.wav", m_manifest.value("wav_pcm8_8k_mono.wav")},
                                            {"c.mid", m_manifest.value("format1_tempo_map.mid")}};
    QCOMPARE(form.Panel1->text(), hostile::expectedTotal(*form.FileListBox1, lengths));
    const int row = int(hostile::listed(*form.FileListBox1).indexOf(name));
    QCOMPARE(form.FileListBox1->model()->index(row, 0).data(Qt::ToolTipRole).toString(),
             QString::fromUtf8("keine Länge: ") + folderErrorText(error));
    QVERIFY(m_boxes.isEmpty());
}

// A count over a volume whose every read stops answering: each file costs the time limit and
// says so, while the workers left behind in reads that never return stay few, however many
// files the folder holds. Once the volume answers again they come back, and the next count has
// every file.
void HostileFuse::stuckVolumeCount()
{
    const int files = media::Measurer::mostThreads(media::Measurer::defaultThreads()) + 4;
    const QByteArray fixture = "wav_pcm8_8k_mono.wav";
    for (int i = 0; i < files; ++i)
        m_fuse->addFile("f" + QByteArray::number(i).rightJustified(2, '0') + ".wav",
                        hostile::fixtureBytes(fixture), MemoryFuse::Reading::Hangs);
    QVERIFY(::chdir(m_mountPoint.constData()) == 0);

    TForm1 form;
    QCOMPARE(form.FileListBox1->count(), files);
    form.setClock(&m_clock);
    form.Button1Click();
    QCOMPARE(form.Panel1->text(), totalText(0));
    for (int row = 0; row < files; ++row)
        QCOMPARE(form.FileListBox1->model()->index(row, 0).data(Qt::ToolTipRole).toString(),
                 QString::fromUtf8("keine Länge: keine Antwort innerhalb der Zeitgrenze"));
    QVERIFY(m_boxes.isEmpty());
    // Each worker left behind waits in one read.
    const int bound = media::Measurer::mostThreads(media::Measurer::defaultThreads());
    QVERIFY2(m_fuse->hangingReads() <= bound, qPrintable(QString::number(m_fuse->hangingReads())));

    m_fuse->releaseReads();
    QTRY_COMPARE(m_fuse->hangingReads(), 0);
    QTRY_COMPARE(m_fuse->openFiles(), 0);
    form.Button1Click();
    double sum = 0;
    for (int i = 0; i < files; ++i)
        sum = addToSum(sum, cutToHundredths(secondsToMinutes(m_manifest.value(fixture))));
    QCOMPARE(form.Panel1->text(), totalText(sum));
    form.setClock(nullptr);
}

// A volume whose root stopped answering, as a network share whose server went away: the
// window still appears at once, opening the volume ends with the error box once the time limit
// has passed while the window goes on answering, and a drive change to it falls back silently.
void HostileFuse::deadVolume()
{
    const QByteArray parent = m_mountPoint.left(m_mountPoint.lastIndexOf('/'));
    QVERIFY(::chdir(parent.constData()) == 0);
    m_fuse->hangRoot();
    constexpr std::chrono::milliseconds limit(1000);
    setFolderReadLimit(limit);

    QElapsedTimer startUp;
    startUp.start();
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY2(startUp.elapsed() < 2000, qPrintable(QString::number(startUp.elapsed())));
    TDirectoryListBox& folders = *form.DirectoryListBox1;
    QCOMPARE(folders.directory(), parent);
    const QByteArray startDrive = form.DriveComboBox1->drive();
    int mountRow = -1;
    for (int row = 0; row < folders.model()->rowCount(); ++row) {
        if (folders.model()->index(row, 0).data(Qt::ToolTipRole) == QFile::decodeName(m_mountPoint))
            mountRow = row;
    }
    QVERIFY(mountRow >= 0);

    // "Beenden" is clicked while the window waits for the volume; the request to quit is served
    // once the handler that waits is over, after its error box.
    QElapsedTimer waited;
    bool boxBeforeClose = true;
    QTimer::singleShot(0, &form, [&] {
        waited.start();
        hostile::openFolderEntry(folders, mountRow);
    });
    QTimer::singleShot(limit / 4, &form, [&] {
        boxBeforeClose = !m_boxes.isEmpty();
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    });
    QCoreApplication::exec();
    QVERIFY(!boxBeforeClose);
    QVERIFY(waited.elapsed() >= limit.count());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes[0].text, QStringLiteral("E/A-Fehler 110."));
    QCOMPARE(folders.directory(), parent);
    QCOMPARE(form.FileListBox1->directory(), parent);

    m_boxes.clear();
    const int entry = form.DriveComboBox1->findData(m_mountPoint);
    QVERIFY(entry >= 0);
    form.DriveComboBox1->setCurrentIndex(entry);
    emit form.DriveComboBox1->activated(entry);
    QCOMPARE(form.DriveComboBox1->drive(), startDrive);
    QCOMPARE(folders.directory(), parent);
    QVERIFY(m_boxes.isEmpty());

    // A folder elsewhere whose symbolic link leads into the volume: telling whether the link
    // is a folder asks the volume, so the folder is read within the same limit.
    const QByteArray links = parent + "/links";
    QVERIFY(::mkdir(links.constData(), 0755) == 0);
    QVERIFY(::symlink(m_mountPoint.constData(), (links + "/tot").constData()) == 0);
    try {
        folders.setDirectory(links);
        QFAIL("the folder was read although its link does not answer");
    } catch (const EInOutError& error) {
        QCOMPARE(error.errorCode(), ETIMEDOUT);
    }
    QCOMPARE(folders.directory(), parent);
    setFolderReadLimit(kFolderReadLimit);
}

namespace {

// The player, watching on every poll of the run what the panel tells assistive technology: its
// accessible name, which a screen reader is told of each time it changes.
class AnnouncementWatch : public klw::LengthProbe
{
public:
    AnnouncementWatch(klw::LengthProbe& player, const QLabel& panel)
        : m_player(player), m_panel(panel)
    {
    }

    void makeReady() override { m_player.makeReady(); }
    void handOver(const QByteArray& path) override { m_player.handOver(path); }
    double selectionEnd() override
    {
        look();
        return m_player.selectionEnd();
    }

    // Every name the panel had, in order, an empty one first.
    QStringList told()
    {
        look();
        return m_told;
    }

private:
    void look()
    {
        const QString name = m_panel.accessibleName();
        if (m_told.isEmpty() || m_told.last() != name)
            m_told << name;
    }

    klw::LengthProbe& m_player;
    const QLabel& m_panel;
    QStringList m_told;
};

} // namespace

// A count on a medium that answers each request after a few milliseconds, with the real player
// and clock: the panel shows a new text every frame, but a screen reader is told of a new
// progress text at most twice a second, of the total at once, and never of a text twice.
void HostileFuse::slowCountTellsScreenReaderCalmly()
{
    const QByteArray wave = hostile::fixtureBytes("wav_pcm8_8k_mono.wav");
    QHash<QByteArray, double> lengths;
    for (int i = 0; i < 80; ++i) {
        const QByteArray name = "f" + QByteArray::number(i).rightJustified(2, '0') + ".wav";
        m_fuse->addFile(name, wave);
        lengths[name] = m_manifest.value("wav_pcm8_8k_mono.wav", -1);
    }
    m_fuse->setLatency(std::chrono::milliseconds(5));
    QVERIFY(::chdir(m_mountPoint.constData()) == 0);

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    AnnouncementWatch watch(*form.MediaPlayer1, *form.Panel1);
    form.setLengthProbe(&watch);
    QElapsedTimer run;
    run.start();
    form.Button1Click();
    const qint64 runMs = run.elapsed();
    form.setLengthProbe(nullptr);

    QCOMPARE(form.Panel1->text(), hostile::expectedTotal(*form.FileListBox1, lengths));
    QStringList told = watch.told();
    QCOMPARE(told.takeFirst(), QString());
    QVERIFY(!told.isEmpty());
    QCOMPARE(told.last(), form.Panel1->text());
    QCOMPARE(QSet<QString>(told.begin(), told.end()).size(), told.size());
    // The first text at once, then one each half second at most, then the total.
    QVERIFY2(told.size() <= runMs / 500 + 2,
             qPrintable(QStringLiteral("%1 texts in %2 ms:\n").arg(told.size()).arg(runMs) +
                        told.join(QLatin1Char('\n'))));
}

// A long MP3 without an info frame whose bitrate changes halfway through its bytes, on a medium
// too slow to read it within the time limit: the window counts an estimate close to its length,
// and the entry's tooltip and the panel's say that it is one. The count's own clock: the estimate
// takes real time.
void HostileFuse::estimateNamedInTheAnswers()
{
    constexpr qint64 kHalf = 20 * 1000 * 1000;
    const int lowFrames = cbrFramesIn(32, kHalf);
    const int highFrames = cbrFramesIn(320, kHalf);
    m_fuse->addFile("a.mp3", cbrFramesAt(32, lowFrames) + cbrFramesAt(320, highFrames));
    m_fuse->addFile("b.mid", hostile::fixtureBytes("format1_tempo_map.mid"));
    m_fuse->limitThroughput(4 * 1000 * 1000);
    QVERIFY(::chdir(m_mountPoint.constData()) == 0);

    TForm1 form;
    form.Button1Click();

    const QStringList panel = form.Panel1->toolTip().split(QLatin1Char('\n'));
    QCOMPARE(panel.value(0), QString::fromUtf8("2 Dateien gezählt, 0 nicht gezählt"));
    const QString estimated = QString::fromUtf8("Davon geschätzt: 1 Datei mit ");
    QVERIFY2(panel.value(2).startsWith(estimated), qPrintable(panel.join(QLatin1Char('\n'))));
    const QStringList hms = panel.value(2).mid(estimated.size()).split(QLatin1Char(':'));
    QCOMPARE(hms.size(), 3);
    const double seconds = hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toDouble();
    const double length = (lowFrames + highFrames) * 1152 / 44100.0;
    QVERIFY2(std::abs(seconds - length) < 0.05 * length,
             qPrintable(QStringLiteral("%1 s for %2 s").arg(seconds).arg(length)));
    const QString entry = form.FileListBox1->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    QVERIFY2(entry.startsWith(QString::fromUtf8("Länge: etwa ")) &&
                 entry.contains(QString::fromUtf8("(geschätzt)")),
             qPrintable(entry));
}

// The volume stops answering between the folder's listing and the change into it, and the
// window gives up on the folder meanwhile: the process's current directory stays where it was,
// also once the change comes back late.
void HostileFuse::givenUpWhileEntering()
{
    const QByteArray parent = m_mountPoint.left(m_mountPoint.lastIndexOf('/'));
    m_fuse->addFile("a.wav", hostile::fixtureBytes("wav_pcm8_8k_mono.wav"));
    QVERIFY(::chdir(parent.constData()) == 0);
    TForm1 form;
    TDirectoryListBox& folders = *form.DirectoryListBox1;
    m_fuse->hangEntering();
    // Far longer than the listing of one file takes, so that the limit passes while the change
    // waits.
    setFolderReadLimit(std::chrono::milliseconds(1000));
    try {
        folders.setDirectory(m_mountPoint);
        QFAIL("the folder was entered although the change does not answer");
    } catch (const EInOutError& error) {
        QCOMPARE(error.errorCode(), ETIMEDOUT);
    }
    setFolderReadLimit(kFolderReadLimit);
    QCOMPARE(m_fuse->hangingReads(), 1);
    QCOMPARE(currentDirectory(), parent);

    m_fuse->releaseReads();
    QTRY_COMPARE(folderReadsUnderWay(), 0);
    QCOMPARE(currentDirectory(), parent);
    QCOMPARE(folders.directory(), parent);
    // Answering again, the volume can be entered.
    folders.setDirectory(m_mountPoint);
    QCOMPARE(currentDirectory(), m_mountPoint);
    QCOMPARE(form.FileListBox1->count(), 1);
}

QTEST_MAIN(HostileFuse)
#include "tst_hostilefuse.moc"
