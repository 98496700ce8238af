/*
 * Draws a ring of lines by turning the painter for each line, and animates it by moving the index
 * of the full-colour line one step per timer tick. start and stop set the spinning state, while
 * the show and hide events run or halt the timer, so spinning resumes after a spell of being
 * hidden. Geometry changes go through updateSize, speed and line count through updateTimer.
 */
#include "platform/spinner/WaitingSpinnerWidget.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget *parent, bool centerOnParent, bool disableParentWhenSpinning)
    : QWidget(parent), m_centerOnParent(centerOnParent), m_disableParentWhenSpinning(disableParentWhenSpinning),
      m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &WaitingSpinnerWidget::rotate);
    updateSize();
    updateTimer();
    // An explicit hide keeps the spinner from appearing along with its parent; start shows it.
    hide();
}

void WaitingSpinnerWidget::setColor(QColor color)
{
    m_color = color;
    update();
}

void WaitingSpinnerWidget::setRoundness(qreal roundness)
{
    m_roundness = qBound<qreal>(0.0, roundness, 100.0);
    update();
}

void WaitingSpinnerWidget::setMinimumTrailOpacity(qreal opacity)
{
    m_minimumTrailOpacity = opacity;
    update();
}

void WaitingSpinnerWidget::setTrailFadePercentage(qreal trail)
{
    m_trailFadePercentage = trail;
    update();
}

void WaitingSpinnerWidget::setRevolutionsPerSecond(qreal rps)
{
    m_revolutionsPerSecond = rps;
    updateTimer();
}

void WaitingSpinnerWidget::setNumberOfLines(int lines)
{
    m_numberOfLines = qMax(1, lines);
    // An index from a larger count could lie past the new end, such as 11 after a change from 12
    // lines to 8.
    m_currentLine = 0;
    updateTimer();
    update();
}

void WaitingSpinnerWidget::setLineLength(int length)
{
    m_lineLength = length;
    updateSize();
}

void WaitingSpinnerWidget::setLineWidth(int width)
{
    m_lineWidth = width;
    updateSize();
}

void WaitingSpinnerWidget::setInnerRadius(int radius)
{
    m_innerRadius = radius;
    updateSize();
}

bool WaitingSpinnerWidget::isAnimating() const
{
    return m_timer->isActive();
}

void WaitingSpinnerWidget::start()
{
    // Set before show, since showEvent reads it.
    m_spinning = true;
    updatePosition();
    show();
    if (m_disableParentWhenSpinning && parentWidget())
        parentWidget()->setEnabled(false);
    // Inside a hidden parent the widget is not visible yet, so the timer is left to showEvent.
    if (isVisible() && !m_timer->isActive())
        m_timer->start();
}

void WaitingSpinnerWidget::stop()
{
    m_spinning = false;
    hide();
    m_timer->stop();
    m_currentLine = 0;
    if (m_disableParentWhenSpinning && parentWidget())
        parentWidget()->setEnabled(true);
}

void WaitingSpinnerWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updatePosition();
    if (m_spinning && !m_timer->isActive())
        m_timer->start();
}

void WaitingSpinnerWidget::hideEvent(QHideEvent *event)
{
    // Nothing to draw while unseen, so nothing ticks.
    m_timer->stop();
    QWidget::hideEvent(event);
}

void WaitingSpinnerWidget::rotate()
{
    m_currentLine = (m_currentLine + 1) % m_numberOfLines;
    update();
}

void WaitingSpinnerWidget::updateSize()
{
    const int size = (m_innerRadius + m_lineLength) * 2;
    setFixedSize(size, size);
    update();
}

void WaitingSpinnerWidget::updateTimer()
{
    // One step per line, numberOfLines steps per revolution.
    const qreal steps = qMax<qreal>(1e-3, m_numberOfLines * m_revolutionsPerSecond);
    // 12 lines at 1 turn per second give 1000 / 12, rounded to 83 ms. The floor on steps keeps a
    // zero or negative speed from reaching the division.
    m_timer->setInterval(qMax(1, int(std::lround(1000.0 / steps))));
}

void WaitingSpinnerWidget::updatePosition()
{
    if (parentWidget() && m_centerOnParent)
        move(parentWidget()->width() / 2 - width() / 2, parentWidget()->height() / 2 - height() / 2);
}

QColor WaitingSpinnerWidget::lineColor(int line) const
{
    // How many steps line `line` lies behind the bright one.
    int distance = m_currentLine - line;
    if (distance < 0)
        distance += m_numberOfLines;
    QColor c = m_color;
    if (distance == 0)
        return c;
    const qreal minAlpha = m_minimumTrailOpacity / 100.0;
    const int trailLines = int(std::ceil((m_numberOfLines - 1) * m_trailFadePercentage / 100.0));
    if (distance > trailLines) {
        c.setAlphaF(qBound<qreal>(0.0, minAlpha, 1.0));
        return c;
    }
    // The extra 1 keeps the last trail line above the minimum. With the defaults the trail is
    // ceil(11 * 0.8) = 9 lines and the step (1 - 0.15) / 10 = 0.085, so distance 1 gets alpha
    // 0.915 and distance 9 gets 0.235.
    const qreal step = (c.alphaF() - minAlpha) / (trailLines + 1);
    c.setAlphaF(qBound<qreal>(0.0, c.alphaF() - step * distance, 1.0));
    return c;
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const qreal centre = m_innerRadius + m_lineLength;
    for (int i = 0; i < m_numberOfLines; ++i) {
        painter.save();
        painter.translate(centre, centre);
        painter.rotate(360.0 * i / m_numberOfLines);
        painter.translate(m_innerRadius, 0);
        painter.setBrush(lineColor(i));
        painter.drawRoundedRect(QRectF(0, -m_lineWidth / 2.0, m_lineLength, m_lineWidth), m_roundness, m_roundness,
                                Qt::RelativeSize);
        painter.restore();
    }
}
