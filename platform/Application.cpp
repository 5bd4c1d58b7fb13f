#include "Application.h"

#include "ErrorTexts.h"
#include "Exceptions.h"
#include "Measurer.h"
#include "MessageBox.h"

#include <QStyleFactory>

#include <cassert>

namespace klw {

namespace {
TApplication* g_instance = nullptr;
} // namespace

TApplication::TApplication(int& argc, char** argv)
{
    assert(!g_instance);
    // Tests bring their own QApplication; the program makes one here.
    if (!QCoreApplication::instance())
        m_app = std::make_unique<QApplication>(argc, argv);
    // One look on every desktop, whatever theme the user has.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Lets the desktop tie the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KLW_APP_ID));
    m_title = applicationTitle(QString::fromLocal8Bit(argc > 0 ? argv[0] : ""));
    try {
        m_soundLibraries = std::make_unique<media::LibraryScope>();
    } catch (const std::exception& error) {
        m_soundLibrariesError = QString::fromUtf8(error.what());
    }
    g_instance = this;
}

TApplication::~TApplication()
{
    g_instance = nullptr;
}

TApplication* TApplication::instance()
{
    return g_instance;
}

int TApplication::run()
{
    return QApplication::exec();
}

void TApplication::processMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::terminate()
{
    // A queued exit ends the main loop once the running handler has returned; quit() would ask
    // the windows to close again.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TApplication::handleException(const std::exception& error)
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    showStopBox({nullptr, m_title, errorBoxText(QString::fromUtf8(error.what()))});
}

void runHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        if (TApplication* app = TApplication::instance())
            app->handleException(error);
    } catch (...) {
        if (TApplication* app = TApplication::instance())
            app->handleException(std::runtime_error("Unbekannter Fehler"));
    }
}

} // namespace klw
