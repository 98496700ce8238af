/*
 * Forwards the host's calls to the main window behind d, which the constructor creates as a child
 * of the parent widget. If the parent is destroyed first, d turns null, and the calls then do
 * nothing or return an empty result.
 */
#include "plot/LOscilloscope.h"

#include "plot/LAxisType.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscopePrivate.h"
#include "plot/QCPToolTip.h"

LOscilloscope::LOscilloscope(QWidget *parent)
    : QObject(parent), d(new LOscilloscopePrivate(parent))
{
}

LOscilloscope::~LOscilloscope() = default;

QString LOscilloscope::setOscScheme(LOscScheme scheme)
{
    if (!d)
        return QString();
    // Reads the flag before the scheme is moved into the next call.
    d->toolTip()->setTipEnabled(!scheme.useFloatWindow);
    return d->setOscScheme(std::move(scheme));
}

void LOscilloscope::startAdapt(int adaptMode)
{
    if (d)
        d->startAdapt(adaptMode);
}

void LOscilloscope::replot()
{
    if (!d)
        return;
    // Marking comes first: the new revision is what makes the cursors' refresh timer recompute.
    d->markDataChanged();
    d->canvas()->replot(QCustomPlot::rpQueuedReplot);
}

QCustomPlot *LOscilloscope::getCustomPlot() const
{
    return d ? d->canvas() : nullptr;
}

QToolBar *LOscilloscope::getToolBar() const
{
    return d ? d->toolBar() : nullptr;
}

QWidget *LOscilloscope::getWidget() const
{
    return d.data();
}

QPointer<LCoordinate> LOscilloscope::getCoordinate(int axisTypeKey, int coordinateKey) const
{
    LAxisType *axisType = d ? d->axisType(axisTypeKey) : nullptr;
    // An unknown key yields a null pointer and inserts nothing, so callers must test the result.
    return axisType ? axisType->coordinates().value(coordinateKey) : QPointer<LCoordinate>();
}

QPointer<LGraph> LOscilloscope::getGraph(int axisTypeKey, int coordinateKey, int graphKey) const
{
    const QPointer<LCoordinate> coordinate = getCoordinate(axisTypeKey, coordinateKey);
    return coordinate ? coordinate->graphs().value(graphKey) : QPointer<LGraph>();
}

void LOscilloscope::setDragMode()
{
    if (d)
        d->setDragMode();
}

void LOscilloscope::setToolButtonStyle(const QMap<QString, QIcon> &icons, const QString &styleSheet)
{
    if (d)
        d->setToolButtonStyle(icons, styleSheet);
}
