/*
 * Holds two cursor points for one axis type and mirrors them into overlay items in its coordinates
 * that have an axis rect. builtObject creates the items once the coordinates exist, and
 * setNoniusVisible shows or hides them and runs the refresh timer. A click or a setter changes
 * m_pointA or m_pointB first, then updateData derives keys and statistics from both points and
 * emits signal_dataChanged, and last the items move and a queued replot is requested. The points
 * are the reference: clamping to the visible range touches the items alone.
 */
#include "plot/LNonius.h"

#include "plot/LAxisType.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscopePrivate.h"

#include <QDebug>
#include <QTimer>

namespace {

// Limits v to the closed range: with a range of 0 to 10, 12 becomes 10 and -3 becomes 0.
double clampTo(double v, const QCPRange &range)
{
    return v < range.lower ? range.lower : v > range.upper ? range.upper : v;
}

} // namespace

LNonius::LNonius(LOscilloscopePrivate *owner, int key)
    : QObject(nullptr), m_owner(owner), m_key(key)
{
    // The timer is a child of this object and goes with it. A very coarse timer keeps whole-second
    // accuracy, which is enough for a two-second interval.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setTimerType(Qt::VeryCoarseTimer);
    // Keeps the table following live data while the cursors are shown (it runs only then: a
    // hidden cursor need not wake the GUI thread); a pass walks every sample between the
    // cursors, so only after the data changed.
    m_refreshTimer->setInterval(2000);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        // updateData stores the revision it worked on, so one change of the data costs one pass,
        // however many ticks follow.
        if (m_visible && m_owner->dataRevision() != m_computedRevision)
            updateData();
    });
}

LAxisTypeScheme LNonius::getAxisTypeScheme() const
{
    // A key missing from the scheme yields a default-constructed scheme, not an error.
    return m_owner->scheme().axisTypes.value(m_key);
}

// Skips coordinates that are gone or have no axis rect, so callers may use axisRect() unchecked.
// The cursor items can still be null when a coordinate was not fully built, so callers test those
// themselves.
QList<LCoordinate *> LNonius::coordinatesWithRect() const
{
    QList<LCoordinate *> result;
    LAxisType *axisType = m_owner->axisType(m_key);
    if (!axisType)
        return result;
    for (const QPointer<LCoordinate> &coordinate : axisType->coordinates())
        if (coordinate && coordinate->axisRect())
            result.append(coordinate);
    return result;
}

// Must run after the axis type's coordinates and their axes exist.
void LNonius::builtObject()
{
    LAxisType *axisType = m_owner->axisType(m_key);
    if (axisType) {
        for (const QPointer<LCoordinate> &coordinate : axisType->coordinates()) {
            if (coordinate && coordinate->axisRect())
                builtObject(coordinate);
            else
                qDebug() << "LNonius::builtObject";
        }
    }
    // New items start visible, so the present state is applied again here. It also puts both
    // cursors at their start positions and computes the first statistics.
    setNoniusVisible(m_visible);
}

