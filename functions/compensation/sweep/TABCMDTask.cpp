#include "functions/compensation/sweep/TABCMDTask.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/ServedWaits.h"
#include "device/model/DeviceModel.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/compensation/sweep/SweepMath.h"
#include "tasks/core/TaskManager.h"
#include "tasks/dialogs/TaskRunDialogs.h"

#include <QDebug>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <qcustomplot.h>

const uint S_SweepAxisRecord::CellIndex[CellCount] = {0, 1, 8, 0x100, 0x101, 0x103, 0x10A, 0x300, 0x301, 0x302, 0x303};

namespace {

constexpr int kSweepWaitMs = 5000;
// The mode read of a link-up.
constexpr int kHeldModeWaitMs = 1000;
constexpr quint32 kSweepMode = 0x2007;
constexpr int kPauseMs = 500;
constexpr int kBlockWords = 256;
constexpr int kTraceBlock = 500;
constexpr int kTableWords = 4096;
constexpr uint kTableStart = 0x10000;
constexpr CommuIF::E_DFPriority kSweepPrio = CommuIF::DFPriority_Normal;

QString busyText()
{
    return TABCMDTask::tr("任务正在执行！");
}

QString stoppedText()
{
    return TABCMDTask::tr("任务已停止！");
}

// A refused excitation table is a refused register write like the start-up's: the same text.
QString tableFailedText()
{
    return TABCMDTask::tr("激励功能启动失败 请检查相关寄存器错误！");
}

QString tableUnknownText()
{
    return TABCMDTask::tr("驱动器未应答，激励表是否写入未知！");
}

QString startFailedText()
{
    return TABCMDTask::tr("激励功能启动失败 请检查相关寄存器错误！");
}

// Texts of the drive's stop states 100-106.
QString stopText(int state)
{
    switch (state) {
    case 100:
        return TABCMDTask::tr("旋转量/移动量限制检测");
    case 101:
        return TABCMDTask::tr("扭矩限制检测");
    case 102:
        return TABCMDTask::tr("伺服断电");
    case 103:
        return TABCMDTask::tr("超行程");
    case 104:
        return TABCMDTask::tr("主电路电源OFF");
    case 105:
        return TABCMDTask::tr("发生警报");
    case 106:
        return TABCMDTask::tr("HWBB状态");
    default:
        return QString();
    }
}

void fill(QCPGraphDataContainer &c, const QVector<double> &keys, const QVector<double> &values)
{
    c.clear();
    QVector<QCPGraphData> points;
    points.reserve(keys.size());
    for (int i = 0; i < keys.size(); ++i)
        points.append(QCPGraphData(keys.at(i), values.at(i)));
    c.add(points, true);
}

void split(const QCPGraphDataContainer &c, QVector<double> *keys, QVector<double> *values)
{
    keys->clear();
    values->clear();
    for (auto it = c.constBegin(); it != c.constEnd(); ++it) {
        keys->append(it->key);
        values->append(it->value);
    }
}

} // namespace

TABCMDTask::TABCMDTask(const TaskContext &context) : BaseTaskObj(context, Task_TableRun, 500)
{
    const auto start = std::chrono::steady_clock::now();
    m_clock.sleep = [](int ms) { QThread::msleep(ulong(ms)); };
    m_clock.nowMs = [start] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                          .count());
    };
    // Connected once: each finished run is reported once.
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &TABCMDTask::collect);
    InitAxisKvx();
}

TABCMDTask::~TABCMDTask()
{
    // A sweep still running holds its record: it ends at its next step (the stop phase has
    // already sent its end sequence while the link was up), then the records go.
    m_cancel.store(StopSilently);
    for (QFuture<QString> &f : m_pending)
        f.waitForFinished();
    m_ending.waitForFinished();
    qDeleteAll(m_records);
}

void TABCMDTask::setClock(const Clock &clock)
{
    m_clock = clock;
}

double TABCMDTask::basePeriodUs() const
{
    const QPointer<CommuNode> node = commuNode();
    return node ? node->getServoBaseInfo().sampTime / 10.0 : 0.0;
}

