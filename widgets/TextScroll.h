#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTimer;

// One-line text banner that cycles through colours and either stands still,
// centred, or scrolls from right to left. It keeps itself centred near the top
// of its parent. Its tick runs only while it scrolls or has colours to cycle.
class TextScroll : public QWidget
{
    Q_OBJECT

public:
    explicit TextScroll(QWidget *parent);

    void setText(const QString &text, const QList<QColor> &colors, float speed);
    void setText(const QString &text, const QColor &color, float speed);
    // Distance of the banner from its parent's top (15 px unless set), so that banners of
    // several owners can stand one under the other.
    void setTopOffset(int pixels) { m_top = pixels; }
    int topOffset() const { return m_top; }
    QString text() const { return m_text; }

    // Read-only view of the scroll state, for windows that mirror the banner.
    QColor currentColor() const;
    int offset() const { return m_offset; }
    int step() const { return m_step; }
    QFont textFont() const { return m_font; }

public slots:
    void timeOut();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyPixelSize(int height);
    int textWidth() const;
    int blankStep() const;

    QTimer *m_timer = nullptr;
    QList<QColor> m_colors;
    int m_colorIndex = 0;
    int m_colorTime = 0;
    QString m_text;
    QString m_displayText;
    QFont m_font;
    int m_tickTime = 0;
    int m_step = 0;
    int m_offset = 0;
    int m_totalWidth = 0;
    float m_speed = 0;
    int m_top = 15;
    QPointer<QWidget> m_parent;
};
