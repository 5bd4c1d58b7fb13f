#include "TCustomComboBox.h"

#include <QContextMenuEvent>

void TCustomComboBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Qt's combo box keeps the request even without a menu to show.
    event->ignore();
}
