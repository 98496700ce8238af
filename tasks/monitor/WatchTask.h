#pragma once

#include "devicelib/protocol/VirtualAddrCell.h"
#include "tasks/core/BaseTaskObj.h"

#include <QList>
#include <QSet>

#include <mutex>

// The monitor task (task 0): the device's periodic monitor traffic, so that no window polls
// registers on its own tick. Every step it reads the fast feedback monitors of the axes that
// asked for them; every second the servo status of every axis and up to 150 one-off reads
// that windows queued with slot_readParam; every 2.5 s the full monitor list of every axis.
// Nothing is waited for: the answers land in the register cells. At link-up it queues one
// read of every Pn parameter the parameter view shows.
//
// Threads: lives in the GUI thread, where its slots and the link-up handler run; the run step
// runs on the manager's watch thread. One mutex guards the lists, the queue and the
// accumulators; the run step holds it throughout (it only posts requests).
class WatchTask : public BaseTaskObj
{
    Q_OBJECT
public:
    explicit WatchTask(const TaskContext &context);
    ~WatchTask() override;

    bool InitAxisKvx() override;
    bool uiCheckRunCondition(int, QString &) override { return true; }
    bool uiSetRunConfig(int, QString &) override { return true; }
    bool uiSaveRunResult(int) override { return true; }
    // The monitor is switched by its thread only.
    bool taskStartTask(int) override { return false; }
    bool taskStopTask(int) override { return false; }
    bool taskRunTask(int axis, int periodMs) override;
    // With no fast list to read, the steps before the next status or full-list read.
    int quietStepsAhead() override;

    // What is queued and which axes run fast, for the communication console and tests.
    int pendingCount();
    QList<int> highRateAxes();

    // The registers of every step's fast read and of the full list, per axis.
    static const QList<int> &fullListIndexes();
    static const QList<int> &fastListIndexes();
    static constexpr int kServoStatusIndex = 1307;

public slots:
    // Queues one read per index and axis (index-major); registers the model lacks are
    // dropped, an axis-common register is read for axis 0 only.
    void slot_readParam(int area, const QList<int> &axisList, const QList<quint32> &indexList);
    void slot_feedbackHightFreq(int axisNum, bool isOpen);

private:
    void onLinkState(int commuState);

    std::mutex m_lock;
    QList<VirtualAddrCell> m_fullList;
    QList<QList<VirtualAddrCell>> m_fastLists;
    QList<int> m_highRateAxes;
    QList<VirtualAddrCell> m_pending;
    // Registers in m_pending: a register already waiting is not queued again, so a window
    // asking faster than the link answers cannot grow the queue without end.
    QSet<quint64> m_pendingKeys;
    int m_statusElapsed = 0;
    int m_fullElapsed = 250;
};
