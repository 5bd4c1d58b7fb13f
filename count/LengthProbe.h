#pragma once

#include <QByteArray>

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

// A monotonic clock in milliseconds.
class ElapsedClock
{
public:
    virtual ~ElapsedClock() = default;
    virtual qint64 elapsedMs() = 0;
};

} // namespace klw
