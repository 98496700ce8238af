/*
 * Holds the state and shared drawing of a lamp: colours, text, an alarm that swaps the face colour
 * on a timer, and optional dragging with the mouse. Setters and alarm() change fields and request
 * a repaint; painting code then goes through paintCached(), which draws a given look once and
 * reuses the pixmap for lamps that look the same. The pixmap key must therefore cover whatever the
 * drawing depends on. The opaque paint attribute and the background fill in paintCached() belong
 * together and are both ruled by one flag.
 */
#include "widgets/IndicatorLamp.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QTimer>

namespace {
constexpr int AlarmIntervalMs = 500;

// Stores a value and asks for a repaint only when it changed, so presets
// that keep the face colour cost nothing.
template <typename T>
void assignAndUpdate(QWidget *widget, T &member, const T &value)
{
    if (member == value)
        return;
    member = value;
    widget->update();
}
} // namespace

IndicatorLamp::IndicatorLamp(QWidget *parent)
    : QWidget(parent)
    , m_textColor(0xff, 0xff, 0xff)
    , m_alarmColor(0xff, 0x6b, 0x6b)
    , m_normalColor(0x0a, 0x0a, 0x0a)
    , m_borderOutColorStart(0xff, 0xff, 0xff)
    , m_borderOutColorEnd(0xa6, 0xa6, 0xa6)
    , m_borderInColorStart(0xa6, 0xa6, 0xa6)
    , m_borderInColorEnd(0xff, 0xff, 0xff)
    , m_bgColor(0x64, 0xb8, 0xff)
    , m_overlayColor(0xff, 0xff, 0xff)
{
    // The lamp filters its own events, so dragging is handled before the normal mouse handlers see
    // them.
    installEventFilter(this);
    m_alarmTimer = new QTimer(this);
    m_alarmTimer->setInterval(AlarmIntervalMs);
    connect(m_alarmTimer, &QTimer::timeout, this, &IndicatorLamp::alarm);
}

// With the attribute on, Qt no longer clears the area behind the lamp, so each paint must cover
// the whole rectangle. paintCached() does that while this flag is set.
void IndicatorLamp::setOwnBackground(bool on)
{
    m_ownBackground = on;
    setAttribute(Qt::WA_OpaquePaintEvent, on);
    update();
}

QSize IndicatorLamp::sizeHint() const { return {100, 100}; }
QSize IndicatorLamp::minimumSizeHint() const { return {10, 10}; }

void IndicatorLamp::setText(const QString &text) { assignAndUpdate(this, m_text, text); }
void IndicatorLamp::setTextColor(const QColor &color) { assignAndUpdate(this, m_textColor, color); }
void IndicatorLamp::setAlarmColor(const QColor &color) { assignAndUpdate(this, m_alarmColor, color); }
void IndicatorLamp::setNormalColor(const QColor &color) { assignAndUpdate(this, m_normalColor, color); }
void IndicatorLamp::setBorderOutColorStart(const QColor &color) { assignAndUpdate(this, m_borderOutColorStart, color); }
void IndicatorLamp::setBorderOutColorEnd(const QColor &color) { assignAndUpdate(this, m_borderOutColorEnd, color); }
void IndicatorLamp::setBorderInColorStart(const QColor &color) { assignAndUpdate(this, m_borderInColorStart, color); }
void IndicatorLamp::setBorderInColorEnd(const QColor &color) { assignAndUpdate(this, m_borderInColorEnd, color); }
void IndicatorLamp::setBgColor(const QColor &color) { assignAndUpdate(this, m_bgColor, color); }
void IndicatorLamp::setCanMove(bool canMove) { assignAndUpdate(this, m_canMove, canMove); }
void IndicatorLamp::setShowRect(bool showRect) { assignAndUpdate(this, m_showRect, showRect); }
void IndicatorLamp::setShowOverlay(bool showOverlay) { assignAndUpdate(this, m_showOverlay, showOverlay); }
void IndicatorLamp::setOverlayColor(const QColor &color) { assignAndUpdate(this, m_overlayColor, color); }

