/*
 * Turns an icon path into a QIcon by asking the installed provider first, then looking for a file
 * or resource, and finally drawing a 24 by 24 picture chosen by the file's base name. Nothing is
 * cached: each call walks these steps again, so a provider installed later affects only icons
 * requested after it.
 */
#include "plot/LPlotIcons.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

LPlotIcons::Provider &provider()
{
    static LPlotIcons::Provider p;
    return p;
}

// `dir` should have a length near 1, since it scales the head: the base lies 5 behind the tip and
// reaches 4 to either side. Tip (22, 12) with direction (1, 0) gives the corners (17, 16) and (17,
// 8).
void arrowHead(QPainter &p, QPointF tip, QPointF dir)
{
    const QPointF n(-dir.y(), dir.x());
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(tip - dir * 5 + n * 4);
    path.lineTo(tip - dir * 5 - n * 4);
    path.closeSubpath();
    p.fillPath(path, p.pen().color());
}

} // namespace

void LPlotIcons::setProvider(Provider p)
{
    provider() = std::move(p);
}

QIcon LPlotIcons::icon(const QString &path)
{
    if (provider()) {
        const QIcon themed = provider()(path);
        // A null icon means the provider has nothing for this path, so the search goes on.
        if (!themed.isNull())
            return themed;
    }
    if (QFile::exists(path))
        return QIcon(path);
    return fallback(path);
}

QIcon LPlotIcons::fallback(const QString &path)
{
    const QString name = QFileInfo(path).baseName();
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 130, 200), 2));
    if (name == QLatin1String("hor_unclicked")) {
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        arrowHead(p, QPointF(22, 12), QPointF(1, 0));
        arrowHead(p, QPointF(2, 12), QPointF(-1, 0));
    } else if (name == QLatin1String("ver_unclicked")) {
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
        arrowHead(p, QPointF(12, 22), QPointF(0, 1));
        arrowHead(p, QPointF(12, 2), QPointF(0, -1));
    } else if (name == QLatin1String("oscTrigger")) {
        p.setPen(QPen(QColor(60, 179, 113), 2, Qt::DashLine));
        p.drawLine(QPointF(8, 2), QPointF(8, 22));
        p.setPen(QPen(QColor(179, 49, 191), 2, Qt::DashLine));
        p.drawLine(QPointF(16, 2), QPointF(16, 22));
    } else if (name == QLatin1String("hideSlamp")) {
        p.drawPolyline(QPolygonF({QPointF(2, 18), QPointF(8, 8), QPointF(14, 15), QPointF(22, 5)}));
        p.setBrush(p.pen().color());
        for (const QPointF &pt : {QPointF(8, 8), QPointF(14, 15)})
            p.drawEllipse(pt, 2.5, 2.5);
    } else if (name == QLatin1String("dul_adapt")) {
        p.drawRect(QRectF(6, 6, 12, 12));
        arrowHead(p, QPointF(2, 2), QPointF(-0.7, -0.7));
        arrowHead(p, QPointF(22, 22), QPointF(0.7, 0.7));
        arrowHead(p, QPointF(22, 2), QPointF(0.7, -0.7));
        arrowHead(p, QPointF(2, 22), QPointF(-0.7, 0.7));
    } else {  // adapt and anything unknown: a small crosshair
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawEllipse(QPointF(12, 12), 5, 5);
    }
    // Painting must end before the pixmap is handed over, as the painter would otherwise stay
    // active on it until the return.
    p.end();
    return QIcon(pixmap);
}
