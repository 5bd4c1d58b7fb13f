#pragma once

#include <QComboBox>

// A drop-down list that the user picks from and cannot type into. It has no context menu, so a
// context menu asked for from the keyboard goes on to the window.
class TCustomComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
