/*
 * Holds what is needed to draw one glyph and computes the rest on each call, so one engine serves
 * different sizes and modes. The members are plain values, which makes clone() a simple copy.
 */
#pragma once

#include <QColor>
#include <QIconEngine>

// Paints one glyph centred in the requested box, coloured per icon mode.
class IconFontEngine : public QIconEngine
{
public:
    IconFontEngine(const QString &family, uint codePoint, const QColor &normal, const QColor &active,
                   const QColor &disabled, double scale);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;

private:
    QString m_family;
    uint m_codePoint;
    QColor m_normal;
    QColor m_active;
    QColor m_disabled;
    // Font pixel size as a share of the box height.
    double m_scale;
};
