#pragma once

#include "Application.h"
#include "MessageBox.h"
#include "Shell.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

namespace apptest {

// The start of every test that shows our controls: the application object, with the error boxes
// it would show and the addresses it would hand the desktop caught in lists instead.
class AppFixture : public QObject
{
protected:
    ~AppFixture() override;

    // For initTestCase.
    void startApplication();

    std::unique_ptr<klw::TApplication> m_app;
    QList<klw::StopBox> m_boxes;
    QList<QUrl> m_opened;
};

inline void AppFixture::startApplication()
{
    // Static: QApplication keeps a reference to argc for as long as it lives.
    static int argc = 1;
    static char name[] = "/usr/bin/klangwaage";
    static char* argv[] = {name, nullptr};
    m_app = std::make_unique<klw::TApplication>(argc, argv);
    klw::setStopBoxHook([this](const klw::StopBox& box) { m_boxes.append(box); });
    klw::setShellOpenHook([this](const QUrl& url) { m_opened.append(url); });
}

// The hooks point into this fixture.
inline AppFixture::~AppFixture()
{
    klw::setStopBoxHook({});
    klw::setShellOpenHook({});
}

} // namespace apptest
