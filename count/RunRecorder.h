#pragma once

#include "RunReport.h"

#include <QStringList>

namespace klw {

class LengthDetails;

// What each file of a run gave, kept as the run tells its host (CountHost::fileDone), for the
// file list's tooltips and the panel's summary.
class RunRecorder
{
public:
    // details: what the probe tells of the file it was handed last besides its length; null
    // for a probe that tells nothing more.
    explicit RunRecorder(const LengthDetails* details);

    // Called with what the run told its host, before the next file is handed over.
    void fileDone(int index, double seconds, bool counted);

    // Each entry's text by its index; an entry the run did not finish has an empty one.
    const QStringList& texts() const { return m_texts; }
    // The run's facts, with the total it returned.
    RunSummary summary(double totalMinutes) const;

private:
    const LengthDetails* m_details;
    QStringList m_texts;
    RunSummary m_summary;
};

} // namespace klw
