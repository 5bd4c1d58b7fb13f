#include "MessageBox.h"

#include <QMessageBox>

namespace klw {

namespace {
StopBoxHook& hook()
{
    static StopBoxHook h;
    return h;
}
} // namespace

void setStopBoxHook(StopBoxHook h)
{
    hook() = std::move(h);
}

void showStopBox(const StopBox& box)
{
    if (hook()) {
        hook()(box);
        return;
    }
    QMessageBox mb(QMessageBox::Critical, box.caption, box.text, QMessageBox::Ok, box.owner);
    mb.setWindowModality(Qt::ApplicationModal);
    mb.exec();
}

} // namespace klw
