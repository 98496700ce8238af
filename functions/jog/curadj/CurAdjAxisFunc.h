#pragma once

#include "device/functions/BaseAxisFunc.h"
#include "device/functions/HeldModeEnd.h"
#include "device/functions/IDriveSequenceOwner.h"

#include <QFuture>
#include <QPointer>
#include <QSharedPointer>

#include <functional>
#include <optional>

class CommuNode;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RegTaskFuture;
struct S_RegResult;

// One axis of the current zero adjustment: nulls the U and V current-detection offsets
// (PnE50, PnE51) either by the drive's automatic measurement or by manual ±1 steps. Writes the
// operation registers itself and waits for each answer, the automatic run and the manual
// phase choice and steps on the task manager's worker while the GUI thread serves events, the
// rest in the GUI thread. An adjustment mode stays set between clicks until the end button;
// the stop phase sends the same leave writes without waiting and checks their answers when it
// polls.
// GUI thread.
class CurAdjAxisFunc : public BaseAxisFunc, public IDriveSequenceOwner
{
    Q_OBJECT
public:
    CurAdjAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    ~CurAdjAxisFunc() override;

    QPointer<QWidget> widget() override;

    // The form's controls, by their form names.
    QPushButton *pushButton_auto = nullptr;
    QPushButton *pushButton_manual = nullptr;
    QPushButton *pushButton_cancel = nullptr;
    QGroupBox *groupBox_auto = nullptr;
    QLabel *label_auto_state = nullptr;
    QLineEdit *lineEdit_auto_U = nullptr;
    QLineEdit *lineEdit_auto_V = nullptr;
    QGroupBox *groupBox_manual = nullptr;
    QLabel *label_manual_state = nullptr;
    QPushButton *pushButton_U = nullptr;
    QPushButton *pushButton_V = nullptr;
    QPushButton *pushButton_add = nullptr;
    QPushButton *pushButton_subtract = nullptr;
    QButtonGroup *modeGroup = nullptr;

    bool phaseU() const { return m_phaseU; }
    // Whether an adjustment mode this window set is still on the drive.
    bool entered() const { return m_entered; }

    QStringList runningSequences() const override;
    void requestSequenceStop() override;
    bool waitSequencesStopped(QDeadlineTimer deadline) override;
    // The automatic and the manual adjustment mode, each with the end button's leave writes,
    // for a drive that comes back holding one during the stop phase.
    static QList<HeldModeEnd> heldModeEnds();

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private slots:
    void slot_modeClicked(int id);
    void slot_selectU();
    void slot_selectV();
    void slot_add();
    void slot_subtract();

private:
    void setupForm();
    QPointer<CommuNode> node() const;
    // Empty on success, else the failure text of the step; `out` gets the answer.
    static QString waitStep(const QSharedPointer<RegTaskFuture> &future, int limitMs, const QString &noAnswer,
                            const QString &refused, S_RegResult *out = nullptr);
    // The drive calls below take the node and axis and touch nothing of the window: the
    // automatic run makes them on the task manager's worker. Any thread but the node's own.
    // `frameMs`: the frame's answer limit; a write the drive answers at once gets the link's
    // answer time, so that a lost answer does not hold the link for the read-back.
    static QSharedPointer<RegTaskFuture> writeOp(CommuNode *n, quint8 axis, int index, quint32 value,
                                                 int frameMs = -1);
    // Enters a mode (operation register `index`); a lost answer is settled by reading the
    // register back. An empty text when the drive holds the mode, else the failure to show.
    static QString enterSettled(CommuNode *c, quint8 axis, int index, quint32 mode);
    // Starts the automatic measurement; an answer that did not come is settled by reading the
    // mode and execute registers back (`earlierMayStand`: an execute of an earlier run may
    // still stand there, so a 1 read back proves nothing). Empty once the drive took it.
    static QString executeSettled(CommuNode *c, quint8 axis, bool earlierMayStand);
    static QSharedPointer<RegTaskFuture> readOffsets(CommuNode *n, quint8 axis);
    // Empty on success; the two offsets in `u` and `v`.
    static QString readBothOffsets(CommuNode *n, quint8 axis, int limitMs, quint32 *u, quint32 *v);
    void runAutomatic();
    void enterManual();
    void endAdjustment();
    // `work` on the task manager's worker while this thread serves events (here without a
    // manager); `result` gets its answer. False when a close deleted this window meanwhile.
    bool runServed(const std::function<int()> &work, int *result = nullptr);
    // A manual command (operation register 5) given the link's answer time; `lost` when its
    // answer did not come (the drive may have done it), with the no-answer text as error.
    struct Command
    {
        QString error;
        bool lost = false;
    };
    static Command command(CommuNode *c, quint8 axis, quint32 value, const QString &refused);
    // The phase's offset read; empty on success, else the phase's read failure.
    static QString readPhase(CommuNode *c, quint8 axis, bool phaseU, quint32 *value);
    // The manual state line where a command's outcome stayed unknown.
    static QString unknownText();
    // Chooses a phase (a lost answer settled by reading the command register back) and shows
    // its offset.
    void selectPhase(bool phaseU);
    // Steps the chosen phase's offset (a lost answer settled by the offset read after it) and
    // shows it.
    void step(bool up);
    // Shows the chosen phase's offset as the drive gave it, kept for the next step.
    void showOffset(quint32 value);
    void manualFailed(const QString &text);
    // The four zero writes that leave either adjustment mode, queued in order; their answers.
    QFuture<bool> leaveModes();
    // The leave writes, step by step (operation register, 0).
    static QList<QList<QPair<int, quint32>>> leaveSteps();
    // Whether a leave write of the stop phase still waits for its answer (looks, never waits).
    bool leavePending() const;
    void showIdle();

    QWidget *m_panel = nullptr;
    bool m_entered = false;
    bool m_phaseU = true;
    // The chosen phase's offset as last read from the drive, while nothing since may have
    // changed it unseen.
    std::optional<quint32> m_offset;
    // An execute of this window's automatic run may still stand on the drive (until a
    // confirmed end).
    bool m_executed = false;
    // The stop phase's leave writes until all are answered (or failed).
    QList<QFuture<bool>> m_leaving; // leaves running or done, true when the drive confirmed
};
