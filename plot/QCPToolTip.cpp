/*
 * Finds the graph sample under the mouse and draws a dot on it with a text box beside it. Mouse
 * moves pass through handleTriggerEvent to track, which picks the sample, stores its text, colour
 * and anchor, then places the widget with geometryFor. paintEvent calls geometryFor again on that
 * stored state, so the drawing matches the placement. After a replot, slotReplotted tracks again
 * if the sample moved.
 */
#include "plot/QCPToolTip.h"

#include <QPainter>
#include <qcustomplot.h>

#include <cmath>

QCPToolTip::QCPToolTip(QWidget *parent)
    : QWidget(parent), m_plot(qobject_cast<QCustomPlot *>(parent))
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);  // never takes the mouse from the canvas
    // With a parent that is not a QCustomPlot, m_plot is null, nothing is connected and track
    // returns before showing anything.
    if (m_plot) {
        connect(m_plot.data(), SIGNAL(mouseMove(QMouseEvent *)), this, SLOT(handleTriggerEvent(QMouseEvent *)));
        connect(m_plot.data(), SIGNAL(afterReplot()), this, SLOT(slotReplotted()));
    }
    hide();
}

void QCPToolTip::handleTriggerEvent(QMouseEvent *event)
{
    if (!m_enabled || !event)
        return;
    track(event->pos());
}

void QCPToolTip::slotReplotted()
{
    if (!m_enabled || !isVisible() || !m_plot)
        return;
    // The sample is projected again with the current axes; within 0.01 px of the old anchor the
    // tip stays as it is. A deleted graph (null QPointer) or a hidden one leads to a new search.
    if (m_currentGraph && m_currentGraph->realVisibility()) {
        const QPointF p = m_currentGraph->coordsToPixels(m_sample.x(), m_sample.y());
        if (qAbs(p.x() - m_anchor.x()) < 0.01 && qAbs(p.y() - m_anchor.y()) < 0.01)
            return;
    }
    track(m_lastPos);
}

void QCPToolTip::track(const QPointF &pos)
{
    m_lastPos = pos;
    m_currentGraph = nullptr;
    if (!m_plot)
        return;
    const double tolerance = m_plot->selectionTolerance();
    // Runs from the last graph down and stops at the first hit, so where graphs overlap the higher
    // index wins.
    for (int i = m_plot->graphCount() - 1; i >= 0; --i) {
        QCPGraph *graph = m_plot->graph(i);
        if (!graph->realVisibility())
            continue;
        double w = graph->pen().widthF();
        if (graph->scatterStyle().isPenDefined())
            w = graph->scatterStyle().pen().widthF();
        const double g = tolerance > graph->scatterStyle().size() ? tolerance : graph->scatterStyle().size();

        QVariant details;
        const double d = graph->selectTest(pos, false, &details);
        const QCPDataSelection selection = details.value<QCPDataSelection>();
        if (!(d >= 0 && d < w + g) || selection.isEmpty())
            continue;
        const int index = selection.dataRange(0).begin();
        const double key = graph->dataMainKey(index);
        const double value = graph->dataMainValue(index);
        const QPointF p = graph->coordsToPixels(key, value);
        // The distance test can pass on the line between two samples, so the mouse must also be
        // near the sample itself. With g = 8 and w = 1 the square reaches 4 + 1 = 5 px each way.
        const QRectF hit = QRectF(p.x() - g / 2, p.y() - g / 2, g, g).adjusted(-w, -w, w, w);
        if (!hit.contains(pos))
            continue;

        QString shown;
        // Step-left graphs show a level: the value is cut to an integer and odd means H, so 3.7
        // gives H and 2.9 gives L.
        if (graph->lineStyle() == QCPGraph::lsStepLeft)
            shown = std::fmod(std::trunc(value), 2.0) != 0 ? QStringLiteral("H") : QStringLiteral("L");
        else
            shown = QString::number(value, 'g', 6);
        m_text = QStringLiteral("%1\n%2:%3").arg(QString::number(key, 'g', 6), graph->name(), shown);
        m_brush = QBrush(graph->pen().color(), Qt::SolidPattern);
        m_currentGraph = graph;
        m_anchor = p;
        m_sample = QPointF(key, value);
        m_plot->setCursor(Qt::PointingHandCursor);
        show();
        update();
        const Geometry geo = geometryFor(m_plot->viewport());
        move(geo.widgetPos);
        resize(geo.widgetSize);
        return;
    }
    // The cursor is reset only when a visible tip goes away, so moves over empty canvas leave it
    // alone.
    if (isVisible()) {
        m_plot->setCursor(Qt::ArrowCursor);
        hide();
    }
}

