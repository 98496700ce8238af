#include "LightButton.h"

#include <QLinearGradient>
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
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    if (showRect()) {
        paintRect(painter, RectRadius);
        return;
    }

    // Everything below is drawn in a 200 x 200 box centred on the widget.
    const int side = qMin(width(), height());
    painter.translate(width() / 2, height() / 2);
    painter.scale(side / 200.0, side / 200.0);
    painter.setPen(Qt::NoPen);

    painter.save();
    QLinearGradient outer(0, -99, 0, 99);
    outer.setColorAt(0, borderOutColorStart());
    outer.setColorAt(1, borderOutColorEnd());
    painter.setBrush(outer);
    painter.drawEllipse(-99, -99, 198, 198);
    painter.restore();

    painter.save();
    QLinearGradient inner(0, -90, 0, 90);
    inner.setColorAt(0, borderInColorStart());
    inner.setColorAt(1, borderInColorEnd());
    painter.setBrush(inner);
    painter.drawEllipse(-90, -90, 180, 180);
    painter.restore();

    painter.save();
    painter.setBrush(bgColor());
    painter.drawEllipse(-80, -80, 160, 160);
    painter.restore();

    if (!text().isEmpty()) {
        painter.save();
        QFont font = painter.font();
        font.setPixelSize(85);
        painter.setFont(font);
        painter.setPen(textColor());
        painter.drawText(QRect(-100, -100, 200, 200), Qt::AlignCenter, text());
        painter.restore();
    }

    if (showOverlay()) {
        painter.save();
        QPainterPath face;
        face.addEllipse(-79, -79, 158, 158);
        QPainterPath cut;
        cut.addEllipse(-158, -18, 316, 316);
        QColor top = overlayColor();
        top.setAlpha(100);
        QColor bottom = overlayColor();
        bottom.setAlpha(30);
        QLinearGradient gloss(0, -79, 0, 0);
        gloss.setColorAt(0, top);
        gloss.setColorAt(1, bottom);
        painter.setBrush(gloss);
        painter.rotate(-20);
        painter.drawPath(face - cut);
        painter.restore();
    }
}
