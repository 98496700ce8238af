/*
 * Runs the drive's frequency analysis on one axis and reports the resonance and the notch filter
 * that was set. Each run step first compares the last servo reading with the state, moving between
 * servo off (1) and ready (2), and then handles the commands it took. In state 2 an amplitude is
 * remembered and a start command sends it together with the direction; state 3 then polls the
 * drive until it reports an end. A finished analysis returns to state 2 and queues its own save
 * command, so the results are stored without the user asking.
 */
#include "tasks/tuning/vib/EasyFFTask.h"

#include "app/api/Dialogs.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/TaskRunDialogs.h"

namespace {
using namespace tuningcmd;
constexpr quint32 kServoSwitch = 4;
constexpr quint32 kForward = 2;
constexpr quint32 kReverse = 3;
constexpr int kSaveCommand = 9;
} // namespace

EasyFFTask::EasyFFTask(const TaskContext &context) : TuningTask(context, Task_FFT, kPeriodMs)
{
    InitAxisKvx();
}

QString EasyFFTask::description()
{
    // Indentation is made of blanks, 16 before each line, and the text ends with 14 blanks and no
    // line break.
    const QString indent(16, QLatin1Char(' '));
    QString text = QStringLiteral("\n");
    for (const QString &line : {QStringLiteral("使机器产生振动，根据机器产生的振动检出共振频率，"),
                                QStringLiteral("再根据该共振频率设定相应的陷波滤波器，"),
                                QStringLiteral("从而去除高频振动和异常声音."), QStringLiteral("相关Prm：408,409,40C ")})
        text += indent + line + QLatin1Char('\n');
    return text + QString(14, QLatin1Char(' '));
}

QString EasyFFTask::notes()
{
    const QString indent(14, QLatin1Char(' '));
    return QStringLiteral("调整说明: \n") + indent + QStringLiteral("测试时可以将Pn408设置为0，再进入调谐。 \n") + indent;
}

bool EasyFFTask::InitAxisKvx()
{
    buildAxes(0, 1, [this](int axis, S_EasyFFTAxis &a) {
        a.stateCell = cellOf(axis, RegArea_Op, kStateRegister);
        a.amplitudeCell = cellOf(axis, RegArea_Op, kAmplitudeRegister);
        a.resonanceCell = cellOf(axis, RegArea_Op, kResonanceRegister);
        // The two notch registers directly follow the resonance register: 0x410 + 1 is 0x411 and
        // 0x410 + 2 is 0x412.
        a.notch1Cell = cellOf(axis, RegArea_Op, kResonanceRegister + 1);
        a.notch2Cell = cellOf(axis, RegArea_Op, kResonanceRegister + 2);
        a.pn456 = cellOf(axis, RegArea_Pn, 0x456);
        a.pn453 = cellOf(axis, RegArea_Pn, 0x453);
        a.pn454 = cellOf(axis, RegArea_Pn, 0x454);
        a.servoCell = cellOf(axis, RegArea_Mon, kServoRegister);
        a.resultCells = {cellOf(axis, RegArea_Pn, 0x408), cellOf(axis, RegArea_Pn, 0x409),
                         cellOf(axis, RegArea_Pn, 0x40C)};
    });
    return true;
}

bool EasyFFTask::uiCheckRunCondition(int axis, QString &)
{
    S_EasyFFTAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    FunctionDescription dialog(description(), notes(), dialogParent());
    // Only an accepted dialog allows the start; cancelling or closing it gives false.
    return execUnlocked(guard, &dialog) == QDialog::Accepted;
}

bool EasyFFTask::taskStartTask(int axis)
{
    S_EasyFFTAxis *a = axisAt(axis);
    if (!a)
        return false;
    Guard guard(*a->lock);
    // Even a refused mode write is followed by command 0 and mode 0.
    if (!writeCell(a->modeCell, kMode))
        return abandonStart(*a);
    // The outcome of this read does not stop the start, whereas the amplitude and the two
    // frequencies below are required because they are reported at once. It has to come before the
    // snapshots, which are taken from the same cells.
    readCells(a->resultCells);
    if (!readCells({a->pn456, a->pn453, a->pn454}))
        return abandonStart(*a);
    takeSnapshots(a->resultCells);
    pushResult(axis, 2, uint(a->pn456->getRegValue(0)));
    pushResult(axis, 3, uint(a->pn453->getRegValue(0)));
    pushResult(axis, 4, uint(a->pn454->getRegValue(0)));
    setState(axis, 1);
    return true;
}

bool EasyFFTask::startAnalysis(S_EasyFFTAxis &a, bool forward)
{
    // All three cells are needed, and the register definitions are read through these pointers
    // below, so a missing one ends the start before anything is sent.
    if (!a.amplitudeCell || !a.pn456 || !a.commandCell)
        return false;
    const QPair<RegisterCell *, quint32> command{a.commandCell, forward ? kForward : kReverse};
    const QList<QPair<RegisterCell *, quint32>> settings{{a.amplitudeCell, a.amplitude}, {a.pn456, a.amplitude}};
    // The node sends the 2-byte registers of a call before the 4-byte ones: one call only
    // where that keeps the command last.
    const int commandLength = a.commandCell->getRegDef().DataLength();
    // With a 4-byte command, 2-byte settings go out ahead of it. With a 2-byte command and 2-byte
    // settings all are in one group, and the command is last in the list. A 2-byte command beside
    // a 4-byte setting would overtake it, so that case is split into two calls.
    const bool oneCall = commandLength == 4
        || std::all_of(settings.begin(), settings.end(),
                       [&](const auto &s) { return s.first->getRegDef().DataLength() == commandLength; });
    if (oneCall)
        return writeCells(settings + QList<QPair<RegisterCell *, quint32>>{command}, kOpWaitMs,
                          CommuIF::DFPriority_Normal, true);
    // The command is sent only after the settings were written, so a failed write does not start
    // an analysis with another amplitude.
    return writeCells(settings, kOpWaitMs, CommuIF::DFPriority_Normal, true)
        && writeCells({command}, kOpWaitMs, CommuIF::DFPriority_Normal, true);
}

