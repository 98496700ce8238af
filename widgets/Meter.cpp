/*
 * Draws a round dial in one of three designs, chosen by the type given at construction. The
 * unchanging parts are rendered into two pixmaps, one below the needle and one above it, and
 * paintEvent puts the needle between them and the value text on top. A new value repaints only the
 * areas of the old and new needle and the text. New thresholds or a style or font change discard
 * the pixmaps, and the next paint renders them again. Inside the drawing helpers the origin is the
 * dial's centre.
 */
#include "widgets/Meter.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace {

const QColor kDeep(29, 18, 167);
const QColor kBlack(0, 0, 0);
const QColor kCyan(70, 210, 243);
const QColor kGreen(17, 146, 109);
const QColor kNavy(0, 0, 127);
const QColor kRim(80, 80, 80);

// The painter's y axis points down: a point at angle theta lies at (r cos, -r sin).
QPointF polar(qreal r, qreal degrees)
{
    // At 90 degrees this gives (0, -r), the top of the dial.
    const qreal rad = degrees * M_PI / 180.0;
    return QPointF(r * std::cos(rad), -r * std::sin(rad));
}

QFont dialFont(const QString &family, int pointSize)
{
    QFont font(family, pointSize, 75);
    return font;
}

} // namespace

// Type 2 sets no title here because paintVoltageFront writes its own caption. The fixed size makes
// the outer radius 150, which the fixed offsets in the paint methods build on.
Meter::Meter(int type, QWidget *parent) : QWidget(parent), m_type(type)
{
    if (m_type == 0)
        m_title = tr("机械角度");
    else if (m_type == 1)
        m_title = tr("电角度");
    else if (m_type == 2)
        useVoltageScale();
    setFixedSize(300, 300);
}

void Meter::setValue(int value)
{
    if (m_value == value)
        return;
    // The old value is needed as well: its needle has to be erased where the new one does not
    // cover it.
    const int old = m_value;
    m_value = value;
    update(changedRegion(old, value));
}

QRegion Meter::changedRegion(int from, int to) const
{
    return QRegion(needleRect(from)) + needleRect(to) + valueTextRect();
}

// Has to agree with drawNeedle in length, pivot and angle, or parts of the old needle stay on
// screen. At width 300 the length is 90, and an upright needle gives a rectangle 24 wide and 114
// high, margin included.
QRect Meter::needleRect(int value) const
{
    const int w = width();
    const int length = static_cast<int>(w * 0.5) - 60;
    // The needle's outline turned to the value; a little more for the antialiased edge.
    QTransform turn;
    // The transform rotates about the pivot first and then moves the pivot to the widget's centre,
    // although the calls stand in the opposite order.
    turn.translate(w / 2, w / 2);
    turn.rotate(qreal(value) - m_needleOffset);
    const QRectF outline(-10, -length, 20, length + 20);
    return turn.mapRect(outline).toAlignedRect().adjusted(-2, -2, 2, 2);
}

// The same box as in drawValueText, but in widget coordinates: at width 300 it starts at (75, 85).
// Change the two together.
QRect Meter::valueTextRect() const
{
    const int w = width();
    const int r = static_cast<int>(w * 0.5) - 120;
    return QRect(w / 2 - 75, w / 2 - r - 35, 150, 100);
}

void Meter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        dropFace();
}

// A null m_back is what makes paintEvent render both layers again.
void Meter::dropFace()
{
    m_back = QPixmap();
    m_front = QPixmap();
}

// The bands are part of the back pixmap, so a plain update would show the old ones. Values should
// rise from t1 to t3 within 0 to 500, since bandSpans turns their differences into arc lengths.
void Meter::setThresholds(float t1, float t2, float t3)
{
    if (m_threshold1 == t1 && m_threshold2 == t2 && m_threshold3 == t3)
        return;
    m_threshold1 = t1;
    m_threshold2 = t2;
    m_threshold3 = t3;
    dropFace();
    update();
}

