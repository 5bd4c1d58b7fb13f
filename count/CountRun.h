#pragma once

#include "ElapsedClock.h"
#include "LengthProbe.h"

#include <QByteArray>
#include <QString>

namespace klw {

// The longest wait for one file's length: 7.776 s, 9e-5 of a day.
inline constexpr qint64 kLengthTimeLimitMs = 7776;

// What the count run uses of the window.
class CountHost
{
public:
    virtual ~CountHost() = default;
    // The drive box, the folder list, the filter box and the Count button, switched in this
    // order.
    virtual void setLockedControlsEnabled(bool enabled) = 0;
    virtual int fileCount() = 0;
    virtual QByteArray fileListFolder() = 0;
    virtual QByteArray fileEntry(int index) = 0;
    // The run is about to hand entry index over to the probe; once for every file.
    virtual void handingOver(int index) = 0;
    // What the run made of entry index, once for every file it finishes, at the moment it
    // counts or skips it: counted, with the length in seconds it read and the minutes it added
    // (the length cut to hundredths of a minute); or skipped, with the last length it read
    // (exactly -1: the file has none; anything else: no length within the time limit) and 0.
    virtual void fileDone(int index, double seconds, double cutMinutes, bool counted) = 0;
    // After each counted file: the panel's progress, progressText(percent, sumMinutes). Only
    // the figures are handed, as most of these texts are never shown.
    virtual void setProgress(int percent, double sumMinutes) = 0;
    // The panel's text at the end of the run: the total.
    virtual void setStatusText(const QString& text) = 0;
    // Dispatches every pending event and returns without waiting.
    virtual void processMessages() = 0;
};

// Adds up the play time of the listed files: each file is handed to the probe and polled,
// pumping events, until it reports a length or the time limit has passed. Files without a
// length are skipped. Returns the sum in minutes, as the total text shows it. An error from the
// probe ends the run with the controls switched on again and is then passed on.
double runCount(CountHost& host, LengthProbe& probe, ElapsedClock& clock);

} // namespace klw
