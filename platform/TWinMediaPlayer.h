#pragma once

#include "LengthProbe.h"

#include <QByteArrayList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace klw::media {
class Measurer;
struct Measurement;
}

// The media player: a hidden control that measures on worker threads, so that a slow or hung
// file system never holds up the window. Told the run's list, it measures the files after the
// one handed over ahead.
class TWinMediaPlayer : public QWidget, public klw::LengthProbe, public klw::LengthDetails
{
    Q_OBJECT

public:
    // Throws klw::EOleSysError when the player cannot be created.
    explicit TWinMediaPlayer(QWidget* parent = nullptr);
    ~TWinMediaPlayer() override;

    void makeReady() override;
    void handOver(const QByteArray& path) override;
    double selectionEnd() override;

    // The run that starts now will hand over these files of the folder, in this order.
    void expectRun(const QByteArray& folder, const QByteArrayList& entries);
    // The next hand-over is the run's file at this place in the list; a hand-over not told its
    // place is measured alone.
    void expectEntry(int index);
    // The run is over; what it did not wait for is given up.
    void endRun();

    QString lastReason() const override;
    bool lastEstimated() const override;

    // Workers that measure at once.
    static int measuringThreads();

    // How the player makes its measurer; tests replace it to make creation fail.
    using MeasurerFactory = std::function<std::unique_ptr<klw::media::Measurer>()>;
    static void setMeasurerFactory(MeasurerFactory factory);

private:
    void logUnanswered();
    void logAnswer(const klw::media::Measurement& answer) const;

    std::unique_ptr<klw::media::Measurer> m_measurer;
    qsizetype m_runSize = 0; // files in the run's list
    int m_entry = -1;        // the place of the next hand-over, if told
    QByteArray m_path;       // handed over last
    bool m_answered = true;  // the file handed over last has its answer
    std::optional<double> m_seconds; // its answer, once taken
    QString m_reason;
    bool m_estimated = false;
};
