#include "ScreenReader.h"

#include <QAccessible>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/prctl.h>

namespace klw::bench {

namespace {

constexpr int kTimeoutMs = 30000;
// How often the marker goes out again until the listener has heard one, and how long nothing may
// arrive before the markers still on their way count as all arrived.
constexpr int kTickMs = 250;

// The marker: the window's name changed, which the listener answers with a line of its own.
void sendMarker(QWidget& window)
{
    QAccessibleEvent event(&window, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace

ScreenReader::ScreenReader(const QString& listener) : m_listener(listener)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

ScreenReader::~ScreenReader()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Reaped here, so that its CPU time cannot turn up in a later step's children's time.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool ScreenReader::attach(QWidget& window, QString* why)
{
    m_process.start(m_listener, {});
    if (!m_process.waitForStarted()) {
        *why = "cannot start " + m_listener + ": " + m_process.errorString();
        return false;
    }
    if (!serveUntil([this] { return m_listening; }, nullptr)) {
        *why = failed("started listening");
        return false;
    }
    // The program learns of a new listener from the registry, some time later, and until then
    // sends nothing that none listens for, markers included.
    if (!serveUntil([this] { return m_heard > 0; }, [&] { sendMarker(window); })) {
        *why = failed("heard from the window");
        return false;
    }
    long seen = -1;
    bool quiet = false;
    serveUntil([&] { return quiet; },
               [&] {
                   quiet = m_heard == seen;
                   seen = m_heard;
               });
    m_sent = m_heard;
    return true;
}

bool ScreenReader::sync(QWidget& window, QString* why)
{
    sendMarker(window);
    ++m_sent;
    if (serveUntil([this] { return m_heard >= m_sent; }, nullptr))
        return true;
    *why = failed("answered the marker");
    return false;
}

double ScreenReader::cpuSeconds() const
{
    // The nanoseconds each of its threads has run, the first field of schedstat (proc(5)): finer
    // than the clock ticks of stat, which are 10 ms.
    const std::string tasks = "/proc/" + std::to_string(m_process.processId()) + "/task";
    std::error_code error;
    double nanoseconds = 0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double ran = 0;
        if (schedstat >> ran)
            nanoseconds += ran;
    }
    return error ? NAN : nanoseconds / 1e9;
}

QString ScreenReader::failed(const char* what) const
{
    if (m_process.state() == QProcess::NotRunning)
        return QString("%1 ended with exit code %2 before it %3")
            .arg(m_listener)
            .arg(m_process.exitCode())
            .arg(what);
    return QString("%1 had not %2 after 30 s").arg(m_listener, what);
}

void ScreenReader::readLines()
{
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine().trimmed();
        if (line == "listening") {
            m_listening = true;
        } else if (line.startsWith("mark ")) {
            ++m_heard;
            m_events = line.mid(5).toLong();
        }
    }
}

bool ScreenReader::serveUntil(const std::function<bool()>& done, const std::function<void()>& tick)
{
    readLines();
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
        readLines();
        check();
    });
    QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer ticks;
    if (tick) {
        QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
            tick();
            check();
        });
        tick();
        ticks.start(kTickMs);
    }
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

} // namespace klw::bench
