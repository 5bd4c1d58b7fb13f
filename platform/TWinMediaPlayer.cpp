#include "TWinMediaPlayer.h"

#include "CountRun.h"
#include "Exceptions.h"
#include "FilePath.h"
#include "Measurer.h"
#include "ReasonText.h"

#include <QLoggingCategory>

#include <system_error>
#include <thread>
#include <utility>

// Why a file is missing from the total, or counted by an estimate; off unless asked for
// (QT_LOGGING_RULES="klangwaage.measure.info=true").
Q_LOGGING_CATEGORY(lcMeasure, "klangwaage.measure", QtWarningMsg)

namespace {

TWinMediaPlayer::MeasurerFactory& factory()
{
    static TWinMediaPlayer::MeasurerFactory f;
    return f;
}

klw::EOleSysError playerError(const std::system_error& error)
{
    return klw::EOleSysError(QString::fromLocal8Bit(error.code().message()), error.code().value());
}

} // namespace

void TWinMediaPlayer::setMeasurerFactory(MeasurerFactory f)
{
    factory() = std::move(f);
}

int TWinMediaPlayer::measuringThreads()
{
    return klw::media::Measurer::defaultThreads();
}

TWinMediaPlayer::TWinMediaPlayer(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    try {
        m_measurer = factory() ? factory()()
                               : std::make_unique<klw::media::Measurer>(
                                     std::chrono::milliseconds(klw::kLengthTimeLimitMs));
    } catch (const std::system_error& error) {
        throw playerError(error);
    }
}

TWinMediaPlayer::~TWinMediaPlayer() = default;

// The player is ready as soon as it exists: its measurer was made with it.
void TWinMediaPlayer::makeReady() {}

void TWinMediaPlayer::expectRun(const QByteArray& folder, const QByteArrayList& entries)
{
    m_runSize = entries.size();
    m_entry = -1;
    // The files ahead are measured by the paths the run will hand over, made on the workers from
    // these copies of the list, which nothing changes.
    m_measurer->expect(std::size_t(entries.size()), [folder, entries](std::size_t index) {
        return klw::joinPath(folder, entries[qsizetype(index)]).toStdString();
    });
}

void TWinMediaPlayer::expectEntry(int index)
{
    m_entry = index;
}

void TWinMediaPlayer::endRun()
{
    logUnanswered();
    m_runSize = 0;
    m_entry = -1;
    m_measurer->endRun();
}

void TWinMediaPlayer::handOver(const QByteArray& path)
{
    logUnanswered();
    m_seconds.reset();
    const int entry = std::exchange(m_entry, -1);
    try {
        if (entry >= 0 && entry < m_runSize)
            m_measurer->startAt(std::size_t(entry));
        else
            m_measurer->start(path.toStdString());
    } catch (const std::system_error& error) {
        throw playerError(error);
    }
    m_path = path;
    m_answered = false;
    m_reason.clear();
    m_estimated = false;
}

// The count asks for the length between passes of the message loop, without pause. A short
// wait for the workers here leaves the processor to them instead of spinning, and takes the
// answer when it comes or, while the files after it are being measured, with theirs at the
// wait's end; the window is still served a thousand times a second. Once there, the answer stays
// until the next hand-over: the run's reads after it take it without the measurer's lock, which
// the workers share.
double TWinMediaPlayer::selectionEnd()
{
    if (m_seconds) {
        // The run waits for a length to its time limit even after "none": that wait sleeps as a
        // wait for a slow file does, instead of spinning through the message loop for 7.8 s.
        if (*m_seconds <= 0)
            std::this_thread::sleep_for(klw::media::Measurer::kShortWait);
        return *m_seconds;
    }
    const std::optional<klw::media::Measurement> answer =
        m_measurer->waitForResult(klw::media::Measurer::kShortWait);
    if (!answer)
        return 0;
    // Taken once a hand-over: from here on the kept answer is returned above.
    m_answered = true;
    if (answer->seconds <= 0)
        m_reason = klw::reasonText(answer->reason, answer->detail);
    m_estimated = answer->estimated;
    logAnswer(*answer);
    m_seconds = answer->seconds;
    return answer->seconds;
}

QString TWinMediaPlayer::lastReason() const
{
    return m_reason;
}

bool TWinMediaPlayer::lastEstimated() const
{
    return m_estimated;
}

// The run has gone on without an answer for the file handed over last.
void TWinMediaPlayer::logUnanswered()
{
    if (!m_answered)
        qCInfo(lcMeasure).noquote() << "no length:" << QString::fromLocal8Bit(m_path)
                                    << "- no answer within the time limit";
    m_answered = true;
}

void TWinMediaPlayer::logAnswer(const klw::media::Measurement& answer) const
{
    if (answer.seconds <= 0)
        qCInfo(lcMeasure).noquote()
            << "no length:" << QString::fromLocal8Bit(m_path) << "-"
            << QString::fromStdString(klw::media::englishReason(answer.reason, answer.detail));
    else if (answer.estimated)
        qCInfo(lcMeasure).noquote()
            << "estimated:" << QString::fromLocal8Bit(m_path) << answer.seconds << "s";
}
