#pragma once

#include "device/functions/HeldModeEnd.h"
#include "devicelib/nodes/CommuNode.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVector>

#include <atomic>
#include <functional>


// The drive's own speed-ripple detection of one axis in position mode: hands the drive the
// four settings, starts the detection operation, follows its state and reads the identified
// values, then switches the axis back.
//
// Thread: run() on its own thread; the settings are set and `results` read in the GUI thread
// only while the thread is not running. stopDetect() runs in the GUI thread and blocks until
// the run has finished.
class ReduceRippleThread : public QThread
{
    Q_OBJECT
public:
    enum Flag { FlagProgress = 0, FlagError = 2 };

    ReduceRippleThread(quint8 axis, CommuNode *node);
    ~ReduceRippleThread() override;

    quint8 axis() const { return m_axis; }

    // Interrupts and waits for a running detection, then leaves the drive's detection mode;
    // the mode writes happen also when nothing was running. True when the drive confirmed them.
    bool stopDetect();
    // Whether the drive confirmed the end sequence of the last run that wrote one; false: the
    // axis may still hold the detection mode. GUI thread, once the run has finished.
    bool endConfirmed() const { return m_endConfirmed.load(); }
    // What the axis's window tells when the drive did not confirm the end sequence.
    static QString endUnconfirmedText(quint8 axis);
    static QString unknownStateText();
    // Asks a running detection to end without waiting: it leaves the detection mode itself,
    // or, when the link was lost, ends at once without a write. GUI thread.
    void requestEnd(bool linkLost);
    // Starts the thread for the end sequence alone: a detection mode the drive still holds
    // from an earlier run (a lost link) is left without a new detection. GUI thread.
    void startEnd();
    // The detection mode and the end sequence's writes, for a drive that comes back holding it
    // during the stop phase.
    static HeldModeEnd heldModeEnd();

    // Sleeps between steps and the overall limit; tests shorten them.
    void setSleeper(const std::function<void(int ms)> &sleeper) { m_sleep = sleeper; }
    void setTimeLimitMs(qint64 ms) { m_limitMs = ms; }

    int accTime = 10;
    int moveSpeed = 100;
    int waitTime = 400;
    int pointCount = 360;
    // Values of the last detection that read all of them; never emptied.
    QList<uint32_t> results;
    // Runs that replaced `results`; a run that did not leaves nothing new to analyse.
    int resultRuns = 0;
    QVector<double> orders, amplitudes, phases;

signals:
    void signal_StateFlash(int flag, QString str);

protected:
    void run() override;

private:
    // What became of one write of the start, as the drive tells it.
    using Taken = CommuNode::WriteOutcome;
    // Writes `values` from operation `index` on; one the drive did not answer is settled by
    // reading the registers back (CommuNode::settleWrite).
    Taken startWrite(int index, const QList<quint32> &values) const;
    // The settings, the mode, command 4 and command 2, a pause after each but the last: true
    // when the drive took the mode and both commands. A refused settings write goes on: the
    // drive's state polls decide.
    bool startDetection();
    // The run's own end: the end sequence; idle once the drive confirmed it, else named as
    // unconfirmed unless whoever asked for the end tells it (the stop phase, stopDetect). The
    // window shows an unconfirmed end by endConfirmed.
    void finishRun();
    // Operation index 1 := 0, index 0 := 0 twice, each followed by a pause; true when the drive
    // confirmed them.
    bool endSequence(bool pauseAfterLast);
    void pause(int ms) const;
    // A pause between two polls, cut short by an interruption.
    void pollPause(int ms) const;

    quint8 m_axis;
    QPointer<CommuNode> m_node;
    std::function<void(int ms)> m_sleep;
    qint64 m_limitMs = 600000;
    std::atomic_bool m_linkLost{false};
    std::atomic_bool m_endOnly{false};
    // Whoever asked for the run's end tells what stays unconfirmed (the stop phase names it,
    // stopDetect answers it); cleared when the run ends.
    std::atomic_bool m_quietEnd{false};
    std::atomic_bool m_endConfirmed{true};
};
