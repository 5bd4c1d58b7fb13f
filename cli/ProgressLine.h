#pragma once

#include <QString>

#include <chrono>
#include <cstdio>

namespace klw::cli {

// The progress of a long count, one line on standard error redrawn in place, when that is a
// terminal; nothing when it is not, so that a script's log holds only what it asked for.
class ProgressLine
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressLine(std::FILE* stream);

    // Whether a new text would be drawn now: not in the count's first moment, in which most
    // folders are done, and at most a few times a second after it.
    bool isDue() const;
    // Draws the text in place of the one before, cut to the terminal's width.
    void show(const QString& text);
    // Takes the line away, before anything else is written to the terminal.
    void clear();

private:
    std::FILE* m_stream;
    bool m_terminal;
    Clock::time_point m_next;
    qsizetype m_shown = 0; // characters on the line now
};

} // namespace klw::cli
