#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <qcustomplot.h>

class LAxisTypeDock;
class LCoordinate;
class LNonius;
class QAction;
class LOscilloscopePrivate;

// One column of the plot: its layout cell, the margin group of its coordinates, the
// key-range coupling between them, its cursor pair and its cursor dock.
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
    LNonius *nonius() const { return m_nonius; }
    LAxisTypeDock *getDock() const;
    QAction *cursorAction() const { return m_cursorAction; }

public slots:
    void slot_NoniusClicked(bool isChecked);
    void slot_AxisRangeChangedKey(const QCPRange &range);

private:
    LOscilloscopePrivate *m_owner;
    int m_key;
    QMap<int, QPointer<LCoordinate>> m_coordinates;
    QCPLayoutGrid *m_layout = nullptr;
    QPointer<QCPMarginGroup> m_marginGroup;
    LNonius *m_nonius = nullptr;
    QPointer<LAxisTypeDock> m_dock;
    QAction *m_cursorAction = nullptr;
};
