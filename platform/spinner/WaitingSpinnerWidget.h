#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A busy indicator: a ring of rounded lines, one of them bright, the lines behind it fading
// into a trail, turning at a set speed. It can centre itself on its parent and disable the
// parent while it spins. It animates only while it is spinning and shown: hidden (or inside a
// hidden window) its timer is stopped. GUI thread.
class WaitingSpinnerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WaitingSpinnerWidget(QWidget *parent = nullptr, bool centerOnParent = true,
                                  bool disableParentWhenSpinning = true);

    void setColor(QColor color);
    void setRoundness(qreal roundness);          // 0..100, of the line's ends
    void setMinimumTrailOpacity(qreal opacity);  // 0..100, percent of the colour's alpha
    void setTrailFadePercentage(qreal trail);    // 0..100, share of the lines in the trail
    void setRevolutionsPerSecond(qreal rps);
    void setNumberOfLines(int lines);
    void setLineLength(int length);
    void setLineWidth(int width);
    void setInnerRadius(int radius);

    QColor color() const { return m_color; }
    qreal roundness() const { return m_roundness; }
    qreal minimumTrailOpacity() const { return m_minimumTrailOpacity; }
    qreal trailFadePercentage() const { return m_trailFadePercentage; }
    qreal revolutionsPerSecond() const { return m_revolutionsPerSecond; }
    int numberOfLines() const { return m_numberOfLines; }
    int lineLength() const { return m_lineLength; }
    int lineWidth() const { return m_lineWidth; }
    int innerRadius() const { return m_innerRadius; }

    bool isSpinning() const { return m_spinning; }
    // Whether the animation timer runs (spinning and shown).
    bool isAnimating() const;
    // Index of the bright line.
    int currentLine() const { return m_currentLine; }
    // Colour of line i for the current position of the bright line.
    QColor lineColor(int line) const;

public slots:
    void start();
    void stop();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void rotate();

private:
    void updateSize();
    void updateTimer();
    void updatePosition();

    QColor m_color = Qt::black;
    qreal m_roundness = 100.0;
    qreal m_minimumTrailOpacity = 15.0;
    qreal m_trailFadePercentage = 80.0;
    qreal m_revolutionsPerSecond = 1.0;
    int m_numberOfLines = 12;
    int m_lineLength = 10;
    int m_lineWidth = 2;
    int m_innerRadius = 10;
    int m_currentLine = 0;
    bool m_centerOnParent;
    bool m_disableParentWhenSpinning;
    bool m_spinning = false;
    QTimer *m_timer;
};
