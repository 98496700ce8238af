/*
 * Draws one orange line on a transparent widget laid over its parent; setLine stores the end
 * points and requests a repaint, and paintEvent draws the stored line.
 */
#include "plot/StraightLine.h"

#include <QPainter>

StraightLine::StraightLine(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The widget takes its parent's whole size, so mouse events must pass through to what lies
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent)
        resize(parent->size());
}

void StraightLine::setLine(int x1, int y1, int x2, int y2)
{
    m_line = QLine(x1, y1, x2, y2);
    update();
}

void StraightLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::Qt4CompatiblePainting);
    painter.setPen(QPen(QBrush(QColor(255, 170, 0, 255), Qt::SolidPattern), 1, Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    painter.drawLine(m_line);
}