QString Meter::valueText() const
{
    // In 64 bits: a register at its top (0x7FFFFFFF) would wrap to a negative figure.
    return QStringLiteral("%1%2").arg(qint64(m_value) * m_valueMultiplier).arg(m_unit);
}

// The scale shows 500 units over 250 degrees, hence the factor 0.5. Spans run from the top of the
// scale down: thresholds 100, 200 and 400 give 50, 100, 50 and 50 degrees.
std::array<int, 4> Meter::bandSpans(float t1, float t2, float t3)
{
    // Single precision and truncation on purpose: the band ends are whole degrees.
    return {static_cast<int>((500.0f - t3) * 0.5f), static_cast<int>((t3 - t2) * 0.5f),
            static_cast<int>((t2 - t1) * 0.5f), static_cast<int>(t1 * 0.5f)};
}

// Sized in device pixels but drawn in widget units: at a ratio of 2 a 300 unit dial gets a 600
// pixel picture. The transparent fill lets the lower layers show through the front one.
QPixmap Meter::layer(bool front)
{
    const qreal dpr = devicePixelRatioF();
    QPixmap picture(size() * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    const int w = width();
    p.translate(w / 2, w / 2);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int R = static_cast<int>(w * 0.5);
    switch (m_type) {
    case 0: front ? paintMechanicalFront(p, R) : paintMechanicalBack(p, R); break;
    case 1: front ? paintElectricalFront(p, R) : paintElectricalBack(p, R); break;
    case 2: front ? paintVoltageFront(p, R) : paintVoltageBack(p, R); break;
    default: break;
    }
    return picture;
}

// Size and pixel ratio are remembered so that paintEvent can tell when the pixmaps no longer fit.
void Meter::drawFace()
{
    m_back = layer(false);
    m_front = layer(true);
    m_faceRatio = devicePixelRatioF();
    m_faceSize = size();
    ++m_faceRenders;
}

// Builds the outline pointing straight up from the pivot, with a round hole of radius 5 at the
// pivot, and keeps it until another length is asked for.
const QPainterPath &Meter::needlePath(int length)
{
    if (length != m_needleLength) {
        QPainterPath needle;
        needle.moveTo(10, 0);
        needle.lineTo(1, -length);
        needle.lineTo(-1, -length);
        needle.lineTo(-10, 0);
        needle.arcTo(QRectF(-10, 0, 20, 20), 180, 180);
        QPainterPath hub;
        hub.addEllipse(QRectF(-5, -5, 10, 10));
        m_needle = needle.subtracted(hub);
        m_needleLength = length;
    }
    return m_needle;
}

void Meter::paintEvent(QPaintEvent *)
{
    // A grab of a hidden dial sends a resize each time: the size itself is what counts.
    if (m_back.isNull() || m_faceSize != size() || m_faceRatio != devicePixelRatioF())
        drawFace();
    // Only the needle and the value text change with the value; the painter is clipped to
    // what changed.
    QPainter p(this);
    p.drawPixmap(0, 0, m_back);
    const int w = width();
    const int R = static_cast<int>(w * 0.5);
    // The pixmaps are placed from the widget's corner, so the shift to the centre must be undone
    // before the front one is drawn.
    p.save();
    p.translate(w / 2, w / 2);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    drawNeedle(p, R - 60);
    p.restore();
    p.drawPixmap(0, 0, m_front);
    p.translate(w / 2, w / 2);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Drawn last because the front layer's solid disc would cover it.
    drawValueText(p, R - 120);
}

// Works from the outside in, each disc covering the middle of the one before, so the order
// matters. At R = 150 the disc of radius 145 stays visible only outside radius 115, as the rim
// that carries the numerals.
void Meter::paintMechanicalBack(QPainter &p, int R)
{
    drawBezel(p, R);
    // The rim under the white numerals is dark grey at top and bottom: light grey left them at 2:1.
    drawGradientDisc(p, R - 5, {{0, kRim}, {0.5, Qt::black}, {1, kRim}});
    drawScale(p, R - 10);
    drawGradientDisc(p, R - 35,
                     {{0, Qt::white}, {0.2, Qt::darkGray}, {0.5, Qt::darkGray}, {0.8, Qt::darkGray}, {1, Qt::white}});
    drawSolidDisc(p, R - 40, kBlack);
    drawGlow(p, R - 40, kDeep, 40, 0.75);
    drawAngleTicks(p, R - 41);
}

// Lies over the needle and hides its inner end, so with R = 150 the needle shows from radius 50 to
// its tip at 90.
void Meter::paintMechanicalFront(QPainter &p, int R)
{
    drawGradientDisc(p, R - 100, {{0, Qt::white}, {0.1, Qt::lightGray}, {0.9, Qt::white}, {1, Qt::darkGray}});
    drawSolidDisc(p, R - 102, kBlack);
    drawTitle(p, R - 120);
}

void Meter::paintElectricalBack(QPainter &p, int R)
{
    drawBezel(p, R);
    drawSolidDisc(p, R - 5, kBlack);
    drawScale(p, R - 10);
    drawRing(p, R - 35, 0, 360, kCyan);
    drawGlow(p, R - 37, kDeep, 40, 0.75);
    drawAngleTicks(p, R - 41);
}

void Meter::paintElectricalFront(QPainter &p, int R)
{
    drawRing(p, R - 100, 0, 360, kCyan);
    drawSolidDisc(p, R - 102, kBlack);
    drawTitle(p, R - 120);
}

// These numbers depend on each other: eleven labels 25 degrees apart run from 215 to -35 degrees
// and read 0 to 500. The offset of 125 turns the needle to 215 degrees at value 0, and value 250
// reaches the last label. bandSpans, drawThresholdBands, drawScaleBand and drawVoltageTicks repeat
// this geometry in their own constants.
void Meter::useVoltageScale()
{
    // This design owns its scale.
    m_ringWidth = 4;
    m_labelCount = 11;
    m_labelStep = 25;
    m_labelStart = 215;
    m_valueMultiplier = 2;
    m_needleOffset = 125;
}

void Meter::paintVoltageBack(QPainter &p, int R)
{
    drawBezel(p, R);
    drawSolidDisc(p, R - 5, kNavy);
    drawGradientDisc(p, R - 5, {{0, Qt::transparent}, {1, QColor(85, 255, 255, 100)}});
    drawGlow(p, R - 5, QColor(0, 0, 65, 230), 70, 0.75);
    drawScale(p, R - 10);
    drawThresholdBands(p, R - 35);
    drawScaleBand(p, R - 37, kGreen);
    drawVoltageTicks(p, R - 41);
}

void Meter::paintVoltageFront(QPainter &p, int R)
{
    drawRing(p, R - 100, 0, 360, QColor(29, 224, 136));
    drawSolidDisc(p, R - 102, kNavy);

    p.save();
    p.setPen(QColor(255, 255, 255, 255));
    QFont font = dialFont(QStringLiteral("微软雅黑"), 12);
    p.setFont(font);
    p.drawText(-50, 160 - R, 100, 20, Qt::AlignCenter, QStringLiteral("V"));
    font.setPointSize(16);
    p.setFont(font);
    p.drawText(-70, 200 - R, 140, 60, Qt::AlignCenter, tr("母线电压"));
    p.restore();
}

void Meter::drawBezel(QPainter &p, int r)
{
    p.save();
    QLinearGradient g(0, -r, 0, r);
    g.setColorAt(0, Qt::white);
    g.setColorAt(0.1, Qt::lightGray);
    g.setColorAt(1, Qt::darkGray);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(-r, -r, 2 * r, 2 * r));
    p.restore();
}

