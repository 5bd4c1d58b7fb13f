#pragma once

#include <QByteArray>
#include <QString>

namespace klw {

// What the count run asks of the media player: a hand-over of a path, then length reads.
// Failures of the player itself are thrown as exceptions that carry their message.
class LengthProbe
{
public:
    virtual ~LengthProbe() = default;

    // Idempotent; called before the player is first used.
    virtual void makeReady() = 0;
    // Starts measuring the file and returns at once. From then on length reads describe this
    // file, never the one handed over before.
    virtual void handOver(const QByteArray& path) = 0;
    // Seconds: greater than 0 once the length is known, exactly -1 for a file without a
    // length, anything else "not yet".
    virtual double selectionEnd() = 0;
};

// What a probe can tell of the file handed over last besides its length.
class LengthDetails
{
public:
    virtual ~LengthDetails() = default;

    // Why the file has no length, in German; empty while it has a length or no answer yet.
    virtual QString lastReason() const = 0;
    // Whether its length is an estimate from the part of the file that could be read in time.
    virtual bool lastEstimated() const = 0;
};

} // namespace klw
