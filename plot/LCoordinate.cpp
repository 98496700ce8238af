#include "plot/LCoordinate.h"

#include "plot/CheckableLegend.h"
#include "plot/LAxisType.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LIoTicker.h"
#include "plot/LOscilloscopePrivate.h"
#include "plot/MouseFloatWindow.h"

#include <cmath>

namespace {

QPen axisPen(const QColor &color, int width)
{
    return QPen(QBrush(color, Qt::SolidPattern), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void applyAxisScheme(QCPAxis *axis, const LAxisScheme &scheme)
{
    axis->setLabel(QStringLiteral("%1[%2]").arg(scheme.label, scheme.unit));
    axis->setScaleType(QCPAxis::ScaleType(scheme.scaleType));
    axis->setTickLabelSide(QCPAxis::LabelSide(scheme.tickLabelSide));
    axis->setRange(scheme.range);  // QCustomPlot keeps its range when this one is invalid
    axis->setRangeReversed(scheme.rangeReversed);
    axis->setVisible(scheme.visible);
}

} // namespace

LCoordinate::LCoordinate(LOscilloscopePrivate *window, int axisTypeKey, int coordinateKey)
    : QObject(nullptr), m_window(window), m_axisTypeKey(axisTypeKey), m_coordinateKey(coordinateKey)
{
    LAxisType *axisType = getAxisType();
    if (axisType)
        axisType->coordinates().insert(coordinateKey, this);

    const LCoordinateScheme scheme = getCoordinateScheme();
    LCustomPlot *canvas = window->canvas();

    m_axisRect = new QCPAxisRect(canvas, true);
    m_axisRect->setLayer(QStringLiteral("axes"));
    m_axisRect->removeAxis(m_axisRect->axis(QCPAxis::atRight));

    // The legend has a row of its own above the plot area, at its right: it covers no curve.
    // Its items stand side by side, in as many columns as the width holds (fitToRect).
    // (The cell joins the plot first: what it takes in then belongs to the plot too.)
    m_cell = new QCPLayoutGrid;
    m_cell->setRowSpacing(0);
    if (axisType) {
        axisType->layout()->addElement(coordinateKey, 0, m_cell);
        axisType->layout()->setRowStretchFactor(coordinateKey, scheme.stretch);
    }
    m_legendRow = new QCPLayoutInset;
    m_legendRow->setMargins(QMargins(0, 0, 1, 0)); // QCustomPlot aligns a legend one pixel past the right
    m_cell->addElement(0, 0, m_legendRow);
    m_cell->addElement(1, 0, m_axisRect);
    m_cell->setRowStretchFactor(0, 0.001); // the row takes the legend's height, the plot the rest
    m_legend = new QCPLegend;
    m_legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    m_legend->setMargins(QMargins(7, 3, 7, 3)); // QCustomPlot's sides, a lower row
    m_legendRow->addElement(m_legend, Qt::AlignRight | Qt::AlignTop);
    m_legendRow->setMaximumSize(QWIDGETSIZE_MAX, 0); // until the first layout pass sizes it
    m_legend->setLayer(QStringLiteral("legend"));
    m_legend->setVisible(window->scheme().legendVisible);
    m_legend->setSelectableParts(QCPLegend::spItems);
    m_checkableLegend = new CheckableLegend(m_legend, &m_graphs, canvas, canvas);

    m_keyAxis = m_axisRect->axis(QCPAxis::atBottom);
    m_keyAxis->setLayer(QStringLiteral("grid"));
    m_keyAxis->setBasePen(QPen(scheme.keyAxis.color, 1));
    applyAxisScheme(m_keyAxis, scheme.keyAxis);
    if (axisType)
        connect(m_keyAxis.data(), QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged),
                axisType, &LAxisType::slot_AxisRangeChangedKey);

    if (axisType) {
        // Both sides: a right-side value axis in one coordinate must not shift its time scale
        // against the other coordinates of the column.
        m_axisRect->setMarginGroup(QCP::msLeft | QCP::msRight, axisType->marginGroup());
    }

    for (int i = 0; i < scheme.valueAxes.size(); ++i) {
        const LAxisScheme &axisScheme = scheme.valueAxes.at(i);
        QCPAxis *axis = i == 0 ? m_axisRect->axis(QCPAxis::atLeft)
                               : m_axisRect->addAxis(QCPAxis::AxisType(axisScheme.type));
        if (!axis)  // an unknown side; QCustomPlot refuses it
            continue;
        QSharedPointer<LIoTicker> ioTicker;
        if (scheme.ioCoordinate) {
            ioTicker.reset(new LIoTicker);
            for (int n = 0; n < 50; ++n) {
                ioTicker->addTick(2 * n, QStringLiteral("CH-%1_L").arg(n));
                ioTicker->addTick(2 * n + 1, QStringLiteral("CH-%1_H").arg(n));
            }
            axis->setTicker(ioTicker);
        }
        m_ioTickers.append(ioTicker);
        axis->ticker()->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount);
        axis->ticker()->setTickCount(6);
        axis->setSelectableParts(QCPAxis::spAxis | QCPAxis::spTickLabels | QCPAxis::spAxisLabel);
        axis->setLayer(QStringLiteral("grid"));
        axis->setBasePen(axisPen(axisScheme.color, axisScheme.penWidth));
        axis->setSelectedBasePen(axisPen(axisScheme.color, 4));
        applyAxisScheme(axis, axisScheme);
        m_valueAxes.append(axis);
        connect(axis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged),
                this, &LCoordinate::slot_AxisRangeChangedValue);
    }

    QList<QCPAxis *> all = m_valueAxes;
    all.prepend(m_keyAxis);
    m_axisRect->setRangeDragAxes(all);
    m_axisRect->setRangeZoomAxes(all);

    if (window->scheme().useFloatWindow) {
        m_floatWindow = new MouseFloatWindow(this, scheme.keyAxis.unit, canvas);
        m_floatWindow->setFloatEnabled(true);
        m_floatWindow->hide();
    }

    for (int i = 0; i < m_valueAxes.size(); ++i)
        m_adaptRanges.append(S_AdaptRange());
}

