/*
 * Paints one picture in a fixed 100 × 100 coordinate space and scales it to the requested pixel
 * size. The icon repaints that picture at several sizes instead of shrinking one bitmap. Later
 * shapes cover earlier ones, so drawing order matters.
 */
#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace setup {

namespace {

// Draws the picture into the square 0..100 × 0..100; the painter is scaled by the caller.
void paintPicture(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);

    // The letter: a white envelope with a blue flap.
    const QRectF envelope(6, 22, 70, 50);
    QLinearGradient paper(envelope.topLeft(), envelope.bottomRight());
    paper.setColorAt(0, QColor(255, 255, 255));
    paper.setColorAt(1, QColor(222, 230, 240));
    painter.setPen(QPen(QColor(40, 70, 120), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(paper);
    painter.drawRoundedRect(envelope, 3, 3);

    // The path stays open: the fill closes it implicitly, but the pen strokes only the two slanted
    // sides, meeting at (41, 52).
    QPainterPath flap;
    flap.moveTo(envelope.topLeft());
    flap.lineTo(envelope.center().x(), envelope.top() + 30);
    flap.lineTo(envelope.topRight());
    painter.setBrush(QColor(70, 120, 190));
    painter.drawPath(flap);
    painter.drawLine(QPointF(envelope.left(), envelope.bottom()), QPointF(envelope.left() + 26, envelope.top() + 24));
    painter.drawLine(QPointF(envelope.right(), envelope.bottom()), QPointF(envelope.right() - 26, envelope.top() + 24));

    // The pager: a dark body with a green display, in front of the letter's corner.
    const QRectF pager(58, 50, 36, 44);
    painter.setPen(QPen(QColor(25, 25, 30), 2));
    painter.setBrush(QColor(55, 60, 70));
    painter.drawRoundedRect(pager, 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 210, 120));
    painter.drawRoundedRect(QRectF(pager.left() + 5, pager.top() + 6, pager.width() - 10, 14), 2, 2);
    painter.setBrush(QColor(200, 200, 205));
    // Centres fall at x = 67, 76 and 85, leaving equal margins inside the pager.
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QPointF(pager.left() + 9 + i * 9, pager.bottom() - 10), 3, 3);
}

} // namespace

QPixmap welcomePicture(int size, qreal devicePixelRatio)
{
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    // A new pixmap's contents are uninitialised, so the uncovered area must be cleared.
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.scale(pixels / 100.0, pixels / 100.0);
        paintPicture(painter);
    }
    // Set after painting: a painter opened on a pixmap with a ratio already applies it, so the
    // picture would be scaled twice.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon windowIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64})
        icon.addPixmap(welcomePicture(size));
    return icon;
}

} // namespace setup