// Creates five items for each cursor and stores them in the coordinate. The canvas owns the items,
// so clearing its items deletes them. Call it once per build: another call would overwrite the
// stored pointers while the canvas still held the earlier items.
void LNonius::builtObject(LCoordinate *coordinate)
{
    if (!coordinate->keyAxis() || coordinate->valueAxes().isEmpty()) {
        qDebug() << "LNonius::builtObject" << "coordinate haven't built!";
        return;
    }
    const LAxisTypeScheme scheme = getAxisTypeScheme();
    LCustomPlot *canvas = m_owner->canvas();
    QCPAxisRect *rect = coordinate->axisRect();
    QCPAxis *bottom = rect->axis(QCPAxis::atBottom);
    QCPAxis *left = rect->axis(QCPAxis::atLeft);

    for (int cursor = 0; cursor < 2; ++cursor) {
        const QColor color = cursor == 0 ? scheme.cursorAColor : scheme.cursorBColor;
        const QPen pen(QBrush(color, Qt::Dense1Pattern), scheme.cursorLineWidth, Qt::DashLine, Qt::RoundCap,
                       Qt::BevelJoin);
        S_CursorItems items;
        items.tracer = new QCPItemTracer(canvas);
        items.vLine = new QCPItemStraightLine(canvas);
        items.hLine = new QCPItemStraightLine(canvas);
        items.keyLabel = new QCPItemText(canvas);
        items.valueLabel = new QCPItemText(canvas);
        for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{
                 items.tracer, items.vLine, items.hLine, items.keyLabel, items.valueLabel}) {
            // The overlay layer lies above the graphs, and clipping keeps the endless lines from
            // running into neighbouring axis rects.
            item->setLayer(QStringLiteral("overlay"));
            item->setClipToAxisRect(true);
            item->setClipAxisRect(rect);
        }

        items.tracer->setPen(pen);
        items.tracer->setInterpolating(false);
        // The tracer draws nothing and has no graph attached. It serves as the movable anchor, in
        // plot coordinates, to which both lines are tied, so moving it moves them.
        items.tracer->setStyle(QCPItemTracer::tsNone);
        items.tracer->position->setAxes(bottom, left);
        items.tracer->position->setType(QCPItemPosition::ptPlotCoords);
        items.tracer->setSize(20);

        const double l = bottom->range().lower, u = bottom->range().upper;
        items.vLine->setPen(pen);
        // With a parent anchor, absolute coordinates are pixel offsets from that anchor. Both
        // points have the x offset 0, so the line is vertical through the tracer. A straight item
        // line is endless, so the two y offsets only give its direction: a range of 0 to 10 gives
        // (0, 0) and (0, 10).
        items.vLine->point1->setType(QCPItemPosition::ptAbsolute);
        items.vLine->point2->setType(QCPItemPosition::ptAbsolute);
        items.vLine->point1->setParentAnchor(items.tracer->position);
        items.vLine->point2->setParentAnchor(items.tracer->position);
        items.vLine->point1->setCoords(0, l);
        items.vLine->point2->setCoords(0, u);

        // The same construction turned by a right angle: both y offsets are 0, so the line is
        // horizontal through the tracer.
        items.hLine->setPen(pen);
        items.hLine->point1->setType(QCPItemPosition::ptAbsolute);
        items.hLine->point2->setType(QCPItemPosition::ptAbsolute);
        items.hLine->point1->setParentAnchor(items.tracer->position);
        items.hLine->point2->setParentAnchor(items.tracer->position);
        items.hLine->point1->setCoords(l, 0);
        items.hLine->point2->setCoords(u, 0);

        const QString text = cursor == 0 ? QStringLiteral("A") : QStringLiteral("B");
        for (QCPItemText *label : {items.keyLabel.data(), items.valueLabel.data()}) {
            label->setPadding(QMargins(5, 5, 5, 5));
            label->setPen(pen);
            label->setFont(QFont(QStringLiteral("Arial"), 10));
            label->setColor(Qt::black);
            label->setText(text);
            // The order matters: giving a parent anchor to a position in plot coordinates turns it
            // into an absolute one, so the type is set afterwards. From then on setCoords takes a
            // key and a value on the axes set below, not pixel offsets.
            label->position->setParentAnchor(items.tracer->position);
            label->position->setType(QCPItemPosition::ptPlotCoords);
            label->position->setAxes(coordinate->keyAxis(), coordinate->valueAxes().first());
        }
        items.keyLabel->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        items.valueLabel->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
        items.valueLabel->setVisible(false);
        coordinate->cursorItems()[cursor] = items;
    }
}

// Showing or hiding also moves both cursors back to their start positions, so a position chosen by
// the user does not survive a toggle.
void LNonius::setNoniusVisible(bool visible)
{
    m_visible = visible;
    if (!visible)
        m_refreshTimer->stop();
    else if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
    for (LCoordinate *coordinate : coordinatesWithRect()) {
        for (S_CursorItems &items : coordinate->cursorItems()) {
            if (items.tracer)
                items.tracer->setVisible(visible);
            if (items.vLine)
                items.vLine->setVisible(visible);
            if (items.keyLabel)
                items.keyLabel->setVisible(visible);
            // The horizontal line and the value label stay hidden in both states; the vertical
            // line and the key label alone mark a cursor.
            if (items.hLine)
                items.hLine->setVisible(false);
            if (items.valueLabel)
                items.valueLabel->setVisible(false);
        }
    }
    resetPosition();
}

// Puts A at one quarter and B at three quarters of the span over all coordinates. The span starts
// from zero and grows, so it contains zero too. Key ranges of 0 to 100 and 0 to 200 give the span
// 0 to 200, hence A at 50 and B at 150.
void LNonius::resetPosition()
{
    double kLow = 0, kHigh = 0, vLow = 0, vHigh = 0;
    const QList<LCoordinate *> coordinates = coordinatesWithRect();
    for (LCoordinate *coordinate : coordinates) {
        const QCPRange key = coordinate->keyAxis()->range();
        kLow = qMin(kLow, key.lower);
        kHigh = qMax(kHigh, key.upper);
        if (!coordinate->valueAxes().isEmpty()) {
            const QCPRange value = coordinate->valueAxes().first()->range();
            vLow = qMin(vLow, value.lower);
            vHigh = qMax(vHigh, value.upper);
        }
    }
    for (LCoordinate *coordinate : coordinates)
        updateLabels(coordinate);
    // Both cursors move, the statistics are computed once.
    m_pointA = QPointF(kLow + 0.25 * (kHigh - kLow), vLow + 0.25 * (vHigh - vLow));
    m_pointB = QPointF(kLow + 0.75 * (kHigh - kLow), vLow + 0.75 * (vHigh - vLow));
    updateData();
    placeAll(0);
    placeAll(1);
}