// Sets no pen itself, so it counts on the caller having turned the outline off.
void Meter::drawSolidDisc(QPainter &p, int r, const QColor &colour)
{
    p.save();
    QPainterPath path;
    path.moveTo(0, 0);
    path.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 0, 360);
    path.closeSubpath();
    p.setBrush(colour);
    p.drawPath(path);
    p.restore();
}

void Meter::drawGradientDisc(QPainter &p, int r, const QGradientStops &stops)
{
    p.save();
    QLinearGradient g(0, -r, 0, r);
    g.setStops(stops);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(-r, -r, 2 * r, 2 * r));
    p.restore();
}

// Subtracts an inner disc from a pie slice, leaving a band m_ringWidth thick just inside r. Angles
// run counterclockwise from three o'clock.
void Meter::drawRing(QPainter &p, int r, qreal start, qreal span, const QColor &colour)
{
    p.save();
    QPainterPath outer;
    outer.moveTo(0, 0);
    outer.arcTo(QRectF(-r, -r, 2 * r, 2 * r), start, span);
    QPainterPath inner;
    const int d = m_ringWidth;
    inner.addEllipse(QRectF(d - r, d - r, 2 * (r - d), 2 * (r - d)));
    p.setBrush(colour);
    p.drawPath(outer.subtracted(inner));
    p.restore();
}

