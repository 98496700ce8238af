#pragma once

#include "plot/LGraphScheme.h"
#include "plot/S_CursorStatistics.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <qcustomplot.h>

class LCoordinate;
class LOscilloscopePrivate;

// One curve of a coordinate, fed from a data container shared with its host. GUI thread.
//
// Data: hosts may keep the container from getDataContainer() for the graph's whole life and
// refill it in place (clear/add/set) from the GUI thread at any time, also while an auto-scale
// scan runs: the scan works on its own copy taken when it was asked for. After changing the
// data, call LOscilloscope::replot() so that the curve is redrawn and the cursor statistics
// are computed anew. The container is not for other threads.
class LGraph : public QObject
{
    Q_OBJECT
public:
    LGraph(LOscilloscopePrivate *window, int axisTypeKey, int coordinateKey, int graphKey);
    ~LGraph() override;

    // The shared container (see the class comment); valid until the next scheme is applied.
    QSharedPointer<QCPGraphDataContainer> getDataContainer() const;
    QPointer<QCPGraph> getGraph() const { return m_graph; }
    LGraphScheme getGraphScheme() const;
    LCoordinate *getCoordinate() const;

    void setColor(const QColor &color);
    void setName(const QString &name);
    void setVisible(bool visible);
    void setPointVisible(bool visible);
    void setWholeGraphSelection(bool whole);
    S_CursorStatistics calcStatistics(double keyA, double keyB) const;

    bool isIO() const { return m_isIO; }
    void setIO(bool io) { m_isIO = io; }
    int axisTypeKey() const { return m_axisTypeKey; }
    int coordinateKey() const { return m_coordinateKey; }
    int graphKey() const { return m_graphKey; }
    QCPAxis *keyAxis() const { return m_keyAxis; }
    QCPAxis *valueAxis() const { return m_valueAxis; }
    QCPAbstractLegendItem *legendItem() const { return m_legendItem; }

public slots:
    void slot_LegendSelectedChanged(bool isSeleceted);
    void slot_GraphSelectedChanged(const QCPDataSelection &selection);

private:
    void queuedReplot() const;

    LOscilloscopePrivate *m_window;
    int m_axisTypeKey;
    int m_coordinateKey;
    int m_graphKey;
    QPointer<QCPAxis> m_keyAxis;
    QPointer<QCPAxis> m_valueAxis;
    QPointer<QCPGraph> m_graph;
    QPointer<QCPAbstractLegendItem> m_legendItem;
    QSharedPointer<QCPGraphDataContainer> m_data;
    QCPScatterStyle m_pointStyle;
    bool m_isIO = false;
};
