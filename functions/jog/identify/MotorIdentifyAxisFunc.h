#pragma once

#include "device/functions/BaseAxisFunc.h"
#include "device/functions/HeldModeEnd.h"
#include "device/functions/IDriveSequenceOwner.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QPointer>

#include <atomic>

class CommuNode;
class QGroupBox;
class QPushButton;
class QTextBrowser;

// One axis of the motor parameter identification: enters the identification mode with the
// servo on, starts a run whose worker (a thread of the global pool) polls the drive until it
// reports the end or the time limit passes, reads the five results and leaves the mode.
// The buttons, the flag and the result handler belong to the GUI thread; the result values
// are written by the worker only and read after its future finished.
class MotorIdentifyAxisFunc : public BaseAxisFunc, public IDriveSequenceOwner
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeLimitMs = 20000;

    MotorIdentifyAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    // Asks a run still in progress to stop at its next poll and waits for its leave step (and
    // for a leave step of the stop phase).
    ~MotorIdentifyAxisFunc() override;

    QPointer<QWidget> widget() override;
    bool entered() const { return m_entered; }
    int pendingRuns() const { return m_pending.size(); }
    // How long a run polls before it gives up; set before a start.
    void setTimeLimitMs(int ms) { m_timeLimitMs = ms; }

    // The stop phase: a run ends at its next poll with its leave step; an axis only entered
    // takes its leave step on a pool thread, and the phase polls for both.
    QStringList runningSequences() const override;
    void requestSequenceStop() override;
    bool waitSequencesStopped(QDeadlineTimer deadline) override;
    // The identification mode and the leave step's writes, for a drive that comes back holding
    // it during the stop phase.
    static HeldModeEnd heldModeEnd();

    QGroupBox *groupBox = nullptr;
    QTextBrowser *textBrowser = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QPushButton *pushButton_ServoSwitch = nullptr;
    QPushButton *pushButton_Start = nullptr;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_PushButton_switch();
    void slot_PushButton_start();
    QString run();

private slots:
    void slot_runFinished();

private:
    void setupForm();
    void styleButtons();
    QPointer<CommuNode> node() const;
    bool writeOp(const QPointer<CommuNode> &n, int index, quint32 value) const;
    // Servo command again, then mode 0; true when both were accepted.
    bool leaveStep(const QPointer<CommuNode> &n) const;
    // After a write whose answer was lost: whether the drive holds `value` in the operation
    // register, read back (Unknown when that read got no answer either). Any thread.
    enum class Held { Yes, No, Unknown };
    Held holds(const QPointer<CommuNode> &n, int index, quint32 value) const;
    // The leave step, settled by reading the mode back where the drive did not confirm it:
    // No (the drive left), Yes (it refused and keeps the mode) or Unknown (unconfirmed, and the
    // drive still holds the mode or did not answer: the user is told). Any thread.
    Held leaveSettled(const QPointer<CommuNode> &n) const;
    // After a leave step, in the GUI thread; `tell`: a leave whose outcome is not known is named
    // to the user (outside the stop phase, which names it itself).
    void leftMode(bool ok, bool tell = false);
    void critical(const QString &text);

    QWidget *m_panel = nullptr;
    bool m_entered = false;
    QList<QFuture<QString>> m_pending;
    QFuture<void> m_leaving; // the stop phase's leave step of an axis only entered
    QFutureWatcher<QString> m_watcher;
    QList<quint32> m_results;
    QPointer<CommuNode> m_runNode; // the node of the run in progress, taken in the GUI thread
    std::atomic_bool m_stop{false};
    // The link dropped: a run ends without its leave step.
    std::atomic_bool m_linkLost{false};
    bool m_phaseStopped = false; // GUI thread: the stop phase ended the run
    int m_timeLimitMs = DefaultTimeLimitMs;
};
