#include "TWinMediaPlayer.h"

#include "Application.h"
#include "Exceptions.h"
#include "Measurer.h"

#include <system_error>

namespace {

TWinMediaPlayer::MeasurerFactory& factory()
{
    static TWinMediaPlayer::MeasurerFactory f;
    return f;
}

} // namespace

void TWinMediaPlayer::setMeasurerFactory(MeasurerFactory f)
{
    factory() = std::move(f);
}

TWinMediaPlayer::TWinMediaPlayer(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    const klw::TApplication* app = klw::TApplication::instance();
    if (app && !app->soundLibrariesError().isEmpty())
        throw klw::EOleSysError(app->soundLibrariesError(), EINVAL);
    try {
        m_measurer = factory() ? factory()() : std::make_unique<klw::media::Measurer>();
    } catch (const std::system_error& error) {
        throw klw::EOleSysError(QString::fromLocal8Bit(error.code().message()),
                                error.code().value());
    }
}

TWinMediaPlayer::~TWinMediaPlayer() = default;

// The player is ready as soon as it exists: its measurer was made with it.
void TWinMediaPlayer::makeReady()
{
}

void TWinMediaPlayer::handOver(const QByteArray& path)
{
    m_measurer->start(path.toStdString());
}

// The count asks for the length between passes of the message loop, without pause. A short
// wait for the worker here leaves the processor to it instead of spinning, and takes its result
// the moment it comes; the window is still served a thousand times a second.
double TWinMediaPlayer::selectionEnd()
{
    return m_measurer->waitForResult(std::chrono::milliseconds(1));
}
