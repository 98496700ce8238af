#include "plot/LCustomPlot.h"

#include "plot/GraphEditDialog.h"
#include "plot/LCoordinate.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscopePrivate.h"

#include <QtMath>

namespace {

// QCustomPlot's layer buffer, as a QImage instead of a QPixmap: the same raster drawing, but
// a curve may also write its pixels straight into the image (LEnvelopeGraph does).
class LImagePaintBuffer : public QCPAbstractPaintBuffer
{
public:
    LImagePaintBuffer(const QSize &size, double devicePixelRatio)
        : QCPAbstractPaintBuffer(size, devicePixelRatio)
    {
        LImagePaintBuffer::reallocateBuffer();
    }

    QCPPainter *startPainting() override { return new QCPPainter(&m_image); }
    void draw(QCPPainter *painter) const override
    {
        if (painter && painter->isActive())
            painter->drawImage(QPointF(0, 0), m_image);
    }
    void clear(const QColor &color) override { m_image.fill(color); }

protected:
    void reallocateBuffer() override
    {
        setInvalidated();
        m_image = QImage(mSize * mDevicePixelRatio, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(mDevicePixelRatio);
    }

private:
    QImage m_image;
};

} // namespace

LCustomPlot::LCustomPlot(LOscilloscopePrivate *owner, QWidget *parent)
    : QCustomPlot(parent), m_owner(owner)
{
    setMouseMode(0);
    // Drops the default axis rect with its axes and legend; columns are added per axis type.
    plotLayout()->clear();
    plotLayout()->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    rescaleAxes(true);
    connect(this, &QCustomPlot::afterLayout, this, &LCustomPlot::fitToLayout);
    connect(this, &QCustomPlot::beforeReplot, this, &LCustomPlot::useImageBuffers);
}

// QCustomPlot makes its layer buffers itself and keeps the ones it has; swapping them for
// image buffers before it sets them up for a replot makes it use those from then on.
void LCustomPlot::useImageBuffers()
{
    if (openGl())
        return;
    for (QSharedPointer<QCPAbstractPaintBuffer> &buffer : mPaintBuffers) {
        if (!dynamic_cast<LImagePaintBuffer *>(buffer.data()))
            buffer.reset(new LImagePaintBuffer(viewport().size(), bufferDevicePixelRatio()));
    }
}

void LCustomPlot::fitToLayout()
{
    bool changed = false;
    for (LCoordinate *coordinate : m_owner->allCoordinates())
        changed = coordinate->fitToRect() || changed;
    if (!changed)
        return;
    // Thinned labels and a wrapped legend change sizes: one more pass, without this signal.
    plotLayout()->update(QCPLayoutElement::upPreparation);
    plotLayout()->update(QCPLayoutElement::upMargins);
    plotLayout()->update(QCPLayoutElement::upLayout);
}

void LCustomPlot::setMouseMode(int mode)
{
    m_mouseMode = mode;
    setInteraction(QCP::iSelectPlottables, true);
    setInteraction(QCP::iSelectLegend, true);
    setInteraction(QCP::iMultiSelect, false);
    setInteraction(QCP::iSelectAxes, false);
    switch (mode) {
    case 0:
        setSelectionRectMode(QCP::srmNone);
        selectionRect()->setBrush(Qt::NoBrush);
        setInteraction(QCP::iRangeZoom, false);
        setInteraction(QCP::iRangeDrag, true);
        break;
    case 1:
        setSelectionRectMode(QCP::srmZoom);
        selectionRect()->setBrush(Qt::NoBrush);
        setInteraction(QCP::iRangeDrag, false);
        setInteraction(QCP::iRangeZoom, true);
        break;
    case 3:
        selectionRect()->setPen(QPen(QBrush(Qt::black), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        selectionRect()->setBrush(QBrush(QColor(0, 0, 100, 50), Qt::SolidPattern));
        setInteractions(QCP::iRangeZoom | QCP::iMultiSelect | QCP::iSelectPlottables);
        setInteraction(QCP::iRangeDrag, false);
        setSelectionRectMode(QCP::srmSelect);
        break;
    case 2:
        // Otherwise the release of every cursor click hit-tests all curves for a selection,
        // a walk over their samples; the rest of the previous mode stays in force.
        setInteraction(QCP::iSelectPlottables, false);
        break;
    default:
        break;
    }
}

void LCustomPlot::applyZoomSwitches()
{
    setZoomOrientation(Qt::Horizontal, m_horizontalZoom);
    setZoomOrientation(Qt::Vertical, m_verticalZoom);
}

void LCustomPlot::setZoomOrientation(Qt::Orientation orientation, bool on)
{
    // Per rect; the last rect decides whether the zoom interaction is on.
    for (QCPAxisRect *rect : axisRects()) {
        Qt::Orientations o = rect->rangeZoom();
        o.setFlag(orientation, on);
        rect->setRangeZoom(o);
        setInteraction(QCP::iRangeZoom, o != Qt::Orientations());
    }
}

void LCustomPlot::setHorizontalZoom(bool on)
{
    m_horizontalZoom = on;
    setZoomOrientation(Qt::Horizontal, on);
}

void LCustomPlot::setVerticalZoom(bool on)
{
    m_verticalZoom = on;
    setZoomOrientation(Qt::Vertical, on);
}

void LCustomPlot::setPointsVisibleIfEnabled(bool visible)
{
    QAction *points = m_owner->toolAction(QStringLiteral("Oscillogram/NoPoint"));
    if (!points || !points->isChecked())
        return;
    for (LGraph *graph : m_owner->allGraphs())
        graph->setPointVisible(visible);
}

// layerableListAt (same order, same test) for axis rects and axes only: hit-testing a curve
// walks its samples, a cost per click that grows with the trace, and no caller needs curves.
QList<QCPLayerable *> LCustomPlot::rectsAndAxesAt(const QPointF &pos) const
{
    QList<QCPLayerable *> result;
    for (int l = mLayers.size() - 1; l >= 0; --l) {
        const QList<QCPLayerable *> children = mLayers.at(l)->children();
        for (int i = children.size() - 1; i >= 0; --i) {
            QCPLayerable *layerable = children.at(i);
            if (!layerable->realVisibility()
                || (!qobject_cast<QCPAxis *>(layerable) && !qobject_cast<QCPAxisRect *>(layerable)))
                continue;
            const double distance = layerable->selectTest(pos, false);
            if (distance >= 0 && distance < selectionTolerance())
                result.append(layerable);
        }
    }
    return result;
}

QCPAxis *LCustomPlot::axisAt(const QPointF &pos) const
{
    for (QCPLayerable *layerable : rectsAndAxesAt(pos))
        if (auto *axis = qobject_cast<QCPAxis *>(layerable))
            return axis;
    return nullptr;
}

// In cursor mode a click only places a cursor, but QCustomPlot hit-tests every visible curve
// on a press and on a click's release (a walk over its samples each) to find what was clicked.
// With the curves' layer hidden meanwhile the event reaches the axis rect at once, which still
// drags or zooms as the previous mode left it; curve selection is off in this mode anyway.
template <class Handling>
void LCustomPlot::withoutCurveHits(Handling handling)
{
    QCPLayer *curves = m_mouseMode == 2 ? layer(QStringLiteral("main")) : nullptr;
    const bool hide = curves && curves->visible();
    if (hide)
        curves->setVisible(false);
    handling();
    if (hide)
        curves->setVisible(true);
}

void LCustomPlot::mousePressEvent(QMouseEvent *event)
{
    if (m_mouseMode == 3) {
        QCustomPlot::mousePressEvent(event);
        return;
    }
    setPointsVisibleIfEnabled(false);

    QCPAxisRect *rectHit = nullptr;
    QCPAxis *axisHit = nullptr;
    for (QCPLayerable *layerable : rectsAndAxesAt(event->pos())) {
        if (auto *rect = qobject_cast<QCPAxisRect *>(layerable))
            rectHit = rect;
        if (auto *axis = qobject_cast<QCPAxis *>(layerable)) {
            axisHit = axis;
            break;
        }
    }
    // A drag inside a rect moves all its axes; one that starts on an axis moves that axis only.
    if (rectHit)
        rectHit->setRangeDragAxes(rectHit->axes());
    if (axisHit) {
        QList<QCPAxis *> single{axisHit};
        if (axisHit->orientation() == Qt::Horizontal)
            axisHit->axisRect()->setRangeDragAxes(single, QList<QCPAxis *>());
        else
            axisHit->axisRect()->setRangeDragAxes(QList<QCPAxis *>(), single);
    }
    withoutCurveHits([this, event] { QCustomPlot::mousePressEvent(event); });
}

void LCustomPlot::mouseMoveEvent(QMouseEvent *event)
{
    QCustomPlot::mouseMoveEvent(event);
}

// QCustomPlot zooms the value axes of a rect one after the other, each from its current range;
// zero alignment moving the later ones in between would zoom them around the wrong place. So
// the zoom runs first and the zeros are aligned once afterwards, to the first value axis that
// moved: every axis keeps what was under the box or the mouse.
template <class Zoom>
void LCustomPlot::zoomThenAlign(Zoom zoom)
{
    QList<QPair<LCoordinate *, QList<QCPRange>>> before;
    for (LCoordinate *coordinate : m_owner->allCoordinates()) {
        QList<QCPRange> ranges;
        for (QCPAxis *axis : coordinate->valueAxes())
            ranges << axis->range();
        before << qMakePair(coordinate, ranges);
    }
    const bool held = m_owner->zeroAlignmentHeld();
    m_owner->holdZeroAlignment(true);
    zoom();
    m_owner->holdZeroAlignment(held);
    if (held)
        return;
    for (const auto &entry : qAsConst(before)) {
        const QList<QCPAxis *> &axes = entry.first->valueAxes();
        for (int i = 0; i < axes.size() && i < entry.second.size(); ++i) {
            if (!(axes.at(i)->range() == entry.second.at(i))) {
                entry.first->alignValueAxes(axes.at(i), axes.at(i)->range());
                break;
            }
        }
    }
}

void LCustomPlot::mouseReleaseEvent(QMouseEvent *event)
{
    // Ends a box zoom.
    zoomThenAlign([this, event] { withoutCurveHits([this, event] { QCustomPlot::mouseReleaseEvent(event); }); });
    if (m_mouseMode == 3) {
        selectDataBox();
        return;
    }
    if (m_mouseMode == 2)
        m_owner->cursorRelease(event);
    setPointsVisibleIfEnabled(true);
}

void LCustomPlot::selectDataBox()
{
    const QRect box = selectionRect()->rect();
    // The box decides, not the drag direction: the left edge starts, the right edge ends.
    const int xLeft = qMin(box.left(), box.right());
    const int xRight = qMax(box.left(), box.right());
    selectedData.clear();

    for (LCoordinate *coordinate : m_owner->allCoordinates()) {
        if (!coordinate->keyAxis())
            continue;
        QCPAxis *keyAxis = coordinate->keyAxis();
        const double kStart = keyAxis->pixelToCoord(xLeft);
        const double kEnd = keyAxis->pixelToCoord(xRight);
        if (!keyAxis->range().contains(kStart))  // bounds included
            continue;
        const double k1 = qMin(kStart, kEnd);
        const double k2 = qMax(kStart, kEnd);
        for (const QPointer<LGraph> &graph : coordinate->graphs()) {
            if (!graph || !graph->getGraph())
                continue;
            QCPGraph *curve = graph->getGraph();
            const int begin = curve->findBegin(k1, true);
            const int end = curve->findEnd(k2, true);
            QCPDataSelection selection;
            if (end > begin)
                selection = QCPDataSelection(QCPDataRange(begin, end));
            curve->setSelection(selection);
            curve->selectionDecorator()->setPen(QPen(QBrush(Qt::blue), 5));

            S_GraphSelection part;
            part.scheme = graph->getGraphScheme();
            const QSharedPointer<QCPGraphDataContainer> data = curve->data();
            for (int i = begin; i < end; ++i) {
                const QCPGraphData &sample = *(data->constBegin() + i);
                part.points.insert(sample.key, sample.value);
            }
            selectedData.append(part);
        }
    }

    if (!selectedData.isEmpty())
        emit signalDataChange();
    replot(rpRefreshHint);
}

void LCustomPlot::wheelEvent(QWheelEvent *event)
{
    const QPointF pos = event->position();
    QCPAxis *axis = axisAt(pos);
    if (axis) {
        emit mouseWheel(event);
        for (QCPAxisRect *rect : axisRects()) {
            rect->setRangeZoom(rect->rangeZoom() | axis->orientation());
            setInteraction(QCP::iRangeZoom, rect->rangeZoom() != Qt::Orientations());
        }
        // QCPAxis::wheelEvent is not reachable from here; this does the same.
        QCPAxisRect *rect = axis->axisRect();
        const Qt::Orientation o = axis->orientation();
        if (interactions().testFlag(QCP::iRangeZoom) && rect->rangeZoom().testFlag(o)
            && rect->rangeZoomAxes(o).contains(axis)) {
            const double steps = event->angleDelta().y() / 120.0;
            const double factor = qPow(rect->rangeZoomFactor(o), steps);
            axis->scaleRange(factor, axis->pixelToCoord(o == Qt::Horizontal ? pos.x() : pos.y()));
            replot();
        }
    } else {
        applyZoomSwitches();
        // Emits mouseWheel and hands the event to the layerables.
        zoomThenAlign([this, event] { QCustomPlot::wheelEvent(event); });
    }
    m_owner->updateCursorLabels();  // zooming moves the plot edges the labels sit on
    event->accept();
}

void LCustomPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    QCPAxis *axis = axisAt(event->pos());
    if (!axis)
        return;
    auto *dialog = new GraphEditDialog(axis, this);  // deletes itself on close
    if (dialog->exec() == QDialog::Accepted)
        replot(rpRefreshHint);
}

void LCustomPlot::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit signalLeave();
}