LCoordinate::~LCoordinate()
{
    for (const QPointer<LGraph> &graph : qAsConst(m_graphs))
        delete graph.data();
    m_graphs.clear();
    if (m_checkableLegend) {
        m_checkableLegend->clearBoxes();
        delete m_checkableLegend.data();
    }
    delete m_floatWindow.data();
    m_adaptRanges.clear();
    // Without a column the cell was never placed in the plot, whose layout would delete it.
    if (m_cell && !m_cell->layout())
        delete m_cell.data();
}

CheckableLegend *LCoordinate::checkableLegend() const
{
    return m_checkableLegend.data();
}

MouseFloatWindow *LCoordinate::floatWindow() const
{
    return m_floatWindow.data();
}

LCoordinateScheme LCoordinate::getCoordinateScheme() const
{
    return m_window->scheme().axisTypes.value(m_axisTypeKey).coordinates.value(m_coordinateKey);
}

LAxisType *LCoordinate::getAxisType() const
{
    return m_window->axisType(m_axisTypeKey);
}

bool LCoordinate::fitToRect()
{
    if (!m_axisRect || m_axisRect->rect().isEmpty())
        return false;
    bool changed = false;

    // Channel labels: as many as fit along the axis without overlapping.
    for (int i = 0; i < m_valueAxes.size() && i < m_ioTickers.size(); ++i) {
        LIoTicker *ticker = m_ioTickers.at(i).data();
        if (!ticker)
            continue;
        QCPAxis *axis = m_valueAxes.at(i);
        const QFontMetrics metrics(axis->tickLabelFont());
        const bool vertical = axis->orientation() == Qt::Vertical;
        const int extent = vertical ? metrics.height() + 2 : metrics.horizontalAdvance(QStringLiteral("CH-00_H")) + 8;
        const int length = vertical ? m_axisRect->height() : m_axisRect->width();
        const int step = LIoTicker::stepFor(length, axis->range().size(), extent);
        if (step != ticker->labelStep()) {
            ticker->setLabelStep(step);
            changed = true;
        }
    }

    // Tick labels of the other axes: as many as their axis holds apart, up to the scheme's count.
    QList<QCPAxis *> ticked = m_valueAxes;
    ticked.prepend(m_keyAxis);
    for (int i = 0; i < ticked.size(); ++i) {
        QCPAxis *axis = ticked.at(i);
        const bool io = i > 0 && i - 1 < m_ioTickers.size() && m_ioTickers.at(i - 1);
        if (!axis || io || !axis->ticker())
            continue;
        if (!m_tickCaps.contains(axis))
            m_tickCaps.insert(axis, axis->ticker()->tickCount());
        const QFontMetrics metrics(axis->tickLabelFont());
        const bool vertical = axis->orientation() == Qt::Vertical;
        // A label and a gap as tall as a line, or as wide as the widest label shown (a long
        // number before any is).
        int widest = metrics.horizontalAdvance(QStringLiteral("-0.0000"));
        for (const QString &label : axis->tickVectorLabels())
            widest = qMax(widest, metrics.horizontalAdvance(label));
        const int extent = vertical ? 2 * metrics.height() : widest + metrics.height();
        const int length = vertical ? m_axisRect->height() : m_axisRect->width();
        // Readable steps may give one label more than the count asks for.
        const int fits = length / qMax(1, extent);
        const int count = qBound(2, fits - 1, qMax(2, m_tickCaps.value(axis)));
        if (count != axis->ticker()->tickCount()) {
            axis->ticker()->setTickCount(count);
            changed = true;
        }
    }

    // Above the plot area room for half a tick label of the value axes (their top label reaches
    // up there), not QCustomPlot's 15 pixels: the legend's row stands above it.
    int top = 0;
    for (const QCPAxis *axis : qAsConst(m_valueAxes))
        top = qMax(top, QFontMetrics(axis->tickLabelFont()).height() / 2 + 2);
    if (top > 0 && m_axisRect->minimumMargins().top() != top) {
        QMargins least = m_axisRect->minimumMargins();
        least.setTop(top);
        m_axisRect->setMinimumMargins(least);
        changed = true;
    }

    // Legend: as many columns as the plot's width holds (column c holds items c, c + columns,
    // ...), further items in more rows; its row above the plot as tall as it is.
    if (m_legend && m_legendRow) {
        QList<int> widths;
        for (int i = 0; i < m_legend->elementCount(); ++i)
            if (QCPLayoutElement *item = m_legend->elementAt(i))
                widths << item->minimumOuterSizeHint().width();
        const int room = m_legendRow->rect().width() - m_legend->margins().left() - m_legend->margins().right();
        int columns = widths.size();
        for (; columns > 1; --columns) {
            int total = (columns - 1) * m_legend->columnSpacing();
            for (int c = 0; c < columns; ++c) {
                int widest = 0;
                for (int k = c; k < widths.size(); k += columns)
                    widest = qMax(widest, widths.at(k));
                total += widest;
            }
            if (total <= room)
                break;
        }
        const int wrap = columns < widths.size() ? columns : 0;
        if (wrap != m_legend->wrap()) {
            m_legend->setWrap(wrap);
            m_legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
            changed = true;
        }
        int height = 0;
        if (m_legend->visible() && !widths.isEmpty()) {
            const QSize legend = m_legend->minimumOuterSizeHint();
            height = legend.height();
            // Where it stands over no axis's tick labels, the legend reaches down into the room
            // above the plot area (its bottom meets the plot area's top).
            bool overLabels = m_legendRow->rect().right() + 1 - legend.width() < m_axisRect->rect().left();
            for (const QCPAxis *axis : qAsConst(m_valueAxes))
                overLabels = overLabels || (axis->visible() && axis->axisType() == QCPAxis::atRight);
            if (!overLabels)
                height = qMax(0, height - m_axisRect->minimumMargins().top());
        }
        if (m_legendRow->maximumSize().height() != height) {
            m_legendRow->setMinimumSize(0, height);
            m_legendRow->setMaximumSize(QWIDGETSIZE_MAX, height);
            changed = true;
        }
    }
    return changed;
}