// In all four placements widgetPos plus dotCentre gives the anchor, apart from whole-pixel
// rounding, so the dot stays on the sample while the box changes sides. With the default members,
// a 60 x 30 text gives a 72 x 42 frame, W = 78, H = 48 and a 103 x 73 widget.
QCPToolTip::Geometry QCPToolTip::geometryFor(const QRect &viewport) const
{
    Geometry geo;
    const QFontMetrics metrics(m_font);
    const QRect text = metrics.boundingRect(QRect(), m_alignment | Qt::TextDontClip, m_text);
    const QRect textFrame = text.adjusted(-m_margins.left(), -m_margins.top(), m_margins.right(), m_margins.bottom());
    const int penWidth = m_pen.style() == Qt::NoPen ? 0 : int(m_pen.widthF());
    const QRectF frame = QRectF(textFrame).adjusted(-penWidth, -penWidth, penWidth, penWidth);
    const int W = int(frame.width() + m_xRadius);
    const int H = int(frame.height() + m_yRadius);
    const double r = m_markerRadius;
    const QPointF A = m_anchor, O = m_offset;

    // With a text frame 72 wide, offset 25 and viewport.right() at 799, an anchor at x = 701 keeps
    // the box right and 702 flips it left.
    geo.right = int(A.x() + O.x() + textFrame.width()) < viewport.right();
    geo.above = int(A.y() + O.y() + 2 * textFrame.height()) >= viewport.bottom();
    QPointF frameTopLeft;
    if (geo.right && !geo.above) {
        geo.dotCentre = QPointF(r, r);
        geo.widgetPos = QPoint(int(A.x() - r), int(A.y() - r));
        frameTopLeft = QPointF(O.x(), O.y());
        geo.textTopLeft = QPointF(m_margins.left() + O.x(), m_margins.top() + O.y());
    } else if (geo.right && geo.above) {
        geo.dotCentre = QPointF(r, H + O.y() - r);
        geo.widgetPos = QPoint(int(A.x() - r), int(A.y() - (H + O.y() - r)));
        frameTopLeft = QPointF(O.x(), 0);
        geo.textTopLeft = QPointF(m_margins.left() + O.x(), m_margins.top());
    } else if (!geo.above) {
        geo.dotCentre = QPointF(W + O.x() - r, r);
        geo.widgetPos = QPoint(int(A.x() - (W + O.x() - r)), int(A.y() - r));
        frameTopLeft = QPointF(0, O.y());
        geo.textTopLeft = QPointF(m_margins.left(), m_margins.top() + O.y());
    } else {
        geo.dotCentre = QPointF(W + O.x() - r, H + O.y() - r);
        geo.widgetPos = QPoint(int(A.x() - (W + O.x() - r)), int(A.y() - (H + O.y() - r)));
        frameTopLeft = QPointF(0, 0);
        geo.textTopLeft = QPointF(m_margins.left(), m_margins.top());
    }
    geo.widgetSize = QSize(int(W + O.x()), int(H + O.y()));
    geo.frame = QRectF(frameTopLeft, QSizeF(W, H));
    return geo;
}

void QCPToolTip::paintEvent(QPaintEvent *)
{
    const bool brushShown = m_brush.style() != Qt::NoBrush && m_brush.color().alpha() != 0;
    const bool penShown = m_pen.style() != Qt::NoPen && m_pen.color().alpha() != 0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry geo = geometryFor(m_plot ? m_plot->viewport() : rect());
    if (brushShown || penShown) {
        painter.setPen(m_pen);
        painter.setBrush(m_brush);
        painter.drawRoundedRect(geo.frame, m_xRadius, m_yRadius, Qt::SizeMode(m_sizeMode));
        // Only the pen changes, so the dot keeps the graph's colour as its fill inside a white
        // outline.
        painter.setPen(QPen(Qt::white));
        painter.drawEllipse(geo.dotCentre, m_markerRadius, m_markerRadius);
    }
    const QFontMetrics metrics(m_font);
    QRect text = metrics.boundingRect(QRect(), m_alignment | Qt::TextDontClip, m_text);
    text.moveTopLeft(geo.textTopLeft.toPoint());
    painter.setFont(m_font);
    painter.setPen(m_textColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawText(text, m_alignment | Qt::TextDontClip, m_text);
}
