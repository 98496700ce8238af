#include "device/statusbar/SteadyLabel.h"

#include <QEvent>

SteadyLabel::SteadyLabel(int floorWidth, QWidget *parent) : QLabel(parent), m_floorWidth(floorWidth)
{
}

void SteadyLabel::setReservedLine(const QString &line)
{
    m_reserved = line;
    fit(true);
}

void SteadyLabel::setSteadyText(const QString &text, bool refit)
{
    if (text == this->text() && !refit)
        return;
    // With the size fixed, QLabel asks no parent for a new layout: only the label repaints.
    setText(text);
    fit(refit);
}

void SteadyLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit(true);
}

void SteadyLabel::fit(bool fresh)
{
    // Measured as QLabel measures plain text, but without its own minimum (QLabel's hint never
    // falls below it, so a fixed size would feed back into the next measurement).
    const QMargins m = contentsMargins();
    const int extra = 2 * margin();
    const QFontMetrics fm = fontMetrics();
    const QRect lines = fm.boundingRect(0, 0, 2000, 2000, int(alignment()), text());
    const int reserved = fm.horizontalAdvance(m_reserved);
    QSize want(qMax(qMax(lines.width(), reserved) + m.left() + m.right() + extra, m_floorWidth),
               lines.height() + m.top() + m.bottom() + extra);
    if (!fresh && minimumSize() == maximumSize())
        want = want.expandedTo(minimumSize());
    if (minimumSize() != want || maximumSize() != want)
        setFixedSize(want);
}
