// Inputs that once crashed or hung a reader, kept as files under regressions/: each must now give
// its expected result, and no reader may do worse than "no length" on it.
#include "MidiReader.h"
#include "Mp3Reader.h"
#include "SoundFile.h"
#include "SoundProbe.h"
#include "WaveReader.h"

#include <QtTest>

#include <cmath>

using namespace klw::media;

namespace {

// Far below one sample at any rate, far above rounding.
constexpr double kTolerance = 1e-9;

} // namespace

class TestRegressions : public QObject
{
    Q_OBJECT

private slots:
    void readers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("expected"); // -1: no length

        // libsndfile's parser of LIST and INFO chunks never ends on a sub-chunk of size
        // 0xFFFFFFF8; found by fuzz_wave.
        QTest::newRow("BW64, INFO chunk with a looping sub-chunk, no audio")
            << "bw64_info_subchunk_loop.wav" << -1.0;
        QTest::newRow("RIFF, LIST chunk with a looping sub-chunk before the data")
            << "riff_list_subchunk_loop.wav" << 800 / 8000.0;
        QTest::newRow("RIFF, bare INFO chunk with a looping sub-chunk before the data")
            << "riff_info_subchunk_loop.wav" << 800 / 8000.0;
        // A ds64 chunk that claims 0 bytes: libsndfile reads its 28 bytes anyway and lands on
        // an INFO chunk that a walk by the sizes never sees.
        QTest::newRow("RF64, short ds64 leading to a looping INFO chunk")
            << "rf64_short_ds64_info_loop.wav" << -1.0;
    }

    void readers()
    {
        QFETCH(QString, file);
        QFETCH(double, expected);
        const QString path = QFINDTESTDATA("regressions/" + file);
        QVERIFY2(!path.isEmpty(), qPrintable(file));

        const double measured = measureFile(path.toStdString());
        if (expected < 0)
            QCOMPARE(measured, -1.0);
        else
            QVERIFY2(
                std::abs(measured - expected) < kTolerance,
                qPrintable(
                    QString("got %1 s, expected %2 s").arg(measured, 0, 'g', 17).arg(expected)));

        // Every reader, not only the one the content picks: the fallback and a wrong pick reach
        // the others.
        const WaveReader wave;
        const MidiReader midi;
        const Mp3Reader mp3;
        for (const FormatReader* reader :
             {static_cast<const FormatReader*>(&wave), static_cast<const FormatReader*>(&midi),
              static_cast<const FormatReader*>(&mp3)}) {
            std::optional<SoundFile> sound = SoundFile::open(path.toStdString());
            QVERIFY(sound);
            const ReadResult result = reader->length(*sound);
            if (result.seconds)
                QVERIFY2(std::isfinite(*result.seconds) && *result.seconds > 0, reader->name());
        }
    }
};

QTEST_GUILESS_MAIN(TestRegressions)
#include "tst_regressions.moc"
