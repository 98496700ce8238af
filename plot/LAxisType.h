#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <qcustomplot.h>

class LCoordinate;
class LOscilloscopePrivate;

// One column of the plot: its layout cell, the margin group of its coordinates and
// the key-range coupling between them.
class LAxisType : public QObject
{
    Q_OBJECT
public:
    LAxisType(LOscilloscopePrivate *owner, int key);
    ~LAxisType() override;

    int key() const { return m_key; }
    QMap<int, QPointer<LCoordinate>> &coordinates() { return m_coordinates; }
    const QMap<int, QPointer<LCoordinate>> &coordinates() const { return m_coordinates; }
    QCPLayoutGrid *layout() const { return m_layout; }
    QCPMarginGroup *marginGroup() const { return m_marginGroup; }

public slots:
    void slot_AxisRangeChangedKey(const QCPRange &range);

private:
    LOscilloscopePrivate *m_owner;
    int m_key;
    QMap<int, QPointer<LCoordinate>> m_coordinates;
    QCPLayoutGrid *m_layout = nullptr;
    QPointer<QCPMarginGroup> m_marginGroup;
};
