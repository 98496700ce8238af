#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>

class QPainter;

// A round dial: bezel, scale, ticks, a red needle, a title and the value as text. The face (the
// parts that do not move, under and over the needle) is drawn once into two pictures and again
// only when the size, the screen's pixel ratio, the style or the limits change; a new value
// repaints only where the old and the new needle and the text lie, an unchanged one nothing.
// Three fixed designs: 0 mechanical angle and 1 electrical angle (0-360),
// 2 bus voltage (0-500 V, with four coloured limit bands; its value is half the voltage).
// The owner pushes the value and limits. Colours are fixed, independent of the theme, and every
// text on the face reads at 4.5:1 on what is drawn behind it.
// GUI thread.
class Meter : public QWidget
{
    Q_OBJECT
public:
    Meter(int type, QWidget *parent);
    ~Meter() override = default;

    void setValue(int value);
    // The bands assume t1 <= t2 <= t3 <= 500; unsorted limits are drawn as given.
    void setThresholds(float t1, float t2, float t3);

    int value() const { return m_value; }
    int type() const { return m_type; }
    std::array<float, 3> thresholds() const { return {m_threshold1, m_threshold2, m_threshold3}; }
    // What the dial writes under the needle: multiplier x value, then the unit.
    QString valueText() const;
    // Degrees of the red, orange, green and yellow bands, in single precision, truncated.
    static std::array<int, 4> bandSpans(float t1, float t2, float t3);
    // How many times the face was drawn.
    int faceRenders() const { return m_faceRenders; }
    // Where scale numeral i (0 .. scaleLabelCount() - 1) is written, in the dial's coordinates;
    // empty for a numeral the design leaves out.
    QRect scaleLabelRect(int i) const;
    int scaleLabelCount() const { return m_labelCount; }
    // What a change from `from` to `to` repaints: both needles and the value text.
    QRegion changedRegion(int from, int to) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void drawBezel(QPainter &p, int r);
    void drawSolidDisc(QPainter &p, int r, const QColor &colour);
    void drawGradientDisc(QPainter &p, int r, const QGradientStops &stops);
    void drawRing(QPainter &p, int r, qreal start, qreal span, const QColor &colour);
    void drawGlow(QPainter &p, int r, const QColor &colour, int width, qreal stop);
    void drawScale(QPainter &p, int r);
    void drawAngleTicks(QPainter &p, int r);
    void drawNeedle(QPainter &p, int length);
    void drawTitle(QPainter &p, int r);
    void drawValueText(QPainter &p, int r);
    void drawThresholdBands(QPainter &p, int r);
    void drawScaleBand(QPainter &p, int r, const QColor &colour);
    void drawVoltageTicks(QPainter &p, int r);

    // The picture under the needle (front false) or over it, without the value text.
    QPixmap layer(bool front);
    void drawFace();
    void dropFace();
    QRect needleRect(int value) const;
    QRect valueTextRect() const;
    const QPainterPath &needlePath(int length);
    void paintMechanicalBack(QPainter &p, int R);
    void paintMechanicalFront(QPainter &p, int R);
    void paintElectricalBack(QPainter &p, int R);
    void paintElectricalFront(QPainter &p, int R);
    void useVoltageScale();
    void paintVoltageBack(QPainter &p, int R);
    void paintVoltageFront(QPainter &p, int R);

    int m_scaleFontSize = 10;
    int m_valueFontSize = 24;
    int m_ringWidth = 2;
    int m_tickLength = 4;
    int m_tickHalfWidth = 1;
    int m_labelCount = 19;
    int m_labelStep = 20;
    int m_labelStart = 270;
    int m_valueMultiplier = 1;
    int m_needleOffset = 180;
    int m_value = 0;
    QString m_title;
    QString m_unit;
    int m_type;
    float m_threshold1 = 150;
    float m_threshold2 = 250;
    float m_threshold3 = 350;
    QPixmap m_back;
    QPixmap m_front;
    qreal m_faceRatio = 0;
    QSize m_faceSize;
    int m_faceRenders = 0;
    QPainterPath m_needle;
    int m_needleLength = -1;
};
