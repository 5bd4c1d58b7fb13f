#pragma once

#include "RunReport.h"

#include <QList>

#include <optional>

namespace klw {

class LengthDetails;

// What each file of a run gave, kept as the run tells its host (CountHost::fileDone), for the
// file list's tooltips and the panel's summary, and for the command line's listing.
class RunRecorder
{
public:
    // details: what the probe tells of the file it was handed last besides its length; null
    // for a probe that tells nothing more. files: the run's, made room for at once, so that the
    // record does not grow file by file, each time into fresh memory.
    explicit RunRecorder(const LengthDetails* details, qsizetype files = 0);

    // Called with what the run told its host, before the next file is handed over.
    void fileDone(int index, double seconds, double cutMinutes, bool counted);

    // Each entry's answer by its index; an entry the run did not finish has none.
    const QList<std::optional<FileAnswer>>& answers() const { return m_answers; }
    // The run's facts, with the total it returned.
    RunSummary summary(double totalMinutes) const;

private:
    const LengthDetails* m_details;
    QList<std::optional<FileAnswer>> m_answers;
    RunSummary m_summary;
};

} // namespace klw