bool TABCMDTask::InitAxisKvx()
{
    qDeleteAll(m_records);
    m_records.clear();
    ServoModel *servo = servoModel();
    for (int axis = 0; axis < axisCount(); ++axis) {
        auto *r = new S_SweepAxisRecord;
        for (int c = 0; c < S_SweepAxisRecord::CellCount; ++c)
            r->cells[c] = servo ? servo->getRegisterCell(quint8(axis), RegArea_Op, S_SweepAxisRecord::CellIndex[c])
                                : nullptr;
        r->excitation.reset(new QCPGraphDataContainer);
        r->feedback.reset(new QCPGraphDataContainer);
        r->gain.reset(new QCPGraphDataContainer);
        r->phase.reset(new QCPGraphDataContainer);
        r->setting.axis = 0;
        r->setting.dataLen = kTableWords;
        m_records.append(r);
    }
    m_traceNames.clear();
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *m = a ? a->deviceManager() : nullptr;
    DeviceModel *model = m ? m->getDeviceModel(deviceIndex()) : nullptr;
    if (model) {
        const auto &table = model->getDatabaseEntry().TraceValueTable;
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            m_traceNames.insert(int(it->SelNo), it->Names.getName());
    }
    return true;
}

QString TABCMDTask::setSweepConfig(const S_SweepSetting &s)
{
    S_SweepAxisRecord *r = record(s.axis);
    if (!r)
        return QString();
    // The excitation table and the trace tables belong to the running sweep.
    if (m_busy.load())
        return busyText();
    // The drive's excitation table holds 4096 words: more would be written past its end.
    if (s.dataLen > kTableWords)
        return tr("采样点数 %1 超出激励表长度 %2！").arg(s.dataLen).arg(kTableWords);
    r->setting = s;
    // Until every word of this configuration is acknowledged the axis has no table to play.
    r->tableRefused = true;
    const double t = basePeriodUs();
    const int g = int(qMax<quint32>(1, s.sampMultiple));
    const QVector<qint16> samples = SweepMath::chirp(s.dataLen, t, g, s.beginFreq, s.endFreq, s.amplitude, s.offset);
    r->excitation->clear();
    QVector<QCPGraphData> points;
    points.reserve(samples.size());
    for (int k = 0; k < samples.size(); ++k)
        points.append(QCPGraphData(k * t * 0.001 * g, samples.at(k)));
    r->excitation->add(points, true);

    const QPointer<CommuNode> node = commuNode();
    if (!node)
        return tableFailedText();
    using Cell = S_SweepAxisRecord;
    const quint32 inject = (s.injectPos & 0xFF) | (s.closeUntune ? 1u << 8 : 0) | (s.closeEGear ? 1u << 9 : 0)
                           | (s.closePosFilter ? 1u << 10 : 0);
    const std::pair<int, quint32> listed[] = {
        {Cell::CtrlMode, s.ctrlMode},           {Cell::PosLimit, quint32(s.posLimit)},
        {Cell::InjectPos, inject},              {Cell::ChannelMask, 0xFFFF},
        {Cell::TraceSlots, 3},                  {Cell::TraceFormat, 3},
        {Cell::TraceMultiple, quint32(g)},      {Cell::TraceLength, quint32(s.dataLen)}};
    QList<QPair<RegisterCell *, uint32_t>> pairs;
    for (const auto &p : listed)
        if (RegisterCell *c = r->cells[p.first])
            pairs.append({c, p.second});
    if (pairs.size() != int(std::size(listed)))
        return tableFailedText();

    // The blocks after the settings: axis 0's trace channel tables (for every axis), then the
    // axis's whole table, the excitation followed by zeros, each word written once.
    QList<QPair<VirtualAddrCell, QList<uint32_t>>> blocks;
    QList<uint32_t> axes, items, zeros;
    for (int i = 0; i < 16; ++i) {
        axes << uint32_t(s.axis);
        items << (i == 1 ? s.feedbackCode : i == 2 ? 1u : 0u);
        zeros << 0u;
    }
    for (const auto &t : {std::make_pair(0x120, &axes), std::make_pair(0x130, &items), std::make_pair(0x140, &zeros),
                          std::make_pair(0x150, &zeros)})
        blocks.append({VirtualAddrCell(0, RegArea_Op, t.first), *t.second});
    const quint8 axis = quint8(s.axis);
    for (int offset = 0; offset < kTableWords; offset += kBlockWords) {
        QList<uint32_t> words;
        for (int k = offset; k < offset + kBlockWords; ++k)
            words << (k < samples.size() ? uint32_t(quint16(samples.at(k))) : 0u);
        blocks.append({VirtualAddrCell(axis, RegArea_Op, int(kTableStart + offset)), words});
    }

    // The writes run on the task manager's worker while this thread serves events (a lost answer
    // costs one answer time); each write left unanswered is settled by reading it back. A
    // refused or untaken write lets the rest go, the table refused; a silent drive ends them.
    const auto work = [node, pairs, blocks] {
        using Outcome = CommuNode::WriteOutcome;
        if (!node)
            return int(Outcome::NotTaken);
        bool taken = node->WriteRegCellListBlock(pairs, false, kSweepPrio, kSweepWaitMs);
        if (!taken) {
            const Outcome o = node->settleWrite(pairs);
            if (o == Outcome::Unknown)
                return int(o);
            taken = o == Outcome::Taken;
        }
        for (const auto &b : blocks) {
            if (node->WriteOneParmBlock(b.first, b.second, 2, kSweepPrio, kSweepWaitMs))
                continue;
            if (CommuNode::lastCallAnswered() || !writeRefusal().isEmpty()) {
                taken = false;
                continue;
            }
            QList<uint32_t> held;
            if (!node->ReadOneParmBlock(held, b.first, 2, uint16_t(b.second.size()), CommuIF::DFPriority_High,
                                        uint16_t(node->actionWaitMs())))
                return int(Outcome::Unknown);
            for (int k = 0; k < b.second.size(); ++k)
                taken = taken && k < held.size() && (held.at(k) & 0xFFFF) == (b.second.at(k) & 0xFFFF);
        }
        return int(taken ? Outcome::Taken : Outcome::NotTaken);
    };
    const QPointer<TABCMDTask> self(this);
    TaskManager *tasks = manager();
    const auto outcome =
        CommuNode::WriteOutcome(tasks ? tasks->runServed(work, int(CommuNode::WriteOutcome::Unknown)) : work());
    // A close meanwhile deleted the task.
    if (!self)
        return QString();
    switch (outcome) {
    case CommuNode::WriteOutcome::Taken:
        r->tableRefused = false;
        return QString();
    case CommuNode::WriteOutcome::Unknown:
        return tableUnknownText();
    default:
        return tableFailedText();
    }
}

