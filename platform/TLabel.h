#pragma once

#include <QLabel>

// A static text that reports a click of the left mouse button on it. A screen reader can press
// a label whose click is handled, as a link; the label still takes no focus.
class TLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TLabel(QWidget* parent = nullptr);

    // Whether anything handles clicked().
    bool isClickable() const;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
