#include "MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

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
    // The box is as wide as its text asks, and a window manager cuts a title that its title bar
    // cannot hold beside its icon and buttons ("Kla…age"): room for the title in a bold face,
    // and for the icon and three buttons, each about as wide as the title bar is high, with
    // the margins.
    if (auto* grid = qobject_cast<QGridLayout*>(mb.layout())) {
        QFont titleFont = mb.font();
        titleFont.setBold(true);
        const int width = QFontMetrics(titleFont).horizontalAdvance(box.caption) +
                          5 * mb.style()->pixelMetric(QStyle::PM_TitleBarHeight);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    mb.exec();
}

} // namespace klw
