/*
 * Wraps a window in a frameless top-level widget that draws its own border and title bar and keeps
 * the window filling the space inside them. The constructor makes the window its child below the
 * bar and grows the size limits by the frame's margins, and resizeEvent keeps the client and both
 * buttons in place. A left press on a side border hands a width resize to the window system, and a
 * press anywhere else hands it a move. Closing the frame is passed on to the window.
 */
#include "ClientFrame.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace klw {

namespace {

QToolButton* titleBarButton(QWidget* frame, QStyle::StandardPixmap picture, const QString& name)
{
    auto* button = new QToolButton(frame);
    button->setIcon(frame->style()->standardIcon(picture));
    button->setAutoRaise(true);
    // Not in the window's tab order, as a title bar's boxes never are.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

} // namespace

ClientFrame::ClientFrame(QWidget& window)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_window(window)
{
    setWindowTitle(window.windowTitle());
    setWindowIcon(window.windowIcon());
    // A 300×200 window with the 4-pixel border and 19-pixel bar gives a 308×227 frame; the minimum
    // and maximum grow alike.
    const QMargins frame(kBorder, kBorder + kTitleBar, kBorder, kBorder);
    setMinimumSize(window.minimumSize().grownBy(frame));
    setMaximumSize(window.maximumSize().grownBy(frame));
    window.setParent(this);
    window.move(kBorder, kBorder + kTitleBar);
    resize(window.size().grownBy(frame));
    m_minimize = titleBarButton(this, QStyle::SP_TitleBarMinButton, QStringLiteral("Minimieren"));
    m_close = titleBarButton(this, QStyle::SP_TitleBarCloseButton, QStringLiteral("Schließen"));
    connect(m_minimize, &QToolButton::clicked, this, &QWidget::showMinimized);
    connect(m_close, &QToolButton::clicked, this, &QWidget::close);
    // Without tracking, move events come only while a button is held, so the resize cursor would
    // not follow the pointer.
    setMouseTracking(true);
}

ClientFrame::~ClientFrame()
{
    // The window is not the frame's to destroy.
    m_window.setParent(nullptr);
}

void ClientFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool active = isActiveWindow();
    const QColor bar = palette().color(active ? QPalette::Highlight : QPalette::Dark);
    painter.fillRect(rect(), bar);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect titleBar(kBorder, kBorder, width() - 2 * kBorder, kTitleBar);
    const int iconSize = 16;
    windowIcon().paint(&painter,
                       QRect(titleBar.left() + 1, titleBar.top() + 1, iconSize, iconSize));
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(active ? QPalette::HighlightedText : QPalette::Light));
    // Leaves room on the right for both 17-pixel buttons and their gaps: 2 × 17 + 4 = 38 pixels.
    const QRect text = titleBar.adjusted(iconSize + 6, 0, -(m_minimize->width() * 2 + 4), 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(bold).elidedText(windowTitle(), Qt::ElideRight, text.width()));
}

void ClientFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Undoes the constructor's growth: a 308×227 frame gives back a 300×200 client.
    m_window.resize(width() - 2 * kBorder, height() - 2 * kBorder - kTitleBar);
    // Close sits one pixel inside the border: at width 308 it starts at x 286, y 5, and minimise
    // sits 2 pixels left of it, at x 267.
    const QSize button(kTitleBar - 2, kTitleBar - 2);
    m_close->setGeometry(
        QRect(QPoint(width() - kBorder - button.width() - 1, kBorder + 1), button));
    m_minimize->setGeometry(m_close->geometry().translated(-button.width() - 2, 0));
}

Qt::Edges ClientFrame::edgesAt(const QPoint& pos) const
{
    // Only the width changes: the left and right edges resize, the others do not.
    if (pos.x() < kBorder)
        return Qt::LeftEdge;
    // At width 308, x from 304 to 307 counts as the right edge.
    if (pos.x() >= width() - kBorder)
        return Qt::RightEdge;
    return {};
}

void ClientFrame::mousePressEvent(QMouseEvent* event)
{
    // Without a native window there is nothing to hand the drag to.
    if (event->button() != Qt::LeftButton || !windowHandle()) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (const Qt::Edges edges = edgesAt(event->position().toPoint()))
        windowHandle()->startSystemResize(edges);
    else
        windowHandle()->startSystemMove();
}

void ClientFrame::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(edgesAt(event->position().toPoint()) ? Qt::SizeHorCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void ClientFrame::closeEvent(QCloseEvent* event)
{
    event->ignore();
    m_window.close();
}

} // namespace klw