// A new lamp already has the face of setLightBlue(), so calling that preset first causes no
// repaint.
void IndicatorLamp::setPreset(const QColor &text, const QColor &face)
{
    // The text colour alone never repaints; it shows with the next face change.
    m_textColor = text;
    setBgColor(face);
}

void IndicatorLamp::setGreen() { setPreset(QColor(0xff, 0xff, 0xff), QColor(0x00, 0xa6, 0x00)); }
void IndicatorLamp::setRed() { setPreset(QColor(0xff, 0xff, 0xff), QColor(0xff, 0x00, 0x00)); }
void IndicatorLamp::setYellow() { setPreset(QColor(0x19, 0x32, 0x07), QColor(0xee, 0xee, 0x00)); }
void IndicatorLamp::setBlack() { setPreset(QColor(0xff, 0xff, 0xff), QColor(0x0a, 0x0a, 0x0a)); }
void IndicatorLamp::setGray() { setPreset(QColor(0xff, 0xff, 0xff), QColor(0x81, 0x81, 0x81)); }
void IndicatorLamp::setBlue() { setPreset(QColor(0xff, 0xff, 0xff), QColor(0x00, 0x00, 0xa6)); }
void IndicatorLamp::setLightBlue() { setPreset(QColor(0xff, 0xff, 0xff), QColor(0x64, 0xb8, 0xff)); }
void IndicatorLamp::setLightRed() { setPreset(QColor(0xff, 0xff, 0xff), QColor(0xff, 0x6b, 0x6b)); }
void IndicatorLamp::setLightGreen() { setPreset(QColor(0xff, 0xff, 0xff), QColor(0x18, 0xbd, 0x9b)); }

// Starting a running timer would begin its interval again, so repeated calls could put off the
// next change for ever. The first change comes 500 ms after the start, not at once.
void IndicatorLamp::startAlarm()
{
    if (!m_alarmTimer->isActive())
        m_alarmTimer->start();
}

// The face stays in whichever colour it had, and the phase is kept for the next start. Callers set
// the colour they want afterwards.
void IndicatorLamp::stopAlarm()
{
    if (m_alarmTimer->isActive())
        m_alarmTimer->stop();
}

// Overwrites the face and text colours, so an earlier preset is lost until it is set again. The
// fields are written directly to get one repaint for both. With the phase false the alarm colour
// shows, and the next call shows the normal colour.
void IndicatorLamp::alarm()
{
    m_textColor = QColor(0xff, 0xff, 0xff);
    m_bgColor = m_alarmPhase ? m_normalColor : m_alarmColor;
    update();
    m_alarmPhase = !m_alarmPhase;
}

void IndicatorLamp::changeEvent(QEvent *event)
{
    // The key is rebuilt at the next paint; a stale one would bring back pixmaps drawn in the old
    // font.
    if (event->type() == QEvent::FontChange)
        m_fontKey.clear();
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        keepOpaque();
}

bool IndicatorLamp::event(QEvent *event)
{
    // The base class goes first, because the polishing it does can clear the attribute that is
    // restored below.
    const bool done = QWidget::event(event);
    if (event->type() == QEvent::Polish)
        keepOpaque();
    return done;
}

void IndicatorLamp::keepOpaque()
{
    // A style sheet with a background clears the attribute when it polishes the lamp.
    if (m_ownBackground && !testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent);
}

bool IndicatorLamp::eventFilter(QObject *watched, QEvent *event)
{
    if (m_canMove && watched == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && rect().contains(mouse->pos())) {
                m_dragging = true;
                m_pressPos = mouse->pos();
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                auto *mouse = static_cast<QMouseEvent *>(event);
                // Positions are relative to the lamp, so the press point stays fixed under the
                // cursor. Pressed at (10, 10) with the lamp at (100, 50), a move to (15, 12) puts
                // the lamp at (105, 52).
                move(pos() + mouse->pos() - m_pressPos);
            }
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        default:
            break;
        }
    }
    // The base filter returns false, so the events still reach the lamp's own handlers.
    return QWidget::eventFilter(watched, event);
}

