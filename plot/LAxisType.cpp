/*
 * Sets up one column of the plot canvas, with its layout, margin group, nonius and dock, and tears
 * it down again. It also passes a key range on to all its coordinates, which keeps their key axes
 * in step.
 */
#include "plot/LAxisType.h"

#include "plot/LAxisTypeDock.h"
#include "plot/LNonius.h"
#include "plot/LPlotIcons.h"

#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LOscilloscopePrivate.h"

LAxisType::LAxisType(LOscilloscopePrivate *owner, int key)
    : QObject(nullptr), m_owner(owner), m_key(key)
{
    LCustomPlot *canvas = owner->canvas();
    m_layout = new QCPLayoutGrid;
    // Rows fill first, so added elements stack downwards in one column.
    m_layout->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
    canvas->plotLayout()->addElement(m_layout);
    const int factor = owner->scheme().axisTypes.value(key).factor;
    // Uses the index of the element just added as its column number, which holds while the outer
    // layout is a single row.
    canvas->plotLayout()->setColumnStretchFactor(canvas->plotLayout()->elementCount() - 1, factor);
    m_marginGroup = new QCPMarginGroup(canvas);
    // Created before the dock, which receives it.
    m_nonius = new LNonius(owner, key);
    m_dock = new LAxisTypeDock(owner->scheme().axisTypes.value(key), m_nonius);
    m_cursorAction = m_dock->toggleViewAction();
    m_cursorAction->setCheckable(true);
    m_cursorAction->setIcon(LPlotIcons::icon(QStringLiteral(":/icon/source/icon/oscTrigger.png")));
    m_cursorAction->setText(tr("游标开关"));
    m_dock->hide();
}

LAxisTypeDock *LAxisType::getDock() const
{
    return m_dock;
}

void LAxisType::slot_NoniusClicked(bool isChecked)
{
    m_nonius->setNoniusVisible(isChecked);
    if (m_dock)
        m_dock->setVisible(isChecked);
}

LAxisType::~LAxisType()
{
    // Deletion is deferred to the event loop, unlike that of the objects below.
    if (m_dock)
        m_dock->deleteLater();
    delete m_nonius;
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
        // If one axis moves to 0 to 10, the others follow here; setting 0 to 10 on them again
        // changes nothing and emits no further signal.
        if (coordinate && coordinate->keyAxis())
            coordinate->keyAxis()->setRange(range);
    }
}