// Queued replots asked for before the event loop runs again merge into one, so placing both
// cursors in a row draws once.
void LNonius::placeAll(int cursor)
{
    for (LCoordinate *coordinate : coordinatesWithRect())
        placeClamped(coordinate, cursor);
    m_owner->canvas()->replot(QCustomPlot::rpQueuedReplot);
}

// Moves one coordinate's items to the stored point, limited to what its axes show. With a bottom
// range of 0 to 10 and a stored key of 12 the line stands at 10, while point() still returns 12
// and the statistics still use 12.
void LNonius::placeClamped(LCoordinate *coordinate, int cursor)
{
    const S_CursorItems &items = coordinate->cursorItems().at(cursor);
    if (!items.tracer || !items.keyLabel || !items.valueLabel)
        return;
    QCPAxisRect *rect = coordinate->axisRect();
    const QCPRange bottom = rect->axis(QCPAxis::atBottom)->range();
    const QCPRange left = rect->axis(QCPAxis::atLeft)->range();
    const QPointF p = point(cursor);
    const double key = clampTo(p.x(), bottom);
    const double value = clampTo(p.y(), left);
    items.tracer->position->setCoords(key, value);
    items.keyLabel->position->setCoords(key, left.upper);
    items.valueLabel->position->setCoords(bottom.upper, value);
}

// Takes the point as given, without snapping to a sample.
void LNonius::setNoniusPoint(double key, double value, int cursor)
{
    pointRef(cursor) = QPointF(key, value);
    updateData();
    placeAll(cursor);
}

// Changes the value alone and keeps the key. Unlike placeClamped, it hands the key and value to
// the items without limiting them to the visible range.
void LNonius::setNoniusValue(double value, int cursor)
{
    pointRef(cursor).setY(value);
    updateData();
    const double key = point(cursor).x();
    for (LCoordinate *coordinate : coordinatesWithRect()) {
        const S_CursorItems &items = coordinate->cursorItems().at(cursor);
        if (!items.tracer || !items.keyLabel || !items.valueLabel)
            continue;
        QCPAxisRect *rect = coordinate->axisRect();
        items.tracer->position->setCoords(key, value);
        items.keyLabel->position->setCoords(key, rect->axis(QCPAxis::atLeft)->range().upper);
        items.valueLabel->position->setCoords(rect->axis(QCPAxis::atBottom)->range().upper, value);
    }
    m_owner->canvas()->replot(QCustomPlot::rpQueuedReplot);
}

// Snapping can replace the cursor's value as well as its key, since both come from the sample
// found.
void LNonius::setNoniusKey(double key, int cursor)
{
    snapKey(key, cursor);
    updateData();
    placeAll(cursor);
}

// Stores the raw key first, which stands when no graph has samples. Otherwise the first graph with
// samples in each coordinate is asked, always with the raw key, and the last coordinate that has
// one decides the point.
void LNonius::snapKey(double key, int cursor)
{
    pointRef(cursor).setX(key);
    LAxisType *axisType = m_owner->axisType(m_key);
    if (axisType) {
        for (const QPointer<LCoordinate> &coordinate : axisType->coordinates()) {
            if (!coordinate)
                continue;
            for (const QPointer<LGraph> &graph : coordinate->graphs()) {
                if (!graph || !graph->getGraph())
                    continue;
                const QSharedPointer<QCPGraphDataContainer> data = graph->getGraph()->data();
                if (data->isEmpty())
                    continue;
                // The sample after the last one before the key; past the last sample there is
                // none, so the last sample is taken.
                const int before = int(data->findBegin(key, true) - data->constBegin());
                // With samples at keys 0, 1, 2 and 3, a key of 1.4 gives before = 1 and index 2,
                // so the cursor lands on 2. A key of 9 gives before = 3, and the limit keeps index
                // 3 instead of the absent 4.
                const int index = qMin(before + 1, data->size() - 1);
                const QCPGraphData &sample = *(data->constBegin() + index);
                pointRef(cursor) = QPointF(sample.key, sample.value);
                // Leaves the graph loop only; the search goes on with the next coordinate.
                break;
            }
        }
    }
}

