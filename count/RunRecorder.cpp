/*
 * Records each finished file's answer by its index and adds it to the run's summary. The estimate
 * flag and the no-length reason are taken from the probe's details at the moment the run reports
 * the file.
 */
#include "RunRecorder.h"

#include "LengthProbe.h"

namespace klw {

RunRecorder::RunRecorder(const LengthDetails* details, qsizetype files) : m_details(details)
{
    m_answers.reserve(files);
}

void RunRecorder::fileDone(int index, double seconds, double cutMinutes, bool counted)
{
    FileAnswer answer;
    if (counted) {
        answer.outcome = FileAnswer::Outcome::Counted;
        answer.seconds = seconds;
        answer.cutMinutes = cutMinutes;
        answer.estimated = m_details && m_details->lastEstimated();
        ++m_summary.counted;
        m_summary.exactSeconds += static_cast<long double>(seconds);
        if (answer.estimated) {
            ++m_summary.estimated;
            m_summary.estimatedSeconds += static_cast<long double>(seconds);
        }
    } else {
        // Exactly -1 is the probe's no-length answer; any other skipped value means the limit
        // passed first.
        answer.outcome =
            seconds == -1.0 ? FileAnswer::Outcome::NoLength : FileAnswer::Outcome::TimedOut;
        answer.reason = m_details ? m_details->lastReason() : QString();
        if (answer.reason.isEmpty())
            answer.reason = unknownReasonText();
        ++m_summary.notCounted;
    }
    // Grown up to the index, so entries in between stay without an answer.
    if (m_answers.size() <= index)
        m_answers.resize(index + 1);
    m_answers[index] = std::move(answer);
}

RunSummary RunRecorder::summary(double totalMinutes) const
{
    RunSummary summary = m_summary;
    summary.totalMinutes = totalMinutes;
    return summary;
}

} // namespace klw
