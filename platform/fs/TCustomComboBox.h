#pragma once

#include <QComboBox>

// A drop-down list that the user picks from and cannot type into. It has no context menu and no
// selection to copy, so a context menu asked for from the keyboard and Ctrl+C go on to the
// window.
class TCustomComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
