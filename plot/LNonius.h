#pragma once

#include "plot/LAxisTypeScheme.h"
#include "plot/S_CursorStatistics.h"

#include <QList>
#include <QObject>
#include <QPointF>

class LCoordinate;
class LOscilloscopePrivate;
class QMouseEvent;
class QTimer;

// The cursor pair A/B of one axis type: two vertical lines at the same keys in every
// coordinate of the column, snapped to samples, driving the between-cursor statistics.
// GUI thread.
class LNonius : public QObject
{
    Q_OBJECT
public:
    LNonius(LOscilloscopePrivate *owner, int key);

    void builtObject();
    void builtObject(LCoordinate *coordinate);
    void setNoniusVisible(bool visible);
    void resetPosition();
    void setNoniusPoint(double key, double value, int cursor);
    void setNoniusKey(double key, int cursor);
    void setNoniusValue(double value, int cursor);
    bool mouseRelease(QMouseEvent *event);
    void updateLabels();
    void updateLabels(LCoordinate *coordinate);
    // The labels set at the plot's present edges, without a replot: before every replot, so
    // that a range the plot took meanwhile (a recording's auto-scale) does not leave them
    // outside it.
    void placeLabels();
    void updateData();
    LAxisTypeScheme getAxisTypeScheme() const;

    bool isNoniusVisible() const { return m_visible; }
    QPointF point(int cursor) const { return cursor == 0 ? m_pointA : m_pointB; }
    double keyA() const { return m_keyA; }
    double keyB() const { return m_keyB; }
    double deltaKey() const { return m_deltaKey; }
    double reciprocal() const { return m_reciprocal; }
    const QList<S_CursorStatistics> &statistics() const { return m_statistics; }

signals:
    void signal_dataChanged();

private:
    QList<LCoordinate *> coordinatesWithRect() const;
    void placeClamped(LCoordinate *coordinate, int cursor);
    void placeAll(int cursor);
    void placeLabels(LCoordinate *coordinate);
    void snapKey(double key, int cursor);
    QPointF &pointRef(int cursor) { return cursor == 0 ? m_pointA : m_pointB; }

    LOscilloscopePrivate *m_owner;
    int m_key;
    QPointF m_pointA;
    QPointF m_pointB;
    double m_keyA = 0;
    double m_keyB = 0;
    double m_deltaKey = 0;
    double m_reciprocal = 0;
    QList<S_CursorStatistics> m_statistics;
    bool m_visible = false;
    quint64 m_computedRevision = 0;  // the owner's data revision of the last statistics pass
    QTimer *m_refreshTimer = nullptr;
};