bool EasyFFTask::taskRunTask(int axis, int)
{
    S_EasyFFTAxis *a = axisAt(axis);
    Guard guard;
    if (!a || !lockForRun(*a, guard))
        return true;
    const int state = getState(axis);
    // Taken before the state changes below: a command sent once the new state was announced
    // is the next step's, not dropped as one of the old state's. A busy state lock leaves the
    // commands queued for the next step.
    const QList<S_TaskMsg> commands = state < 0 ? QList<S_TaskMsg>() : takeAllCommands(axis);
    // This uses the value the cell already holds and causes no communication. The servo result is
    // reported in each step that gets the lock, even when the state could not be read.
    if (a->servoCell && a->servoCell->getRegValue(0) == kServoOn) {
        // The local state keeps its old value: a step that finds the servo on in state 1 announces
        // state 2, but the part for state 2 below first runs in the next step.
        if (state == 1)
            setState(axis, 2);
        pushResult(axis, 1, true);
    } else {
        if (state == 2 || state == 3)
            setState(axis, 1);
        pushResult(axis, 1, false);
    }
    if (state < 0)
        return true;
    // Servo switching has its own pass, so it goes ahead of the other commands of the batch
    // whatever their order. Success is not reported here; it shows in a later servo reading.
    for (const S_TaskMsg &msg : commands)
        if (msg.type == 0 && !writeCell(a->commandCell, kServoSwitch))
            pushResult(axis, 10, QStringLiteral("伺服状态切换失败!"));
    if (state == 2) {
        for (const S_TaskMsg &msg : commands) {
            if (msg.type == 2) {
                // Only remembered here; startAnalysis sends it. An amplitude therefore has to be
                // queued before the start command it is meant for.
                a->amplitude = quint16(msg.value.toUInt() & 0xFFFFu);
            } else if (msg.type == 5) {
                if (startAnalysis(*a, msg.value.toBool()))
                    setState(axis, 3);
                else
                    pushResult(axis, 10, QStringLiteral("启动失败!"));
            } else if (msg.type == kSaveCommand) {
                if (!writeCell(a->commandCell, kSave))
                    pushResult(axis, 10, QStringLiteral("写EEPROM失败!"));
            }
        }
    } else if (state == 3) {
        followAnalysis(axis, *a);
    }
    return true;
}

void EasyFFTask::followAnalysis(int axis, S_EasyFFTAxis &a)
{
    // A failed poll keeps state 3, and the next step asks again.
    if (!readCell(a.stateCell))
        return;
    switch (a.stateCell->getRegValue(0)) {
    case 0: {
        // When the results cannot be read, the axis becomes ready again without the finished
        // message and without a save.
        if (!readCells({a.resonanceCell, a.notch1Cell, a.notch2Cell})) {
            pushResult(axis, 10, QStringLiteral("结果读取失败!"));
            setState(axis, 2);
            break;
        }
        const quint32 notch1 = a.notch1Cell->getRegValue(0) & 0xFFFFu;
        const quint32 notch2 = a.notch2Cell->getRegValue(0) & 0xFFFFu;
        pushResult(axis, 6, QString::number(a.resonanceCell->getRegValue(0) & 0xFFFFu));
        // The first notch has priority. With 0 and 850 the result is 850 and No.2; with 600 and
        // 850 only 600 and No.1 are reported.
        if (notch1 != 0) {
            pushResult(axis, 7, QString::number(notch1));
            pushResult(axis, 8, QStringLiteral("No.1 Notch filter"));
        } else if (notch2 != 0) {
            pushResult(axis, 7, QString::number(notch2));
            pushResult(axis, 8, QStringLiteral("No.2 Notch filter"));
        } else {
            pushResult(axis, 7, QStringLiteral("0"));
            pushResult(axis, 8, QStringLiteral("No Notch filters set"));
        }
        // Sent after results 6 to 8, so the values have been reported by the time the end is
        // announced.
        pushResult(axis, 5);
        // The save command is acted on in state 2 only, so the state is set before the command is
        // queued.
        setState(axis, 2);
        pushCommand(axis, kSaveCommand); // kept in EEPROM one period later
        break;
    }
    case 2:
        pushResult(axis, 10, QStringLiteral("未能检出振动!"));
        // State 1 is not a dead end: if the servo is still on, the next step moves on to state 2.
        setState(axis, 1);
        break;
    case 3:
        pushResult(axis, 10, QStringLiteral("执行发送错误!"));
        setState(axis, 1);
        break;
    default:
        break;
    }
}

bool EasyFFTask::taskStopTask(int axis)
{
    return stopOperation(axis);
}

bool EasyFFTask::uiSaveRunResult(int axis)
{
    S_EasyFFTAxis *a = axisAt(axis);
    if (!a)
        return false;
    // The analysis is saved by the task itself; the dialog only shows the change.
    return confirmParams(*a, a->resultCells);
}