// Left button moves A, right button moves B, and other buttons move nothing. The result is false
// in every case, whether or not a cursor moved.
bool LNonius::mouseRelease(QMouseEvent *event)
{
    const QList<LCoordinate *> coordinates = coordinatesWithRect();
    for (LCoordinate *coordinate : coordinates) {
        QCPAxisRect *rect = coordinate->axisRect();
        // selectTest returns -1 when the position lies outside the rect.
        if (rect->selectTest(event->pos(), false) == -1)
            continue;
        const double key = rect->axis(QCPAxis::atBottom)->pixelToCoord(event->pos().x());
        const double value = rect->axis(QCPAxis::atLeft)->pixelToCoord(event->pos().y());
        int cursor = -1;
        if (event->button() == Qt::LeftButton)
            cursor = 0;
        else if (event->button() == Qt::RightButton)
            cursor = 1;
        if (cursor < 0)
            continue;
        // The value, then the snapped key, as setNoniusValue and setNoniusKey would set them,
        // with one statistics pass for the click.
        pointRef(cursor).setY(value);
        // Runs after the clicked value is stored, because a sample found here replaces that value.
        // The clicked one remains only if no graph has samples.
        snapKey(key, cursor);
        updateData();
        placeAll(cursor);
    }
    // A moved cursor may have crossed the middle of the rect, so the side on which its label hangs
    // is chosen again.
    for (LCoordinate *coordinate : coordinates)
        updateLabels(coordinate);
    return false;
}

void LNonius::updateLabels()
{
    for (LCoordinate *coordinate : coordinatesWithRect())
        updateLabels(coordinate);
}

// Runs from the canvas's beforeReplot signal. Requesting a queued replot here would make every
// replot schedule another one.
void LNonius::placeLabels()
{
    if (!m_visible)
        return;
    for (LCoordinate *coordinate : coordinatesWithRect())
        placeLabels(coordinate);
}

void LNonius::updateLabels(LCoordinate *coordinate)
{
    placeLabels(coordinate);
    m_owner->canvas()->replot(QCustomPlot::rpQueuedReplot);
}

void LNonius::placeLabels(LCoordinate *coordinate)
{
    QCPAxisRect *rect = coordinate->axisRect();
    if (!rect)
        return;
    QCPAxis *bottom = rect->axis(QCPAxis::atBottom);
    QCPAxis *left = rect->axis(QCPAxis::atLeft);
    for (int cursor = 0; cursor < 2; ++cursor) {
        const S_CursorItems &items = coordinate->cursorItems().at(cursor);
        if (!items.keyLabel || !items.valueLabel)
            continue;
        const QCPRange kr = bottom->range(), vr = left->range();
        const double key = clampTo(point(cursor).x(), kr);
        const double value = clampTo(point(cursor).y(), vr);

        const bool rightHalf = key > kr.lower + (kr.upper - kr.lower) / 2;
        // Makes the label hang towards the middle of the rect. On a range of 0 to 10, key 8 is in
        // the right half, so the label's right edge sits at the cursor. If the axis is reversed,
        // key 8 is drawn on the left, and the label extends to the right instead.
        const bool hangLeft = rightHalf != bottom->rangeReversed();
        items.keyLabel->setPositionAlignment(Qt::AlignTop | (hangLeft ? Qt::AlignRight : Qt::AlignLeft));
        // The top edge of the rect is the upper end of the value range, or the lower end when the
        // axis is reversed.
        items.keyLabel->position->setCoords(key, left->rangeReversed() ? vr.lower : vr.upper);

        const bool upperHalf = value > vr.lower + (vr.upper - vr.lower) / 2;
        const bool below = upperHalf == left->rangeReversed();
        items.valueLabel->setPositionAlignment(Qt::AlignLeft | (below ? Qt::AlignTop : Qt::AlignBottom));
        items.valueLabel->position->setCoords(bottom->rangeReversed() ? kr.upper : kr.lower, value);
    }
}

// The difference is signed: A at 8 and B at 3 give -5 and a reciprocal of -0.2. Equal keys give 0
// and an infinite reciprocal. Statistics are listed coordinate by coordinate and graph by graph,
// including coordinates without an axis rect.
void LNonius::updateData()
{
    m_computedRevision = m_owner->dataRevision();
    m_keyA = m_pointA.x();
    m_keyB = m_pointB.x();
    m_deltaKey = m_keyB - m_keyA;
    m_reciprocal = 1.0 / m_deltaKey;
    m_statistics.clear();
    if (LAxisType *axisType = m_owner->axisType(m_key)) {
        for (const QPointer<LCoordinate> &coordinate : axisType->coordinates()) {
            if (!coordinate)
                continue;
            for (const QPointer<LGraph> &graph : coordinate->graphs())
                if (graph)
                    m_statistics.append(graph->calcStatistics(m_keyA, m_keyB));
        }
    }
    // Emitted last, so that receivers read keys, difference and statistics of the same pass.
    emit signal_dataChanged();
}
