#pragma once

#include "device/functions/IFunction.h"
#include "device/functions/TimeDivider.h"

#include <QList>
#include <QPointer>

#include "functions/monitor/table/MonitorTableWin.h"
class PnPrmUserModel;
class WatchTask;

// The monitor table of one device (catalogue id 9): every monitor register with a value column
// per axis; ticked rows are read every n x 500 ms while the device is online, and read-all
// reads every row the filter shows once. It sends nothing itself: the lists go to the device's
// monitor task through signal_readParam. GUI thread (the monitor task's slot included).
class MonitorTableFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    static constexpr int PeriodStepMs = 500;

    MonitorTableFunc(int deviceIndex, QObject *app);
    ~MonitorTableFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    MonitorTableWin *window() const { return m_window; }
    const QList<quint32> &scanList() const { return m_scanList; }
    const QList<int> &axisList() const { return m_axisList; }
    const TimeDivider &divider() const { return m_divider; }

signals:
    void signal_readParam(int area, QList<int> axisList, QList<quint32> indexList);

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_textFilterChanged();

private:
    void collectTicked(const QVector<int> &roles);
    void readAll();
    void restyle();
    PnPrmUserModel *view() const;

    QPointer<MonitorTableWin> m_window;
    QPointer<WatchTask> m_watch;
    TimeDivider m_divider{PeriodStepMs};
    QList<quint32> m_scanList;
    QList<int> m_axisList;
};