QString TABCMDTask::startRun(int axis)
{
    S_SweepAxisRecord *r = record(axis);
    bool expected = false;
    // The stop phase's end of a held axis is a run of its own.
    if (!r || !m_ending.isFinished() || !m_busy.compare_exchange_strong(expected, true))
        return busyText();
    if (!r->lock.tryLock(1)) {
        m_busy.store(false);
        return busyText();
    }
    r->lock.unlock();
    // Nothing goes to a drive whose boot loader a transfer holds.
    const QString transfer = TaskManager::transferStartRefusal(commuNode().data());
    if (!transfer.isEmpty()) {
        m_busy.store(false);
        return transfer;
    }
    m_cancel.store(RunOn);
    m_runAxis.store(axis);
    // The run takes a held mode over: it ends the axis itself.
    setHeld(axis, false);
    QFuture<QString> f = QtConcurrent::run([this, axis] { return run(axis); });
    m_pending.append(f);
    m_watcher.setFuture(f);
    return QString();
}

QList<int> TABCMDTask::ownRunAxes() const
{
    QList<int> axes;
    for (const QFuture<QString> &f : m_pending) {
        if (!f.isFinished()) {
            axes << m_runAxis.load();
            break;
        }
    }
    for (int axis : heldAxes()) {
        if (!axes.contains(axis))
            axes << axis;
    }
    return axes;
}

