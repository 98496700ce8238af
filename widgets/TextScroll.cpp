/*
 * Animates a line of text by advancing a pixel offset and a colour index on a timer and drawing
 * copies of the text from that offset. Setting a text or resizing fits the font to the height
 * first, because the text width, the step and the wrap limit are all measured with it. Painting
 * also rewinds the offset and moves the widget, so it changes state.
 */
#include "widgets/TextScroll.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

namespace {
constexpr int TickMs = 50;
constexpr int ColorHoldMs = 500;
constexpr int TickTimeAfterText = 50;
constexpr int TickTimeAfterResize = 30;
} // namespace

TextScroll::TextScroll(QWidget *parent)
    : QWidget(parent)
    , m_parent(parent)
{
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &TextScroll::timeOut);
}

void TextScroll::applyPixelSize(int height)
{
    const int pixelSize = static_cast<int>(0.75 * height);
    if (pixelSize > 0) // a zero size is meaningless and only earns a warning
        m_font.setPixelSize(pixelSize);
}

int TextScroll::textWidth() const
{
    return QFontMetrics(m_font).horizontalAdvance(m_displayText);
}

int TextScroll::blankStep() const
{
    // Truncated to whole pixels: an 8 px space at speed 0.5 moves 4 px per tick, and at 0.1 it
    // does not move.
    return static_cast<int>(QFontMetrics(m_font).horizontalAdvance(QLatin1Char(' ')) * m_speed);
}

void TextScroll::setText(const QString &text, const QList<QColor> &colors, float speed)
{
    // The same text again keeps its scroll position; colours and speed are still replaced below.
    if (text != m_text) {
        m_text = text;
        m_displayText = text;
        m_font.setFamily(QStringLiteral("Microsoft Yahei"));
        applyPixelSize(height());
        m_offset = 0;
    }
    m_totalWidth = textWidth() + width();
    m_colors = colors;
    m_colorIndex = 0;
    m_speed = speed;
    m_step = blankStep();
    m_tickTime = TickTimeAfterText;
    // A still banner in one colour has nothing to animate: it is drawn once, and an idle
    // window is not woken twenty times a second for it.
    if (m_speed == 0.0f && m_colors.size() <= 1) {
        m_timer->stop();
        update();
    } else if (!m_timer->isActive()) {
        m_timer->start(TickMs);
    }
}

void TextScroll::setText(const QString &text, const QColor &color, float speed)
{
    setText(text, QList<QColor>{color}, speed);
}

QColor TextScroll::currentColor() const
{
    return m_colors.value(m_colorIndex);
}

void TextScroll::timeOut()
{
    m_offset += m_step;
    if (m_offset > m_totalWidth)
        m_offset = 0;
    m_colorTime += m_tickTime;
    // At 50 per tick the sum passes 500 on the eleventh tick; at 30, on the seventeenth.
    if (m_colorTime > ColorHoldMs) {
        m_colorTime = 0;
        if (++m_colorIndex >= m_colors.size())
            m_colorIndex = 0;
    }
    update();
}

void TextScroll::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyPixelSize(height());
    m_displayText = m_text;
    m_step = blankStep();
    m_tickTime = TickTimeAfterResize;
    m_totalWidth = textWidth() + width();
    m_offset = 0;
    update();
}

void TextScroll::paintEvent(QPaintEvent *)
{
    if (m_colors.isEmpty())
        return;
    const int w = width();
    const int h = height();
    const int t = textWidth();

    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(QPen(currentColor(), 3, Qt::SolidLine));
    if (m_speed == 0.0f) {
        painter.drawText(QRect(static_cast<int>((w - t) * 0.5), 1, t, h - 2), Qt::AlignCenter, m_displayText);
    } else {
        painter.drawText(QRect(w - m_offset, 1, t, h - 2), Qt::AlignLeft | Qt::AlignVCenter, m_displayText);
        if (m_offset < t)
            painter.drawText(QRect(-m_offset, 1, t, h - 2), Qt::AlignCenter, m_displayText);
        // The next copy follows one widget width behind. With w 300, t 100 and step 10, it stands
        // at 200 when the offset is 400. Rewinding to 100 puts the first copy at that same 200, so
        // the scroll runs on without a jump.
        if (m_offset > w) {
            painter.drawText(QRect(2 * w - m_offset, 1, t, h - 2), Qt::AlignCenter, m_displayText);
            if (m_offset + m_step > m_totalWidth)
                m_offset = t;
        }
    }

    // Without a parent there is nothing to centre on.
    if (m_parent)
        move((m_parent->width() - t) / 2, m_top);
}
