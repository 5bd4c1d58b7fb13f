#pragma once

#include "LengthProbe.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace klw::media {
class Measurer;
}

// The media player: a hidden control that measures one file at a time on a worker thread, so
// that a slow or hung file system never holds up the window.
class TWinMediaPlayer : public QWidget, public klw::LengthProbe
{
    Q_OBJECT

public:
    // Throws klw::EOleSysError when the player cannot be created.
    explicit TWinMediaPlayer(QWidget* parent = nullptr);
    ~TWinMediaPlayer() override;

    void makeReady() override;
    void handOver(const QByteArray& path) override;
    double selectionEnd() override;

    // How the player makes its measurer; tests replace it to make creation fail.
    using MeasurerFactory = std::function<std::unique_ptr<klw::media::Measurer>()>;
    static void setMeasurerFactory(MeasurerFactory factory);

private:
    std::unique_ptr<klw::media::Measurer> m_measurer;
};