QList<int> TABCMDTask::heldAxes() const
{
    QList<int> axes;
    const quint32 held = m_held.load();
    for (int axis = 0; axis < 32; ++axis) {
        if (held & (1u << axis))
            axes << axis;
    }
    return axes;
}

void TABCMDTask::setHeld(int axis, bool held)
{
    if (axis < 0 || axis >= 32)
        return;
    if (held)
        m_held.fetch_or(1u << axis);
    else
        m_held.fetch_and(~(1u << axis));
}

void TABCMDTask::requestOwnRunStop(bool linkLost)
{
    m_cancel.store(linkLost ? StopSilently : StopWithEnd);
    if (linkLost) {
        // Nothing is written over a lost link; the link-up reads what the drive holds.
        m_held.store(0);
        return;
    }
    QList<int> axes = heldAxes();
    for (const QFuture<QString> &f : m_pending) {
        if (!f.isFinished())
            axes.removeAll(m_runAxis.load()); // the run ends its own axis
    }
    if (axes.isEmpty() || !m_ending.isFinished())
        return;
    m_ending = QtConcurrent::run([this, axes] {
        for (int axis : axes)
            endRun(axis);
    });
}

bool TABCMDTask::waitOwnRun(QDeadlineTimer deadline)
{
    for (;;) {
        bool running = !m_ending.isFinished();
        for (const QFuture<QString> &f : m_pending)
            running = running || !f.isFinished();
        if (!running)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

bool TABCMDTask::adoptHeldMode(int axis, quint32 mode)
{
    if (mode != kSweepMode || !record(axis))
        return false;
    for (const QFuture<QString> &f : m_pending) {
        if (!f.isFinished() && m_runAxis.load() == axis)
            return false; // the run follows the drive itself
    }
    setHeld(axis, true);
    return true;
}

bool TABCMDTask::followDriveModes()
{
    const QPointer<CommuNode> node = commuNode();
    if (!node)
        return false;
    QList<RegisterCell *> cells;
    for (S_SweepAxisRecord *r : qAsConst(m_records)) {
        if (RegisterCell *mode = r->cells[S_SweepAxisRecord::Mode])
            cells << mode;
    }
    if (cells.isEmpty() || !node->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_Normal, kHeldModeWaitMs))
        return false;
    for (int axis = 0; axis < m_records.size(); ++axis) {
        if (RegisterCell *mode = m_records.at(axis)->cells[S_SweepAxisRecord::Mode])
            setHeld(axis, quint32(mode->getRegValue(0)) == kSweepMode);
    }
    return true;
}

QString TABCMDTask::endUnconfirmedText(int axis)
{
    return tr("轴 %1 - %2: 结束指令未得到驱动器应答").arg(axis).arg(g_DriveTaskMap.value(Task_TableRun).name);
}

bool TABCMDTask::cancelled(int axis)
{
    const int cancel = m_cancel.load();
    if (cancel == RunOn)
        return false;
    // The stop phase names what its end leaves unconfirmed.
    if (cancel == StopWithEnd)
        endRun(axis);
    return true;
}

void TABCMDTask::collect()
{
    if (m_pending.isEmpty())
        return;
    QFuture<QString> f = m_pending.takeFirst();
    if (!f.isFinished())
        return;
    m_busy.store(false);
    emit signal_finished(f.result());
}

CommuNode::WriteOutcome TABCMDTask::startWrite(RegisterCell *cell, quint32 value)
{
    const QPointer<CommuNode> node = commuNode();
    if (!node || !cell)
        return CommuNode::WriteOutcome::NotTaken;
    if (node->WriteRegCellListBlock({{cell, value}}, false, kSweepPrio, kSweepWaitMs))
        return CommuNode::WriteOutcome::Taken;
    return node->settleWrite({{cell, value}});
}

bool TABCMDTask::endRun(int axis)
{
    S_SweepAxisRecord *r = record(axis);
    RegisterCell *command = r ? r->cells[S_SweepAxisRecord::Command] : nullptr;
    RegisterCell *mode = r ? r->cells[S_SweepAxisRecord::Mode] : nullptr;
    CommuNode *node = commuNode().data();
    if (!node || !command || !mode)
        return false;
    // End frames, each tried again until the drive confirmed it.
    const bool confirmed = node->endWrites({{{command, 0u}}, {{mode, 0u}}}, node->endBound(2));
    if (!confirmed)
        qWarning() << "TABCMDTask::endRun" << "axis" << axis << "end not confirmed by the drive";
    // Unconfirmed, the axis may still run the sweep: the next stop ends it. Over a lost link the
    // link-up reads what it holds.
    setHeld(axis, !confirmed && node->getCommuState() == CommuState_Online);
    return confirmed;
}

QString TABCMDTask::ended(int axis, bool confirmed, const QString &text) const
{
    return confirmed ? text : text + QLatin1Char('\n') + endUnconfirmedText(axis);
}

QString TABCMDTask::run(int axis)
{
    S_SweepAxisRecord *r = record(axis);
    if (!r)
        return startFailedText();
    QMutexLocker locker(&r->lock);
    using Cell = S_SweepAxisRecord;
    const double t = basePeriodUs();
    const int n = r->setting.dataLen;
    const int g = int(qMax<quint32>(1, r->setting.sampMultiple));
    const QPointer<CommuNode> node = commuNode();
    RegisterCell *state = r->cells[Cell::RunState];
    if (!node || !r->cells[Cell::Mode] || !r->cells[Cell::Command] || !state)
        return startFailedText();
    // A configuration the drive refused in part leaves no table to play: nothing is started.
    if (r->tableRefused)
        return tableFailedText();

    // Start-up. A write the drive did not answer is settled by reading it back; one the drive
    // did not take, refused, or whose read-back went unanswered too fails the start at once,
    // and the end sequence takes the axis out of whatever it may have taken.
    {
        // The user's start: a lost frame costs the link's answer time, not the write's whole
        // wait, so the read-back and the end sequence after it still find the link free.
        const CommuNode::ActionWaits action;
        using Outcome = CommuNode::WriteOutcome;
        if (startWrite(r->cells[Cell::Mode], 0) != Outcome::Taken
            || startWrite(r->cells[Cell::Mode], kSweepMode) != Outcome::Taken)
            return ended(axis, endRun(axis), startFailedText());
        m_clock.sleep(kPauseMs);
        if (cancelled(axis))
            return stoppedText();
        if (startWrite(r->cells[Cell::Command], 4) != Outcome::Taken)
            return ended(axis, endRun(axis), startFailedText());
        m_clock.sleep(kPauseMs);
        if (cancelled(axis))
            return stoppedText();
        if (startWrite(r->cells[Cell::Command], 2) != Outcome::Taken)
            return ended(axis, endRun(axis), startFailedText());
    }

    // The table takes N * g * T on top of the drive's own start.
    const qint64 limit = kSweepWaitMs + qint64(std::ceil(n * g * t / 1000.0));
    const qint64 begin = m_clock.nowMs();
    auto readState = [&] {
        node->ReadRegCellListBlock({state}, false, kSweepPrio, kSweepWaitMs);
        return int(state->getRegValue(0));
    };
    int v = readState();
    while (v != 2) {
        if (cancelled(axis))
            return stoppedText();
        v = readState();
        m_clock.sleep(kPauseMs);
        if (cancelled(axis))
            return stoppedText();
        const bool late = m_clock.nowMs() - begin > limit;
        if (v == 0 || v == 1) {
            if (late)
                return ended(axis, endRun(axis), tr("执行等待超时！"));
            continue;
        }
        if (v == 2) {
            if (late)
                return ended(axis, endRun(axis), tr("执行等待超时！"));
            break;
        }
        const QString text = stopText(v);
        return ended(axis, endRun(axis), text.isEmpty() ? tr("未知状态：%1").arg(v) : text);
    }

    // The feedback is trace slot 1: indexes N to 2N - 1 of axis 0's buffer.
    QList<uint32_t> words;
    for (int s = 0; s < n; s += kTraceBlock) {
        if (cancelled(axis))
            return stoppedText();
        QList<uint32_t> block;
        const int count = qMin(n - s, kTraceBlock);
        if (node->ReadOneParmBlock(block, VirtualAddrCell(0, RegArea_Trace, n + s), 2, quint16(count), kSweepPrio, kSweepWaitMs))
            words << block;
    }
    r->feedback->clear();
    QVector<QCPGraphData> points;
    points.reserve(words.size());
    for (int j = 0; j < words.size(); ++j)
        points.append(QCPGraphData(j * g * t * 0.001, double(qint16(quint16(words.at(j))))));
    r->feedback->add(points, true);

    QVector<double> keys, values;
    r->excitationFFT = S_FFTResult();
    r->feedbackFFT = S_FFTResult();
    // Both at the recorded length: a chirp repeated up to a power of two is no longer a chirp.
    split(*r->excitation, &keys, &values);
    SweepMath::transform(keys, values, r->excitationFFT);
    split(*r->feedback, &keys, &values);
    SweepMath::transform(keys, values, r->feedbackFFT);
    // The same feedback word all through: the axis did not answer, there is no response to show.
    const bool answered = std::any_of(values.constBegin(), values.constEnd(),
                                      [&values](double v) { return v != values.first(); });
    const int lx = r->excitationFFT.spectrum.size(), ly = r->feedbackFFT.spectrum.size();
    // A feedback shorter than the excitation (a failed trace block) may still transform to the
    // same length; its spectrum would not belong to the excitation's.
    if (lx != ly || r->feedback->size() != r->excitation->size()) {
        qDebug() << "TABCMDTask::run" << "Error2!";
        return ended(axis, endRun(axis), tr("采样结果错误！"));
    }
    if (lx == 0) {
        qDebug() << "TABCMDTask::run" << "Error3!";
        return ended(axis, endRun(axis), tr("采样失败！"));
    }
    if (!answered) {
        qDebug() << "TABCMDTask::run" << "no feedback recorded";
        return ended(axis, endRun(axis), tr("采样失败！"));
    }

    const SweepMath::Bode b = SweepMath::bode(r->excitationFFT, r->feedbackFFT);
    fill(*r->gain, b.frequency, b.gain);
    fill(*r->phase, b.frequency, b.phase);
    return endRun(axis) ? QString() : endUnconfirmedText(axis);
}

bool TABCMDTask::probe(int axis, int ms)
{
    S_SweepAxisRecord *r = record(axis);
    if (!r || !r->lock.tryLock(ms))
        return false;
    r->lock.unlock();
    return true;
}

bool TABCMDTask::uiCheckRunCondition(int axis, QString &error)
{
    Q_UNUSED(error)
    probe(axis, 10);
    return true;
}

bool TABCMDTask::uiSetRunConfig(int axis, QString &error)
{
    Q_UNUSED(error)
    probe(axis, 10);
    return true;
}

bool TABCMDTask::uiSaveRunResult(int axis)
{
    S_SweepAxisRecord *r = record(axis);
    // A run in progress holds the record: no result yet. The dialog runs with the lock free.
    if (!r || !r->lock.tryLock(1))
        return false;
    r->lock.unlock();
    ZKapi::IApplication *a = application();
    FunctionParamSave dialog(r->saveList, a ? a->mainWindow() : nullptr);
    ZKapi::ServedWait wait(deviceIndex(), &dialog);
    const int result = ZKapi::Dialogs::exec(&dialog);
    return !wait.ended() && result == QDialog::Accepted;
}

bool TABCMDTask::taskStartTask(int axis)
{
    return probe(axis, 10);
}

bool TABCMDTask::taskStopTask(int axis)
{
    return probe(axis, 10);
}

bool TABCMDTask::taskRunTask(int axis, int periodMs)
{
    Q_UNUSED(periodMs)
    return probe(axis, 1);
}
