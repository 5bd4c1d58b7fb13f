/*
 * Drives one count over the host's file list: controls off, then for each file a hand-over to the
 * probe and a polling wait, then the result reported to the host. The controls are switched on
 * again at the end, and also when the probe throws.
 */
#include "CountRun.h"

#include "FilePath.h"
#include "PlayTime.h"

namespace klw {

double runCount(CountHost& host, LengthProbe& probe, ElapsedClock& clock)
{
    double sum = 0.0;
    host.setLockedControlsEnabled(false);
    try {
        const int count = host.fileCount();
        for (int i = 0; i < count; ++i) {
            const QByteArray path = joinPath(host.fileListFolder(), host.fileEntry(i));
            probe.makeReady();
            host.handingOver(i);
            probe.handOver(path);

            const qint64 waitStart = clock.elapsedMs();
            bool timedOut = false;
            double length;
            do {
                host.processMessages();
                // Strictly greater, so exactly 7776 ms still counts as in time; the loop ends only
                // on a positive length or when the limit has passed.
                if (clock.elapsedMs() - waitStart > kLengthTimeLimitMs)
                    timedOut = true;
                length = probe.selectionEnd();
            } while (!(length > 0.0) && !timedOut);

            // A length that shows only in the poll that passes the limit is too late as well.
            const double checked = probe.selectionEnd();
            if (checked == -1.0 || timedOut) {
                host.fileDone(i, checked, 0.0, false);
                continue;
            }

            const double seconds = probe.selectionEnd();
            const double cut = cutToHundredths(secondsToMinutes(seconds));
            sum = addToSum(sum, cut);
            // With eight files, the third gives 3 of 8, which is 37.5 %, shown as 38.
            host.setProgress(progressPercent(i + 1, count), sum);
            host.fileDone(i, seconds, cut, true);
        }
        host.setStatusText(totalText(sum));
    } catch (...) {
        host.setLockedControlsEnabled(true);
        throw;
    }
    host.setLockedControlsEnabled(true);
    return sum;
}

} // namespace klw