// `width` sets how deep the ring reaches, `stop` where the colour begins to show. With r = 110,
// width 40 and stop 0.75 the ring starts at radius 70 but stays transparent up to 82.5.
void Meter::drawGlow(QPainter &p, int r, const QColor &colour, int width, qreal stop)
{
    p.save();
    QPainterPath outer;
    outer.moveTo(0, 0);
    outer.arcTo(QRectF(-r, -r, 2 * r, 2 * r), 0, 360);
    outer.closeSubpath();
    QPainterPath inner;
    inner.addEllipse(QRectF(width - r, width - r, 2 * (r - width), 2 * (r - width)));
    QRadialGradient g(0, 0, r, 0, 0);
    g.setColorAt(1, colour);
    g.setColorAt(stop, Qt::transparent);
    p.setBrush(g);
    p.drawPath(outer.subtracted(inner));
    p.restore();
}

// Gives the label's box in widget coordinates by the same formula as drawScale, and an empty
// rectangle for a label that drawScale does not draw.
QRect Meter::scaleLabelRect(int i) const
{
    if (i < 0 || i >= m_labelCount || (i == 0 && m_type != 2))
        return QRect();
    const int w = width();
    const int r = static_cast<int>(w * 0.5) - 10;
    const QPointF at = polar(r - 8, m_labelStart - i * m_labelStep);
    // drawScale writes in a painter moved to the centre, then to the label's place.
    return QRectF(w / 2 + at.x() - 25, w / 2 + at.y() - 10, 50, 20).toRect();
}

void Meter::drawScale(QPainter &p, int r)
{
    p.setPen(Qt::white);
    p.setFont(dialFont(QStringLiteral("Arial"), m_scaleFontSize));
    for (int i = 0; i < m_labelCount; ++i) {
        if (i == 0 && m_type != 2)
            continue;
        p.save();
        const qreal theta = m_labelStart - i * m_labelStep;
        const QPointF at = polar(r - 8, theta);
        // Only moved, not rotated, so the numerals stay upright; the 10 centres the 20 high box on
        // its point.
        p.translate(at.x(), at.y() - 10);
        // In type 2, label 3 reads 2 * 25 * 3 = 150 and stands at 140 degrees.
        p.drawText(-25, 0, 50, 20, Qt::AlignCenter, QString::number(m_valueMultiplier * m_labelStep * i));
        p.restore();
    }
    // The helpers that follow, such as drawSolidDisc and drawRing, fill without setting a pen and
    // would otherwise get a white outline.
    p.setPen(Qt::NoPen);
}

void Meter::drawAngleTicks(QPainter &p, int r)
{
    const int h = m_tickHalfWidth;
    const int L = m_tickLength;
    const QPolygon minor({QPoint(-h, -h), QPoint(h, -h), QPoint(h, L), QPoint(-h, L)});
    const QPolygon major({QPoint(-h, -h), QPoint(h, -h), QPoint(h, 2 * L), QPoint(-h, 2 * L)});
    for (int k = 0; k <= 90; ++k) {
        p.save();
        // Ticks run clockwise from the bottom in steps of 4 degrees, with a long one every 20. At
        // k = 45 the tick sits at the top with no rotation, and its long end points to the centre.
        p.translate(polar(r, 270 - 4 * k));
        p.rotate(4 * k - 180);
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawConvexPolygon(k % 5 == 0 ? major : minor);
        p.restore();
    }
}

