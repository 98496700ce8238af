/*
 * Draws a lamp as stacked rounded rectangles, back to front. The paint event hands paintCached a
 * callback that runs paintFace. That draws the plain rectangle alone when showRect() is set,
 * otherwise two frames, the face, the text and, last, the optional gloss.
 */
#include "widgets/SquareLightButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

SquareLightButton::SquareLightButton(QWidget *parent)
    : IndicatorLamp(parent)
{
}

void SquareLightButton::paintEvent(QPaintEvent *)
{
    QPainter target(this);
    paintCached(target, m_radius, [this](QPainter &painter) { paintFace(painter); });
}

void SquareLightButton::paintFace(QPainter &painter)
{
    if (showRect()) {
        paintRect(painter, m_radius);
        return;
    }

    const int w = width();
    const int h = height();
    const int r = m_radius;
    painter.setPen(Qt::NoPen);

    painter.save();
    painter.setBrush(verticalGradient(0, h, borderOutColorStart(), borderOutColorEnd()));
    painter.drawRoundedRect(QRect(0, 0, w, h), r, r);
    painter.restore();

    painter.save();
    // The 1 px inset leaves a 1 px rim of the outer frame, and the face, inset by 5, leaves 4 px
    // of this one.
    painter.setBrush(verticalGradient(0, h, borderInColorStart(), borderInColorEnd()));
    painter.drawRoundedRect(QRect(1, 1, w - 2, h - 2), r, r);
    painter.restore();

    painter.save();
    painter.setBrush(bgColor());
    painter.drawRoundedRect(QRect(5, 5, w - 10, h - 10), r, r);
    painter.restore();

    paintText(painter, QRect(0, 0, w, h), qMin(w, h) - 20);

    if (showOverlay()) {
        // Gloss: the upper part of the face above a line tilted by 20 degrees.
        // The shape is built in widget coordinates and mapped back through the
        // rotation, so only the gradient follows the rotated painter.
        painter.save();
        QPainterPath face;
        face.addRoundedRect(QRectF(6, 6, w - 12, h - 12), r, r);
        QTransform tilt;
        tilt.translate(w / 2.0, h * 0.55);
        tilt.rotate(-20);
        QPainterPath upper;
        upper.addRect(QRectF(-2.0 * w, -4.0 * h, 4.0 * w, 4.0 * h));
        const QPainterPath shape = face.intersected(tilt.map(upper));

        painter.setBrush(glossGradient(0, h));
        painter.rotate(-20);
        QTransform back;
        // Cancels the painter's rotation, which turns about the widget's top-left corner. Without
        // it the clipped shape, already in widget coordinates, would be turned a second time and
        // leave the face.
        back.rotate(20);
        painter.drawPath(back.map(shape));
        painter.restore();
    }
}
