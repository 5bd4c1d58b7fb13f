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

double TWinMediaPlayer::selectionEnd()
{
    return m_measurer->result();
}
