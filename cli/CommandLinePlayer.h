#pragma once

#include "LengthProbe.h"
#include "SteadyClock.h"

#include <QByteArrayList>

#include <memory>

namespace klw::media {
class Measurer;
}

namespace klw::cli {

// The media player of the command line: the window's measuring pool and readers without the
// window. Told the run's list, it measures ahead as the window's player does.
//
// It is also the run's clock: elapsed time, except that a file whose answer is "no length" has
// waited out its time limit the moment the answer is in. The run, as the window's, waits for a
// length until the limit, because a player may still be measuring; this one's answer is final
// (it stays until the next hand-over), so waiting on would change nothing but the time, 7.776 s
// for every such file.
class CommandLinePlayer : public LengthProbe, public LengthDetails, public ElapsedClock
{
public:
    // Throws std::system_error when no measuring worker can be started.
    CommandLinePlayer();
    ~CommandLinePlayer() override;
    CommandLinePlayer(const CommandLinePlayer&) = delete;
    CommandLinePlayer& operator=(const CommandLinePlayer&) = delete;

    // As TWinMediaPlayer's: the run's files, the place of the next hand-over, the run's end.
    // The files are named from the folder open as folder, which the player need not outlive.
    void expectRun(int folder, const QByteArrayList& entries);
    void expectEntry(int index);
    void endRun();

    void makeReady() override {}
    void handOver(const QByteArray& path) override;
    double selectionEnd() override;

    QString lastReason() const override { return m_reason; }
    bool lastEstimated() const override { return m_estimated; }

    qint64 elapsedMs() override;

private:
    std::unique_ptr<media::Measurer> m_measurer;
    SteadyClock m_clock;
    qint64 m_waitedOut = 0; // added to the clock for the files whose "no length" ended the wait
    qsizetype m_runSize = 0;
    int m_entry = -1;
    bool m_answered = true; // the file handed over last has its answer
    double m_seconds = 0;   // that answer
    QString m_reason;
    bool m_estimated = false;
};

} // namespace klw::cli
