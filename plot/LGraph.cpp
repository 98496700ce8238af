/*
 * Builds one curve in a coordinate and keeps its pen, point markers, legend entry and selection
 * look in step, and computes statistics between two cursor keys. The constructor resolves the
 * coordinate and axes from three keys, then hands the drawn graph the same data container that
 * callers fill. If resolving fails, the graph pointer stays null, and the setters return without
 * effect. Setters change the graph and queue a redraw, while changes that also affect the
 * statistics table mark the data as changed first.
 */
#include "plot/LGraph.h"

#include "plot/CheckableLegend.h"
#include "plot/LAxisType.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LEnvelopeGraph.h"
#include "plot/LOscilloscopePrivate.h"

#include <cmath>
#include <limits>

namespace {

QPen solidPen(const QColor &color, int width)
{
    return QPen(QBrush(color, Qt::SolidPattern), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

LGraph::LGraph(LOscilloscopePrivate *window, int axisTypeKey, int coordinateKey, int graphKey)
    : QObject(nullptr), m_window(window), m_axisTypeKey(axisTypeKey), m_coordinateKey(coordinateKey),
      m_graphKey(graphKey), m_data(new QCPGraphDataContainer)
{
    const LGraphScheme scheme = getGraphScheme();
    LCoordinate *coordinate = getCoordinate();
    if (!coordinate)
        return;
    m_keyAxis = coordinate->keyAxis();
    if (scheme.valueAxisIndex >= 0 && scheme.valueAxisIndex < coordinate->valueAxes().size())
        m_valueAxis = coordinate->valueAxes().at(scheme.valueAxisIndex);
    if (!m_keyAxis || !m_valueAxis)
        return;  // the scheme checks keep this from happening

    // What QCustomPlot::addGraph does, with the curve class that draws dense lines fast.
    m_graph = new LEnvelopeGraph(m_keyAxis, m_valueAxis);
    m_graph->setLayer(QStringLiteral("main"));
    m_graph->setAdaptiveSampling(true);
    m_graph->setName(scheme.name);
    // Shares the container instead of copying it, so points written through getDataContainer() are
    // the points drawn.
    m_graph->setData(m_data);

    const QPen pen(scheme.color, scheme.penWidth);
    m_graph->setPen(pen);
    m_graph->setLineStyle(QCPGraph::LineStyle(scheme.lineStyle));
    // Only prepared here, not applied: the curve shows no markers until setPointVisible(true)
    // hands this style to the graph.
    m_pointStyle = QCPScatterStyle(QCPScatterStyle::ssDisc, 4);
    m_pointStyle.setPen(pen);

    QPen decorator = pen;
    decorator.setWidth(3);
    m_graph->selectionDecorator()->setPen(decorator);

    if (coordinate->legend() && m_graph->addToLegend(coordinate->legend())) {
        m_legendItem = coordinate->legend()->itemWithPlottable(m_graph);
        if (m_legendItem)
            connect(m_legendItem.data(), &QCPAbstractLegendItem::selectionChanged,
                    this, &LGraph::slot_LegendSelectedChanged);
        // Runs after the graph has its legend item, so the new entry exists when the boxes are
        // added.
        if (coordinate->checkableLegend())
            coordinate->checkableLegend()->addBoxes();
    }

    m_graph->setSelectable(QCP::stDataRange);
    // Must come last: it needs m_graph and takes the selection colour from the pen set above.
    setWholeGraphSelection(true);
}

// The plot took ownership of the curve when it was constructed on its axes, so nothing is deleted
// here.
LGraph::~LGraph() = default;

QSharedPointer<QCPGraphDataContainer> LGraph::getDataContainer() const
{
    m_window->markDataChanged();  // handed out to be filled
    return m_data;
}

LGraphScheme LGraph::getGraphScheme() const
{
    // An unknown key at any level yields a default-constructed value, so the result is then a
    // default scheme, not an error.
    return m_window->scheme().axisTypes.value(m_axisTypeKey).coordinates.value(m_coordinateKey)
        .graphs.value(m_graphKey);
}

LCoordinate *LGraph::getCoordinate() const
{
    LAxisType *axisType = m_window->axisType(m_axisTypeKey);
    return axisType ? axisType->coordinates().value(m_coordinateKey).data() : nullptr;
}

void LGraph::queuedReplot() const
{
    // Queued, so several setter calls in a row lead to one redraw once control returns to the
    // event loop.
    m_window->canvas()->replot(QCustomPlot::rpQueuedReplot);
}

void LGraph::setColor(const QColor &color)
{
    if (!m_graph)
        return;
    const QPen pen(color, getGraphScheme().penWidth);
    m_graph->setPen(pen);
    m_pointStyle.setPen(pen);
    QPen decorator = pen;
    decorator.setWidth(3);
    m_graph->selectionDecorator()->setPen(decorator);
    // Hidden markers stay hidden; the recoloured style waits in m_pointStyle until they are shown.
    if (m_graph->scatterStyle().shape() != QCPScatterStyle::ssNone)
        m_graph->setScatterStyle(m_pointStyle);
    m_window->markDataChanged();  // the statistics table shows the colour
    queuedReplot();
}

void LGraph::setName(const QString &name)
{
    if (!m_graph)
        return;
    m_graph->setName(name);
    m_window->markDataChanged();  // the statistics table shows the name
    queuedReplot();
}

void LGraph::setVisible(bool visible)
{
    if (!m_graph)
        return;
    m_graph->setVisible(visible);
    queuedReplot();
}

void LGraph::setPointVisible(bool visible)
{
    if (!m_graph)
        return;
    m_graph->setScatterStyle(visible ? m_pointStyle : QCPScatterStyle(QCPScatterStyle::ssNone, 6));
    queuedReplot();
}

void LGraph::setWholeGraphSelection(bool whole)
{
    if (!m_graph)
        return;
    QCPSelectionDecorator *decorator = m_graph->selectionDecorator();
    if (whole) {
        decorator->setBrush(QBrush(Qt::transparent, Qt::SolidPattern));
        decorator->setPen(solidPen(m_graph->pen().color(), 5));
        // The unique connection keeps repeated calls with true from running the slot several times
        // per selection.
        connect(m_graph.data(), QOverload<const QCPDataSelection &>::of(&QCPAbstractPlottable::selectionChanged),
                this, &LGraph::slot_GraphSelectedChanged, Qt::UniqueConnection);
    } else {
        decorator->setPen(solidPen(QColor(QStringLiteral("#0000ff")), 5));
        // Without this, selecting a range of points would still select the legend item.
        disconnect(m_graph.data(), QOverload<const QCPDataSelection &>::of(&QCPAbstractPlottable::selectionChanged),
                   this, &LGraph::slot_GraphSelectedChanged);
    }
}

void LGraph::slot_LegendSelectedChanged(bool)
{
}

void LGraph::slot_GraphSelectedChanged(const QCPDataSelection &selection)
{
    if (m_legendItem)
        m_legendItem->setSelected(!selection.isEmpty());
}

// The keys may come in either order and both ends are included. NaN and infinite values are
// skipped; with no usable sample, mean, rms and stdDev are NaN.
S_CursorStatistics LGraph::calcStatistics(double keyA, double keyB) const
{
    S_CursorStatistics result;
    if (m_graph) {
        result.name = m_graph->name();
        result.color = m_graph->pen().color();
    }
    const double lo = qMin(keyA, keyB);
    const double hi = qMax(keyA, keyB);

    int n = 0;
    double sum = 0, sumSquares = 0;
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    double first = 0, last = 0;
    QVector<double> values;
    // Relies on the container being sorted by key: the scan starts at the first point not below lo
    // and stops at the first beyond hi.
    for (auto it = m_data->findBegin(lo, false); it != m_data->constEnd() && it->key <= hi; ++it) {
        double v = it->value;
        if (std::isnan(v) || std::isinf(v) || it->key < lo)
            continue;
        // For example 3.7 truncates to 3 and gives 1, 2.9 gives 0, and -3 leaves remainder -1,
        // which also counts as 1.
        if (m_isIO)
            v = std::fmod(std::trunc(v), 2.0) != 0 ? 1.0 : 0.0;  // bit 0, also for negatives
        if (n == 0)
            first = v;
        last = v;
        ++n;
        sum += v;
        sumSquares += v * v;
        minimum = qMin(minimum, v);
        maximum = qMax(maximum, v);
        values.append(v);
    }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double mean = n ? sum / n : nan;
    double squaredDiffs = 0;
    // A second pass, because the mean must be known first. Values 1 and 3 give mean 2 and squared
    // differences of 2, so stdDev is sqrt(2 / 2) = 1.
    for (double v : qAsConst(values))
        squaredDiffs += (v - mean) * (v - mean);

    result.minimum = minimum;
    result.maximum = maximum;
    result.mean = mean;
    result.rms = n ? std::sqrt(sumSquares / n) : nan;
    result.peakToPeak = maximum - minimum;
    result.stdDev = n ? std::sqrt(squaredDiffs / n) : nan;
    result.absDiff = std::abs(last - first);
    // The scan runs from low to high key, so with keyA = 5 and keyB = 2 the last sample belongs to
    // A and the first to B.
    result.valueA = keyA <= keyB ? first : last;
    result.valueB = keyA <= keyB ? last : first;
    return result;
}
