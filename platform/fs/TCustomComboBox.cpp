#include "TCustomComboBox.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

void TCustomComboBox::keyPressEvent(QKeyEvent* event)
{
    // Qt's combo box takes Ctrl+C and does nothing with it.
    if (event->matches(QKeySequence::Copy)) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TCustomComboBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Qt's combo box keeps the request even without a menu to show.
    event->ignore();
}
