#include "ProgressLine.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

namespace klw::cli {

namespace {

// A count shorter than this shows no progress at all.
constexpr std::chrono::milliseconds kFirstAfter{500};
// Often enough to see it move, seldom enough to cost nothing beside the count.
constexpr std::chrono::milliseconds kRedrawEvery{100};

// The terminal's width in characters; 80 when it does not say.
qsizetype columns(std::FILE* stream)
{
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

ProgressLine::ProgressLine(std::FILE* stream)
    : m_stream(stream), m_terminal(isatty(fileno(stream)) == 1), m_next(Clock::now() + kFirstAfter)
{
}

bool ProgressLine::isDue() const
{
    return m_terminal && Clock::now() >= m_next;
}

void ProgressLine::show(const QString& text)
{
    if (!m_terminal)
        return;
    // The last column stays free: a line that fills it wraps on some terminals, and the next
    // carriage return would go back to the wrapped half only.
    const QString line = text.left(columns(m_stream) - 1);
    const qsizetype padding = std::max<qsizetype>(0, m_shown - line.size());
    std::fputs(('\r' + line + QString(padding, QLatin1Char(' '))).toUtf8().constData(), m_stream);
    std::fflush(m_stream);
    m_shown = line.size();
    m_next = Clock::now() + kRedrawEvery;
}

void ProgressLine::clear()
{
    if (m_shown == 0)
        return;
    std::fputs(('\r' + QString(m_shown, QLatin1Char(' ')) + '\r').toUtf8().constData(), m_stream);
    std::fflush(m_stream);
    m_shown = 0;
}

} // namespace klw::cli