void Meter::drawNeedle(QPainter &p, int length)
{
    p.save();
    // One unit of the value is one degree, and a rising value turns the needle clockwise.
    p.rotate(qreal(m_value) - m_needleOffset);
    p.setBrush(QBrush(Qt::red, Qt::SolidPattern));
    p.drawPath(needlePath(length));
    p.restore();
}

void Meter::drawTitle(QPainter &p, int r)
{
    p.save();
    p.setPen(Qt::white);
    p.setFont(dialFont(QStringLiteral("微软雅黑"), 12));
    p.drawText(-60, r - 30, 120, 40, Qt::AlignCenter, m_title);
    p.restore();
}

void Meter::drawValueText(QPainter &p, int r)
{
    p.save();
    p.setPen(Qt::white);
    p.setFont(dialFont(QStringLiteral("微软雅黑"), m_valueFontSize));
    p.drawText(-75, -r - 35, 150, 100, Qt::AlignCenter, valueText());
    p.restore();
}

// Starts at the high end of the scale, -35 degrees, and goes counterclockwise, each band beginning
// where the last ended. Thresholds 100, 200 and 400 put red from -35 to 15, orange to 115, green
// to 165 and yellow to 215. Any degree lost to truncation is missing at the zero end.
void Meter::drawThresholdBands(QPainter &p, int r)
{
    const std::array<int, 4> s = bandSpans(m_threshold1, m_threshold2, m_threshold3);
    const int s1 = s[0], s2 = s[1], s3 = s[2], s4 = s[3];
    drawRing(p, r, -35, s1, QColor(235, 70, 70));
    drawRing(p, r, s1 - 35, s2, QColor(255, 170, 0));
    drawRing(p, r, s1 + s2 - 35, s3, QColor(0, 255, 0));
    drawRing(p, r, s1 + s2 + s3 - 35, s4, QColor(255, 255, 0));
}

// Covers the same 250 degree arc as the bands. The colour shows only in the outer fifth of the
// radius, where the gradient leaves transparency.
void Meter::drawScaleBand(QPainter &p, int r, const QColor &colour)
{
    p.save();
    QPainterPath outer;
    outer.moveTo(0, 0);
    outer.arcTo(QRectF(-r, -r, 2 * r, 2 * r), -35, 250);
    QPainterPath inner;
    inner.addEllipse(QRectF(70 - r, 70 - r, 2 * r - 140, 2 * r - 140));
    QPainterPath band = outer.subtracted(inner);
    band.closeSubpath();
    QRadialGradient g(0, 0, r);
    g.setColorAt(1, colour);
    g.setColorAt(0.8, Qt::transparent);
    p.setBrush(g);
    p.drawPath(band);
    p.restore();
}

void Meter::drawVoltageTicks(QPainter &p, int r)
{
    const QPolygon minor({QPoint(-1, -1), QPoint(1, -1), QPoint(1, 4), QPoint(-1, 4)});
    const QPolygon major({QPoint(-1, -1), QPoint(1, -1), QPoint(1, 8), QPoint(-1, 8)});
    // The cast drops the half, so c advances by 2 and ticks stand 5 degrees apart. A long tick
    // needs c divisible by 5, which among even numbers means every tenth, or 25 degrees, in line
    // with the labels.
    for (int c = 0; c <= 100; c = static_cast<int>(c + 2.5)) {
        p.save();
        p.translate(polar(r, 215 - 2.5 * c));
        p.rotate(2.5 * c - 125);
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawConvexPolygon(c % 5 == 0 ? major : minor);
        p.restore();
    }
}
