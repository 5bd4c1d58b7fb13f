/*
 * Draws the drive and folder pictures as vector shapes in code, on a 16-unit grid that is scaled
 * to whatever size is asked for. drivePicture and folderPicture each keep one function-static
 * QIcon per kind, built on the first request. Each of those icons wraps a PictureEngine that holds
 * a plain draw function. On paint the engine maps the grid onto the target rectangle and hands a
 * Canvas to that function. The Canvas turns every colour grey when the icon mode is Disabled.
 */
#include "Pictures.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace klw {

namespace {

// Draws into a 16 by 16 grid. Outlines lie on half units, so that at whole ratios a one-unit
// pen covers whole device pixels.
class Canvas
{
public:
    Canvas(QPainter& painter, bool disabled) : m_painter(painter), m_disabled(disabled) {}

    QColor tone(QColor colour) const
    {
        if (!m_disabled)
            return colour;
        // Keeps the lightness but squeezes it into the upper half, so a switched-off picture looks
        // washed out: black (grey 0) gives 128 and white (255) gives 128 + 127 = 255. Alpha is
        // kept.
        const int grey = 128 + qGray(colour.rgb()) / 2;
        return QColor(grey, grey, grey, colour.alpha());
    }

    void shape(const QPainterPath& path, QColor fill, QColor outline)
    {
        // The pen is one grid unit wide; square caps and miter joins make outline corners meet
        // squarely.
        m_painter.setPen(QPen(tone(outline), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        m_painter.setBrush(tone(fill));
        m_painter.drawPath(path);
    }

    // A gradient has no grey of its own; plain stands for it when the picture is switched off.
    void shapeWithBrush(const QPainterPath& path, const QBrush& fill, QColor plain, QColor outline)
    {
        m_painter.setPen(QPen(tone(outline), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        m_painter.setBrush(m_disabled ? QBrush(tone(plain)) : fill);
        m_painter.drawPath(path);
    }

    void box(QRectF rect, QColor fill, QColor outline)
    {
        QPainterPath path;
        path.addRect(rect);
        shape(path, fill, outline);
    }

    // fillRect ignores the painter's pen and brush, so this fills without an outline.
    void fillBox(QRectF rect, QColor fill) { m_painter.fillRect(rect, tone(fill)); }

    void line(QPointF from, QPointF to, QColor colour)
    {
        // Flat caps end the line exactly at its two points, unlike the square caps of outlines.
        m_painter.setPen(QPen(tone(colour), 1.0, Qt::SolidLine, Qt::FlatCap));
        m_painter.drawLine(from, to);
    }

private:
    QPainter& m_painter;
    bool m_disabled;
};

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    // Closing the subpath strokes the last edge back to the first point as well.
    path.closeSubpath();
    return path;
}

const QColor folderOutline(138, 98, 18);
const QColor folderBack(226, 176, 52);
const QColor folderFront(251, 222, 128);

void drawFolderBack(Canvas& c)
{
    c.shape(polygon({{1.5, 3.5}, {6.0, 3.5}, {7.5, 5.0}, {14.5, 5.0}, {14.5, 13.5}, {1.5, 13.5}}),
            folderBack, folderOutline);
}

void drawClosedFolder(Canvas& c)
{
    drawFolderBack(c);
    c.box({1.5, 6.5, 13.0, 7.0}, folderFront, folderOutline);
}

void drawOpenFolder(Canvas& c)
{
    drawFolderBack(c);
    c.shape(polygon({{4.0, 7.5}, {15.5, 7.5}, {13.0, 13.5}, {1.5, 13.5}}), folderFront,
            folderOutline);
}

void drawCurrentFolder(Canvas& c)
{
    drawFolderBack(c);
    // A sheet standing in the open folder: the folder whose files are listed.
    c.box({4.5, 1.5, 8.0, 8.0}, Qt::white, QColor(96, 96, 96));
    // Two ruled lines on the sheet, on half units like the outlines.
    for (double y : {3.5, 5.0})
        c.line({6.0, y}, {11.0, y}, QColor(70, 110, 200));
    // The front is drawn after the sheet and covers its lower part (y 7.5 to 9.5), so the sheet
    // seems to stand inside the folder.
    c.shape(polygon({{4.0, 7.5}, {15.5, 7.5}, {13.0, 13.5}, {1.5, 13.5}}), folderFront,
            folderOutline);
}

void drawHardDisk(Canvas& c, QRectF body)
{
    c.box(body, QColor(190, 195, 203), QColor(74, 80, 88));
    // A darker strip 2 units high sits inside the outline along the bottom. For the fixed disk's
    // body {1.5, 4.5, 13, 7} it spans x 2.0 to 14.0 and y 9.0 to 11.0.
    c.fillBox({body.left() + 0.5, body.bottom() - 2.5, body.width() - 1.0, 2.0},
              QColor(141, 148, 158));
    // A small green light sits in that strip near the right end.
    c.fillBox({body.right() - 3.0, body.bottom() - 2.0, 1.5, 1.0}, QColor(40, 200, 70));
}

void drawFixed(Canvas& c)
{
    drawHardDisk(c, {1.5, 4.5, 13.0, 7.0});
}

void drawRemovable(Canvas& c)
{
    c.box({2.5, 2.5, 11.0, 11.0}, QColor(47, 79, 158), QColor(27, 46, 94));
    c.box({5.5, 2.5, 5.0, 4.0}, QColor(200, 204, 210), QColor(90, 96, 104));
    c.fillBox({8.5, 3.0, 1.0, 3.0}, QColor(47, 79, 158));
    c.fillBox({4.5, 8.5, 7.0, 5.0}, Qt::white);
}

void drawNetwork(Canvas& c)
{
    // Reuses the disk with a shorter body at the top, leaving room below for a cable and a socket.
    drawHardDisk(c, {1.5, 1.5, 13.0, 6.0});
    c.line({8.0, 7.5}, {8.0, 11.0}, QColor(40, 40, 40));
    c.line({1.0, 12.5}, {15.0, 12.5}, QColor(40, 40, 40));
    c.box({6.5, 10.5, 3.0, 3.0}, QColor(60, 120, 210), QColor(25, 55, 110));
}

void drawCdRom(Canvas& c)
{
    QPainterPath disc;
    // With odd-even filling the inner circle becomes a hole in the disc.
    disc.setFillRule(Qt::OddEvenFill);
    disc.addEllipse(QPointF(8.0, 8.0), 6.5, 6.5);
    disc.addEllipse(QPointF(8.0, 8.0), 1.5, 1.5);
    QRadialGradient shine(QPointF(8.0, 8.0), 6.5);
    shine.setColorAt(0.0, QColor(250, 250, 252));
    shine.setColorAt(0.6, QColor(200, 225, 245));
    shine.setColorAt(1.0, QColor(176, 182, 195));
    c.shapeWithBrush(disc, QBrush(shine), QColor(220, 230, 240), QColor(107, 114, 128));
    c.line({9.5, 4.0}, {12.0, 6.5}, QColor(230, 170, 220));
}

void drawRam(Canvas& c)
{
    c.box({0.5, 4.5, 15.0, 7.0}, QColor(46, 139, 87), QColor(29, 92, 57));
    for (double x : {2.0, 6.5, 11.0})
        c.fillBox({x, 6.0, 3.0, 3.0}, QColor(34, 34, 34));
    // Gold contacts at x = 2, 4, … 14, seven in all.
    for (double x = 2.0; x < 15.0; x += 2.0)
        c.fillBox({x, 10.0, 1.0, 1.5}, QColor(212, 175, 55));
}

using Draw = void (*)(Canvas&);

class PictureEngine : public QIconEngine
{
public:
    explicit PictureEngine(Draw draw) : m_draw(draw) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Each axis is scaled on its own. pixmap() always passes a square, so its pictures keep
        // their shape.
        painter->scale(rect.width() / 16.0, rect.height() / 16.0);
        Canvas canvas(*painter, mode == QIcon::Disabled);
        m_draw(canvas);
        painter->restore();
    }

    // Qt asks for the size in device pixels; the picture is drawn at that size, not scaled up.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize side = actualSize(size, mode, state);
        QPixmap pixmap(side);
        // A transparent fill keeps everything outside the shapes see-through.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), side), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The smaller side wins: asked for 32 by 20, the picture is 20 by 20.
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    // The draw function is the engine's only state, so a clone draws the same picture.
    QIconEngine* clone() const override { return new PictureEngine(m_draw); }
    QString key() const override { return QStringLiteral("klw-picture"); }

private:
    Draw m_draw;
};

QIcon makePicture(Draw draw)
{
    return QIcon(new PictureEngine(draw));
}

} // namespace

QIcon drivePicture(DriveKind kind)
{
    switch (kind) {
    case DriveKind::Removable: {
        // Built once on the first call; every later call returns the same QIcon.
        static const QIcon picture = makePicture(drawRemovable);
        return picture;
    }
    case DriveKind::Fixed: {
        static const QIcon picture = makePicture(drawFixed);
        return picture;
    }
    case DriveKind::Network: {
        static const QIcon picture = makePicture(drawNetwork);
        return picture;
    }
    case DriveKind::CdRom: {
        static const QIcon picture = makePicture(drawCdRom);
        return picture;
    }
    case DriveKind::Ram: {
        static const QIcon picture = makePicture(drawRam);
        return picture;
    }
    }
    // Reached only for a value outside the enumeration, giving a null icon.
    return {};
}

QIcon folderPicture(FolderPicture picture)
{
    switch (picture) {
    case FolderPicture::Open: {
        static const QIcon icon = makePicture(drawOpenFolder);
        return icon;
    }
    case FolderPicture::Current: {
        static const QIcon icon = makePicture(drawCurrentFolder);
        return icon;
    }
    case FolderPicture::Closed: {
        static const QIcon icon = makePicture(drawClosedFolder);
        return icon;
    }
    }
    return {};
}

} // namespace klw
