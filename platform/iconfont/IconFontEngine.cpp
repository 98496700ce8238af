/*
 * Draws an icon as one character of text at the size asked for, so it is rendered anew rather than
 * scaled. paint() does all the drawing; pixmap() only gives it a transparent canvas.
 */
#include "platform/iconfont/IconFontEngine.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

IconFontEngine::IconFontEngine(const QString &family, uint codePoint, const QColor &normal, const QColor &active,
                               const QColor &disabled, double scale)
    : m_family(family), m_codePoint(codePoint), m_normal(normal), m_active(active), m_disabled(disabled),
      m_scale(scale)
{
}

void IconFontEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State)
{
    QColor color = m_normal;
    if (mode == QIcon::Active || mode == QIcon::Selected)
        color = m_active;
    else if (mode == QIcon::Disabled)
        color = m_disabled;

    QFont font(m_family);
    font.setStyleName(QStringLiteral("Solid"));
    // Only the height counts: a box 20 high at scale 0.9 gives 18 pixels. The lower bound of 1 is
    // there because QFont rejects a pixel size of 0.
    font.setPixelSize(qMax(1, qRound(rect.height() * m_scale)));
    // The painter is the caller's, so its pen, font and hints are put back afterwards.
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(color);
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignCenter, QString::fromUcs4(&m_codePoint, 1));
    painter->restore();
}

QPixmap IconFontEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap pm(size);
    // A new pixmap holds undefined pixels, which would show around the glyph.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pm;
}

QIconEngine *IconFontEngine::clone() const
{
    return new IconFontEngine(*this);
}

QSize IconFontEngine::actualSize(const QSize &size, QIcon::Mode, QIcon::State)
{
    return size;
}
