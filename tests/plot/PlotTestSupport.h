#pragma once

#include "plot/LCoordinate.h"
#include "plot/LOscScheme.h"
#include "plot/LOscilloscope.h"
#include "plot/LOscilloscopePrivate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest>
#include <qcustomplot.h>

// Small builders and event helpers shared by the plot tests.
namespace PlotTest {

inline LAxisScheme valueAxis(const QString &label, const QColor &color, int type = 1,
                             QCPRange range = QCPRange(0, 0))
{
    LAxisScheme axis;
    axis.label = label;
    axis.unit = QStringLiteral("rpm");
    axis.color = color;
    axis.type = type;
    axis.range = range;
    return axis;
}

inline LGraphScheme graph(const QString &name, const QColor &color, int axisIndex = 0, int lineStyle = 1,
                          bool io = false)
{
    LGraphScheme g;
    g.name = name;
    g.color = color;
    g.valueAxisIndex = axisIndex;
    g.lineStyle = lineStyle;
    g.isIO = io;
    return g;
}

// Empty when the legend of every coordinate of `osc` stands off its plot area (the axis rect's
// inner rect, where the curves are drawn), else which one covers which part. `checked` gets
// how many shown legends with items were looked at, so a caller can tell none from all clear.
inline QString legendsOverPlots(LOscilloscope *osc, int *checked = nullptr)
{
    if (checked)
        *checked = 0;
    auto *priv = qobject_cast<LOscilloscopePrivate *>(osc->getWidget());
    QStringList over;
    for (LCoordinate *c : priv ? priv->allCoordinates() : QList<LCoordinate *>()) {
        if (!c->legend() || !c->legend()->visible() || c->legend()->elementCount() == 0)
            continue;
        if (checked)
            ++*checked;
        const QRect legend = c->legend()->outerRect();
        const QRect plot = c->axisRect()->rect();
        if (legend.isEmpty() || legend.intersects(plot))
            over << QStringLiteral("coordinate %1/%2: legend %3,%4 %5x%6, plot area %7,%8 %9x%10")
                        .arg(c->axisTypeKey()).arg(c->coordinateKey())
                        .arg(legend.x()).arg(legend.y()).arg(legend.width()).arg(legend.height())
                        .arg(plot.x()).arg(plot.y()).arg(plot.width()).arg(plot.height());
    }
    return over.join(QStringLiteral("; "));
}

// One axis type, one coordinate with `axes` value axes and one graph per value axis.
inline LOscScheme simpleScheme(int axes = 1, bool io = false)
{
    LOscScheme scheme;
    LCoordinateScheme c;
    c.ioCoordinate = io;
    for (int i = 0; i < axes; ++i) {
        c.valueAxes << valueAxis(QStringLiteral("V%1").arg(i), Qt::darkBlue, i == 0 ? 1 : 2);
        c.graphs.insert(i, graph(QStringLiteral("G%1").arg(i), Qt::red, i, io ? 2 : 1, io));
    }
    LAxisTypeScheme at;
    at.coordinates.insert(0, c);
    scheme.axisTypes.insert(0, at);
    return scheme;
}

inline void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline void drag(QWidget *w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, from, button, button);
    const QPoint mid = (from + to) / 2;
    mouse(w, QEvent::MouseMove, mid, Qt::NoButton, button);
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, button);
    mouse(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

inline void click(QWidget *w, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, pos, button, button);
    mouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

inline void wheel(QWidget *w, QPoint pos, int delta)
{
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// A host widget with one oscilloscope widget in it; deleting the host takes both.
struct PlotHost
{
    QWidget *host = new QWidget;
    LOscilloscope *osc = new LOscilloscope(host);
    LOscilloscopePrivate *priv = qobject_cast<LOscilloscopePrivate *>(osc->getWidget());

    ~PlotHost() { delete host; }

    bool show(QSize size = QSize(900, 600))
    {
        priv->resize(size);
        priv->show();
        if (!QTest::qWaitForWindowExposed(priv))
            return false;
        osc->getCustomPlot()->replot();
        return true;
    }
};

} // namespace PlotTest
