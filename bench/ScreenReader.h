#pragma once

#include <QProcess>
#include <QString>

#include <functional>

class QWidget;

namespace klw::bench {

// The screen reader's listener (atspi-listener.py) on the accessibility bus of the session, a
// child of this process that ends with it: its stdin is this process's pipe, and the kernel
// stops it should this process die first.
class ScreenReader
{
public:
    explicit ScreenReader(const QString& listener);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Starts the listener and waits until it has heard a marker from the window, so that the
    // program knows of it before anything is timed. False, with why, when it never did.
    bool attach(QWidget& window, QString* why);

    // Sends a marker from the window and serves the listener's calls until it has answered it,
    // and with it every event before. False, with why, when it did not within 30 seconds.
    bool sync(QWidget& window, QString* why);

    // The seconds the listener's threads have run so far.
    double cpuSeconds() const;

    // Events from the program the listener has answered so far.
    long events() const { return m_events; }

private:
    void readLines();
    // Why the listener did not do what: it ended, or it took too long.
    QString failed(const char* what) const;
    // Serves the window's events, the listener's calls among them, until done() holds or 30
    // seconds have passed; calls tick() at once and then every quarter of a second, if given.
    bool serveUntil(const std::function<bool()>& done, const std::function<void()>& tick);

    QString m_listener;
    QProcess m_process;
    bool m_listening = false;
    long m_sent = 0;  // markers sent since the listener was first heard
    long m_heard = 0; // markers answered
    long m_events = 0;
};

} // namespace klw::bench
