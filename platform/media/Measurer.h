#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace klw::media {

class MeasureControl;

// Process-wide set-up of the sound libraries, for the lifetime of the program.
class LibraryScope
{
public:
    LibraryScope(); // throws std::runtime_error when a library cannot be initialised
    ~LibraryScope();
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;
};

// Measures one file at a time away from the caller's thread. start() returns at once;
// result() answers 0 ("not yet") until the measurement of the file last started is done, then
// its length in seconds (> 0) or -1. A result for an earlier file is never reported for a later
// one, and a measurement that hangs does not hold up the next: that one gets a fresh worker.
class Measurer
{
public:
    using MeasureFunction = std::function<double(const std::string& path)>;

    Measurer(); // throws std::system_error when no worker can be started
    // Measures with the given function instead of measureFile(); for tests.
    explicit Measurer(MeasureFunction measure);
    ~Measurer();
    Measurer(const Measurer&) = delete;
    Measurer& operator=(const Measurer&) = delete;

    // Throws std::system_error when the worker is stuck and a fresh one cannot be started.
    void start(const std::string& path);
    double result() const;
    // result(), once the measurement of the file last started is done or the wait has passed.
    double waitForResult(std::chrono::microseconds wait) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// One file's answer.
struct Measurement
{
    double seconds = -1;    // > 0 when the file has a length, else -1
    std::string reason;     // why it has none, for the log
    bool estimated = false; // inferred from the part of the file that could be read in time
};

// Measures synchronously: picks the reader by the file's content. The control's deadline tells
// a reader how long its answer is of use; once cancelled, the reader stops at its next read.
Measurement measureFile(const std::string& path, const MeasureControl& control);
// The length alone, without deadline: -1 when the file has none.
double measureFile(const std::string& path);

} // namespace klw::media
