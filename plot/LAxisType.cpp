#include "LAxisType.h"

#include "LCoordinate.h"
#include "LCustomPlot.h"
#include "LOscilloscopePrivate.h"

LAxisType::LAxisType(LOscilloscopePrivate *owner, int key)
    : QObject(nullptr), m_owner(owner), m_key(key)
{
    LCustomPlot *canvas = owner->canvas();
    m_layout = new QCPLayoutGrid;
    m_layout->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
    canvas->plotLayout()->addElement(m_layout);
    const int factor = owner->scheme().axisTypes.value(key).factor;
    canvas->plotLayout()->setColumnStretchFactor(canvas->plotLayout()->elementCount() - 1, factor);
    m_marginGroup = new QCPMarginGroup(canvas);
}

LAxisType::~LAxisType()
{
    for (const QPointer<LCoordinate> &coordinate : qAsConst(m_coordinates))
        delete coordinate.data();
    m_coordinates.clear();
    // The group detaches itself from the rects that still use it.
    delete m_marginGroup.data();
}

void LAxisType::slot_AxisRangeChangedKey(const QCPRange &range)
{
    // QCustomPlot ignores an unchanged range, which ends the chain of rangeChanged signals.
    for (const QPointer<LCoordinate> &coordinate : qAsConst(m_coordinates)) {
        if (coordinate && coordinate->keyAxis())
            coordinate->keyAxis()->setRange(range);
    }
}
