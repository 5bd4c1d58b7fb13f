#pragma once

#include <QLabel>

// A static text that reports a click of the left mouse button on it.
class TLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
