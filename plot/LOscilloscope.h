#pragma once

#include "plot/LOscScheme.h"

#include <QMap>
#include <QObject>
#include <QPointer>

class LCoordinate;
class LGraph;
class LOscilloscopePrivate;
class QCustomPlot;
class QToolBar;

// The one class through which hosts use the plot library. GUI thread.
//
// Data: a host fills the containers of LGraph::getDataContainer() (it may keep them and refill
// them in place at any time from the GUI thread, also while startAdapt's scan runs) and then
// calls replot(), which also tells the cursor statistics that the data changed.
class LOscilloscope : public QObject
{
    Q_OBJECT
public:
    explicit LOscilloscope(QWidget *parent = nullptr);
    ~LOscilloscope() override;

    QString setOscScheme(LOscScheme scheme);
    // Measures the data as it is at the call, on a worker thread; the axes follow when it ends.
    void startAdapt(int adaptMode);
    // Queued replot after new data.
    void replot();
    QCustomPlot *getCustomPlot() const;
    QToolBar *getToolBar() const;
    QWidget *getWidget() const;
    QPointer<LCoordinate> getCoordinate(int axisTypeKey, int coordinateKey) const;
    QPointer<LGraph> getGraph(int axisTypeKey, int coordinateKey, int graphKey) const;
    void setDragMode();
    void setToolButtonStyle(const QMap<QString, QIcon> &icons, const QString &styleSheet);

private:
    // Owned by the parent widget, as a Qt child; may be gone when the parent went first.
    QPointer<LOscilloscopePrivate> d;
};
