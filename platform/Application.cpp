#include "Application.h"

#include "ErrorTexts.h"
#include "Exceptions.h"
#include "MessageBox.h"
#include "PlatformChoice.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace klw {

namespace {

TApplication* g_instance = nullptr;

// What Qt says while it connects to the display is held back: when no platform plugin works,
// the user gets one German line instead of Qt's English ones and an abort.
QtMessageHandler g_qtHandler = nullptr;
struct HeldMessage
{
    QtMsgType type;
    const char* category; // Qt's categories are static
    QString text;
};
QList<HeldMessage> g_heldMessages;

// What Qt was asked to connect to, for that line.
DisplayEnvironment g_displayEnvironment;

void holdStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        const QString line = startFailureText(g_displayEnvironment, installedPlatformPlugins());
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_heldMessages.append({type, context.category, message});
}

// Connects to the display with Qt's messages held back, and passes them on once it is there.
std::unique_ptr<QApplication> connectToDisplay(int& argc, char** argv)
{
    g_displayEnvironment = DisplayEnvironment::current(argc, argv);
    g_qtHandler = qInstallMessageHandler(holdStartMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_qtHandler);
    for (const HeldMessage& held : std::exchange(g_heldMessages, {}))
        qt_message_output(held.type, QMessageLogContext(nullptr, 0, nullptr, held.category),
                          held.text);
    return app;
}

} // namespace

TApplication::TApplication(int& argc, char** argv)
{
    assert(!g_instance);
    // Tests bring their own QApplication; the program makes one here.
    if (!QCoreApplication::instance())
        m_app = connectToDisplay(argc, argv);
    // One look on every desktop, whatever theme the user has.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Lets the desktop tie the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KLW_APP_ID));
    // What Qt writes itself (standard buttons, the scroll bar's menu) in the user's language, as
    // the platform's own texts follow the system's; English where no translation is installed.
    m_qtTexts = std::make_unique<QTranslator>();
    if (m_qtTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(m_qtTexts.get());
    m_title = applicationTitle(QString::fromLocal8Bit(argc > 0 ? argv[0] : ""));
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
