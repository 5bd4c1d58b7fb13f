#include "CommandLinePlayer.h"

#include "CountRun.h"
#include "Measurer.h"
#include "ReasonText.h"

#include <utility>

namespace klw::cli {

namespace {

// How long one length read waits for the answer after the short wait. Nothing else is served
// meanwhile but the progress line, which needs no more than a few redraws a second; the answer
// ends the wait the moment it comes.
constexpr std::chrono::milliseconds kReadWait{50};

} // namespace

CommandLinePlayer::CommandLinePlayer()
    : m_measurer(std::make_unique<media::Measurer>(std::chrono::milliseconds(kLengthTimeLimitMs)))
{
}

CommandLinePlayer::~CommandLinePlayer() = default;

void CommandLinePlayer::expectRun(int folder, const QByteArrayList& entries)
{
    // Called on the workers, with a copy of the list that nothing changes.
    m_measurer->expect(
        std::size_t(entries.size()),
        [entries](std::size_t index) { return entries[qsizetype(index)].toStdString(); }, folder);
    m_runSize = entries.size();
    m_entry = -1;
}

void CommandLinePlayer::expectEntry(int index)
{
    m_entry = index;
}

void CommandLinePlayer::endRun()
{
    m_runSize = 0;
    m_entry = -1;
    m_measurer->endRun();
}

void CommandLinePlayer::handOver(const QByteArray& path)
{
    const int entry = std::exchange(m_entry, -1);
    if (entry >= 0 && entry < m_runSize)
        m_measurer->startAt(std::size_t(entry));
    else
        m_measurer->start(path.toStdString());
    m_answered = false;
    m_reason.clear();
    m_estimated = false;
}

// A short wait first, as the window's player waits: a file from the page cache is answered with
// those measured after it, in one wake-up for several, instead of one for each. A file that takes
// longer wakes the run the moment its answer is in. Once there, the answer is kept until the
// next hand-over, so that the run's later reads of it leave the measurer's lock to the workers.
double CommandLinePlayer::selectionEnd()
{
    if (m_answered)
        return m_seconds;
    std::optional<media::Measurement> answer =
        m_measurer->waitForResult(media::Measurer::kShortWait);
    if (!answer)
        answer = m_measurer->waitForResult(kReadWait);
    if (!answer)
        return 0;
    m_answered = true;
    if (answer->seconds <= 0) {
        m_reason = reasonText(answer->reason, answer->detail);
        // Past the limit from any wait start the run has taken since the hand-over.
        m_waitedOut += kLengthTimeLimitMs + 1;
    }
    m_estimated = answer->estimated;
    m_seconds = answer->seconds;
    return m_seconds;
}

qint64 CommandLinePlayer::elapsedMs()
{
    return m_clock.elapsedMs() + m_waitedOut;
}

} // namespace klw::cli
