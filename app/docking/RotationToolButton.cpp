/*
 * Draws a tool button turned by a set angle, rotating the painter and swapping width and height
 * for 90 and 270 degrees.
 */
#include "app/docking/RotationToolButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

RotationToolButton::RotationToolButton(QWidget *parent) : QToolButton(parent)
{
}

void RotationToolButton::setRotation(int angle)
{
    if (angle == m_rotation)
        return;
    m_rotation = angle;
    if (angle == 90 || angle == 270)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    else
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The size hint may have swapped, so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize RotationToolButton::sizeHint() const
{
    const QSize s = QToolButton::sizeHint();
    return (m_rotation == 90 || m_rotation == 270) ? s.transposed() : s;
}

QSize RotationToolButton::minimumSizeHint() const
{
    return sizeHint();
}

void RotationToolButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    // Turning moves the button out of view; the translate brings it back. At 90 degrees in a
    // 24x100 widget, (0, 0) lands on (24, 0) and (100, 24) on (0, 100).
    painter.rotate(m_rotation);
    if (m_rotation == 90)
        painter.translate(0, -width());
    else if (m_rotation == 180)
        painter.translate(-width(), -height());
    else if (m_rotation == 270)
        painter.translate(-height(), 0);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    if (m_rotation == 90 || m_rotation == 270)
        option.rect.setSize(option.rect.size().transposed());
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
