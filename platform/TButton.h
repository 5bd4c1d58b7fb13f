#pragma once

#include <QPushButton>

// A push button that Enter presses while it has the focus, as on other desktops; it is never a
// default button, so Enter elsewhere and Escape press nothing.
class TButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
