/*
 * Paints the round lamp from the colours and modes kept in IndicatorLamp. paintEvent passes
 * paintFace to paintCached, so the drawing code runs only for a look that has no picture yet;
 * paintFace then chooses the rectangle or the round face.
 */
#include "widgets/LightButton.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int RectRadius = 5;
}

LightButton::LightButton(QWidget *parent)
    : IndicatorLamp(parent)
{
}

void LightButton::paintEvent(QPaintEvent *)
{
    QPainter target(this);
    paintCached(target, 0, [this](QPainter &painter) { paintFace(painter); });
}

void LightButton::paintFace(QPainter &painter)
{
    if (showRect()) {
        paintRect(painter, RectRadius);
        return;
    }

    // Everything below is drawn in a 200 x 200 box centred on the widget.
    const int side = qMin(width(), height());
    // Scaling by the shorter side keeps the lamp round: at 50 pixels the factor is 0.25 and the
    // outer ring measures 49.5.
    painter.translate(width() / 2, height() / 2);
    painter.scale(side / 200.0, side / 200.0);
    painter.setPen(Qt::NoPen);

    painter.save();
    painter.setBrush(verticalGradient(-99, 99, borderOutColorStart(), borderOutColorEnd()));
    painter.drawEllipse(-99, -99, 198, 198);
    painter.restore();

    painter.save();
    painter.setBrush(verticalGradient(-90, 90, borderInColorStart(), borderInColorEnd()));
    painter.drawEllipse(-90, -90, 180, 180);
    painter.restore();

    painter.save();
    painter.setBrush(bgColor());
    painter.drawEllipse(-80, -80, 160, 160);
    painter.restore();

    paintText(painter, QRect(-100, -100, 200, 200), 85);

    if (showOverlay()) {
        painter.save();
        QPainterPath face;
        face.addEllipse(-79, -79, 158, 158);
        // Cutting a larger, lower circle from the face leaves a crescent at the top, which the
        // rotation tilts to the left.
        QPainterPath cut;
        cut.addEllipse(-158, -18, 316, 316);
        painter.setBrush(glossGradient(-79, 0));
        painter.rotate(-20);
        painter.drawPath(face - cut);
        painter.restore();
    }
}