// The draw callback runs only when no pixmap is cached, so it must not have side effects and may
// depend only on what is in the key. A new field that alters the look has to be added there. Alarm
// and normal colour are absent because the one in use is already in m_bgColor. The variant
// separates drawings that differ in something the fields do not show.
void IndicatorLamp::paintCached(QPainter &painter, int variant, const std::function<void(QPainter &)> &draw)
{
    // Goes into the key in thousandths, so 1.25 becomes 1250, and lamps on screens of different
    // scale do not share a pixmap. The two show flags are packed as bits: both set gives 3.
    const qreal dpr = devicePixelRatioF();
    // A binary key: built at every paint, so no number formatting.
    const quint32 look[] = {m_textColor.rgba(), m_borderOutColorStart.rgba(), m_borderOutColorEnd.rgba(),
                            m_borderInColorStart.rgba(), m_borderInColorEnd.rgba(), m_bgColor.rgba(),
                            m_overlayColor.rgba(), quint32(width()), quint32(height()), quint32(qRound(dpr * 1000)),
                            quint32(m_showRect) | quint32(m_showOverlay) << 1, quint32(variant)};
    if (m_fontKey.isEmpty())
        m_fontKey = font().key();
    // Twelve values of 4 bytes make 48 bytes, which is 24 characters of 2 bytes.
    constexpr int lookChars = int(sizeof(look)) / int(sizeof(QChar));
    QString key;
    key.reserve(lookChars + 40 + m_fontKey.size() + m_text.size());
    // Keeps subclasses with equal fields apart, since each draws its own shape.
    key += QLatin1String(metaObject()->className());
    key.append(reinterpret_cast<const QChar *>(look), lookChars);
    key += m_fontKey;
    // Separates the font key from the text, so that characters cannot shift from one to the other
    // and give two looks the same key.
    key += QChar(0);
    key += m_text;
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // Sized in device pixels: 52 by 52 at a ratio of 1.5 gives 78 by 78, while drawing goes on
        // in widget coordinates.
        picture = QPixmap(size() * dpr);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        // A painter on a pixmap does not take over the widget's font.
        p.setFont(font());
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        draw(p);
        p.end();
        // The cache may drop or refuse the entry; the local pixmap is drawn below either way.
        QPixmapCache::insert(key, picture);
    }
    // Filled outside the cached pixmap, because the parent's palette is not part of the key.
    if (m_ownBackground) {
        const QWidget *under = parentWidget() ? parentWidget() : this;
        painter.fillRect(rect(), under->palette().brush(under->backgroundRole()));
    }
    painter.drawPixmap(0, 0, picture);
}

void IndicatorLamp::paintRect(QPainter &painter, int radius)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_bgColor);
    painter.drawRoundedRect(rect(), radius, radius);
    // A lamp of 90 by 40 gets text of 40 - 20 = 20 pixels. At 20 or below the result is not
    // positive, and paintText() keeps the font it finds.
    paintText(painter, rect(), qMin(width(), height()) - 20);
}

void IndicatorLamp::paintText(QPainter &painter, const QRect &box, int pixelSize) const
{
    if (m_text.isEmpty())
        return;
    // Font and pen are restored, so a caller can go on drawing after the text.
    painter.save();
    QFont font = painter.font();
    if (pixelSize > 0) // tiny lamps keep the widget font rather than an invalid size
        font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(m_textColor);
    painter.drawText(box, Qt::AlignCenter, m_text);
    painter.restore();
}

// Both points have x = 0, so the colour changes only from top to bottom. The limits are in the
// painter's coordinates, not relative to the shape being filled.
QLinearGradient IndicatorLamp::verticalGradient(qreal top, qreal bottom, const QColor &start, const QColor &end)
{
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    return gradient;
}

QLinearGradient IndicatorLamp::glossGradient(qreal top, qreal bottom) const
{
    // The overlay colour's own alpha is replaced: the gloss fades from 100 to 30 of 255, about 39
    // to 12 percent.
    QColor start = m_overlayColor;
    start.setAlpha(100);
    QColor end = m_overlayColor;
    end.setAlpha(30);
    return verticalGradient(top, bottom, start, end);
}
