#pragma once

#include <QWidget>

class QToolButton;

namespace klw {

// The frame and title bar of the window where neither the desktop nor Qt draws one that keeps
// the window's settings: on a Wayland session without X11 the compositor places the window and
// leaves its frame to the program, and Qt's own frame offers a maximise button and leaves its
// title bar out of the size limits. This one has the window's icon and title, a minimise and a
// close box only, and a frame of the classic metrics (4 pixels on each side, a title bar of
// 19), so that the outer size keeps the window's limits exactly: its width can be dragged
// between them, its height cannot.
class ClientFrame : public QWidget
{
    Q_OBJECT

public:
    // The window becomes the frame's client, for as long as the frame lives.
    explicit ClientFrame(QWidget& window);
    ~ClientFrame() override;

    static constexpr int kBorder = 4;
    static constexpr int kTitleBar = 19;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Closing the frame is closing the window, which decides what follows.
    void closeEvent(QCloseEvent* event) override;

private:
    Qt::Edges edgesAt(const QPoint& pos) const;

    QWidget& m_window;
    QToolButton* m_minimize;
    QToolButton* m_close;
};

} // namespace klw
