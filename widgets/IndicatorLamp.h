#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class QTimer;

// Shared state, slots and behaviour of the round and the square indicator lamp;
// the two differ only in how they paint.
class IndicatorLamp : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor alarmColor READ alarmColor WRITE setAlarmColor)
    Q_PROPERTY(QColor normalColor READ normalColor WRITE setNormalColor)
    Q_PROPERTY(QColor borderOutColorStart READ borderOutColorStart WRITE setBorderOutColorStart)
    Q_PROPERTY(QColor borderOutColorEnd READ borderOutColorEnd WRITE setBorderOutColorEnd)
    Q_PROPERTY(QColor borderInColorStart READ borderInColorStart WRITE setBorderInColorStart)
    Q_PROPERTY(QColor borderInColorEnd READ borderInColorEnd WRITE setBorderInColorEnd)
    Q_PROPERTY(QColor bgColor READ bgColor WRITE setBgColor)
    Q_PROPERTY(bool canMove READ canMove WRITE setCanMove)
    Q_PROPERTY(bool showRect READ showRect WRITE setShowRect)
    Q_PROPERTY(bool showOverlay READ showOverlay WRITE setShowOverlay)
    Q_PROPERTY(QColor overlayColor READ overlayColor WRITE setOverlayColor)

public:
    QString text() const { return m_text; }
    QColor textColor() const { return m_textColor; }
    QColor alarmColor() const { return m_alarmColor; }
    QColor normalColor() const { return m_normalColor; }
    QColor borderOutColorStart() const { return m_borderOutColorStart; }
    QColor borderOutColorEnd() const { return m_borderOutColorEnd; }
    QColor borderInColorStart() const { return m_borderInColorStart; }
    QColor borderInColorEnd() const { return m_borderInColorEnd; }
    QColor bgColor() const { return m_bgColor; }
    bool canMove() const { return m_canMove; }
    bool showRect() const { return m_showRect; }
    bool showOverlay() const { return m_showOverlay; }
    QColor overlayColor() const { return m_overlayColor; }

    // On: the lamp paints its parent's background brush under its face itself, so a face
    // change repaints the lamp alone and not the parent beneath (a tree view redraws whole rows
    // for each lamp it shows). For a parent that paints one plain brush only.
    void setOwnBackground(bool on);
    bool ownBackground() const { return m_ownBackground; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setText(const QString &text);
    void setTextColor(const QColor &color);
    void setAlarmColor(const QColor &color);
    void setNormalColor(const QColor &color);
    void setBorderOutColorStart(const QColor &color);
    void setBorderOutColorEnd(const QColor &color);
    void setBorderInColorStart(const QColor &color);
    void setBorderInColorEnd(const QColor &color);
    void setBgColor(const QColor &color);
    void setCanMove(bool canMove);
    void setShowRect(bool showRect);
    void setShowOverlay(bool showOverlay);
    void setOverlayColor(const QColor &color);

    void setGreen();
    void setRed();
    void setYellow();
    void setBlack();
    void setGray();
    void setBlue();
    void setLightBlue();
    void setLightRed();
    void setLightGreen();

    void startAlarm();
    void stopAlarm();
    void alarm();

protected:
    explicit IndicatorLamp(QWidget *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

    // Draws the lamp's look through `draw` into a picture shared by every lamp of the same class,
    // size and look (colours, text, font, modes, `variant`), then copies that picture: a lamp
    // that switches between a few looks paints each look once. Painter hints are set for `draw`.
    void paintCached(QPainter &painter, int variant, const std::function<void(QPainter &)> &draw);
    // Rectangle mode, shared by both lamps: the face as one rounded rectangle.
    void paintRect(QPainter &painter, int radius);
    // The text centred in the box, in the text colour; empty text draws nothing.
    void paintText(QPainter &painter, const QRect &box, int pixelSize) const;
    static QLinearGradient verticalGradient(qreal top, qreal bottom, const QColor &start, const QColor &end);
    // The gloss fades from alpha 100 at the top to alpha 30 at the bottom.
    QLinearGradient glossGradient(qreal top, qreal bottom) const;

private:
    void setPreset(const QColor &text, const QColor &face);
    void keepOpaque();

    QString m_text;
    QColor m_textColor;
    QColor m_alarmColor;
    QColor m_normalColor;
    QColor m_borderOutColorStart;
    QColor m_borderOutColorEnd;
    QColor m_borderInColorStart;
    QColor m_borderInColorEnd;
    QColor m_bgColor;
    bool m_canMove = false;
    bool m_showRect = false;
    bool m_showOverlay = true;
    bool m_ownBackground = false;
    QColor m_overlayColor;

    QString m_fontKey; // the widget font's key, for the picture cache
    bool m_alarmPhase = false;
    QTimer *m_alarmTimer = nullptr;

    bool m_dragging = false;
    QPoint m_pressPos;
};
