#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QTranslator;

namespace klw {

// The application object: owns Qt's application, runs the message loop and reports errors that
// leave a handler. One instance per process; the window's handlers reach it through
// TApplication::instance().
class TApplication
{
public:
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    static TApplication* instance();

    // Derived from the executable's file name; the caption of every error box.
    QString title() const { return m_title; }

    // Runs the main loop until a quit request is taken from the queue.
    int run();

    // Dispatches every pending event and returns as soon as none is left, never waiting.
    // A quit request met here ends the main loop once the running handler has returned.
    void processMessages();

    // Posts the request to quit; the window stays as it is until the main loop ends.
    void terminate();

    // The standard error box for an error that left a handler; EAbort is swallowed.
    void handleException(const std::exception& error);

private:
    std::unique_ptr<QApplication> m_app;
    // Qt's own texts in the user's language; removes itself from the application first.
    std::unique_ptr<QTranslator> m_qtTexts;
    QString m_title;
};

// Runs one event handler and hands whatever it throws to the standard error box, so that no
// exception crosses Qt's event loop.
void runHandler(const std::function<void()>& handler);

} // namespace klw