QCPAxis *LCoordinate::checkedValueAxis(int index) const
{
    return index >= 0 && index < m_valueAxes.size() ? m_valueAxes.at(index) : nullptr;
}

void LCoordinate::setValueAxisColor(int valueAxisIndex, const QColor &color)
{
    QCPAxis *axis = checkedValueAxis(valueAxisIndex);
    if (!axis)
        return;
    axis->setBasePen(axisPen(color, axis->basePen().width()));
}

void LCoordinate::setValueAxisLabel(int valueAxisIndex, const QString &label)
{
    if (QCPAxis *axis = checkedValueAxis(valueAxisIndex))
        axis->setLabel(label);
}

void LCoordinate::setValueAxisRange(LGraph *graph, int range)
{
    const QCPRange target(-range, range);
    if (m_valueAxes.size() == 1) {
        m_valueAxes.first()->setRange(target);
        return;
    }
    // The graph's key doubles as the value-axis index here.
    for (auto it = m_graphs.cbegin(); it != m_graphs.cend(); ++it) {
        if (it.value().data() == graph) {
            if (QCPAxis *axis = checkedValueAxis(it.key()))
                axis->setRange(target);
            return;
        }
    }
}

void LCoordinate::slot_AxisRangeChangedValue(const QCPRange &range)
{
    if (LOscilloscopePrivate::isApplyingAdapt() || m_window->zeroAlignmentHeld())
        return;
    alignValueAxes(qobject_cast<QCPAxis *>(sender()), range);
}

void LCoordinate::alignValueAxes(QCPAxis *reference, const QCPRange &range)
{
    if (!(range.lower <= 0 && 0 <= range.upper) || range.upper == range.lower)
        return;
    const double ratio = -range.lower / (range.upper - range.lower);
    for (QCPAxis *axis : qAsConst(m_valueAxes)) {
        if (axis == reference)
            continue;
        const double span = axis->range().size();
        const double lower = -span * ratio;
        const double upper = lower + span;
        if (std::abs(axis->range().lower - lower) <= 1e-7 && std::abs(axis->range().upper - upper) <= 1e-7)
            continue;
        axis->setRange(lower, upper);
    }
}
