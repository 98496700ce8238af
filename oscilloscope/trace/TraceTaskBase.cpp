/*
 * Talks to the drive and keeps the sample batch for a trace task built on top of it. A start runs
 * configureDrive, which sets the mode, exchanges the trace configuration and switches recording
 * on; the run steps then fetch the write pointer, fill m_batch, blank the samples that were lost
 * and hand the batch over; a stop ends in stopDrive. The setting, the batch and the progress are
 * shared under m_lock. configureDrive, stopDrive and the setting accessors take that mutex
 * themselves, while the register, batch and span helpers take none and rely on their caller
 * holding it.
 */
#include "oscilloscope/trace/TraceTaskBase.h"

#include "oscilloscope/trace/TraceBatchHandOver.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr int kWaitMs = 5000;

S_TraceRegCells cellsOf(ServoModel *model)
{
    return model ? model->getTraceRegCells() : S_TraceRegCells();
}

} // namespace

TraceTaskBase::TraceTaskBase(const TaskContext &context, int taskId, quint32 opMode, const char *name)
    : PlainTaskObj(context, taskId, 300), m_cells(cellsOf(servoModel())),
      m_handOver(new TraceBatchHandOver([this](const S_TraceOriData &b) { emit signal_traceOriData(b); }, this)),
      m_opMode(opMode), m_name(name)
{
    // Queued connections can carry these types between threads only once they are registered.
    qRegisterMetaType<S_TraceSetting>("S_TraceSetting");
    qRegisterMetaType<S_TraceOriData>("S_TraceOriData");
}

S_TraceSetting TraceTaskBase::traceSetting()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_setting;
}

void TraceTaskBase::slot_setTraceSetting(S_TraceSetting traceSet)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Progress is counted in units of the setting, such as samples per slot, so both change under
    // one lock: no step can pair old positions with a new ring layout.
    m_setting = traceSet;
    resetProgress();
}

void TraceTaskBase::handOverBatch()
{
    m_handOver->push(m_batch);
    m_batch.clear();
}

QByteArray TraceTaskBase::logName(const char *operation) const
{
    return QByteArray(m_name) + "::" + operation;
}

// A null value suits callers that want just the exchange; on failure the value is left untouched.
bool TraceTaskBase::readRegister(RegisterCell *cell, quint32 *value)
{
    CommuNode *node = commuNode().data();
    if (!node || !cell)
        return false;
    QList<uint32_t> out;
    if (!node->ReadOneParmBlock(out, cell->getVirtualAddr(false), 2, 1, CommuIF::DFPriority_Normal, kWaitMs)
        || out.size() != 1)
        return false;
    if (value)
        *value = out.first();
    return true;
}

bool TraceTaskBase::writeRegister(RegisterCell *cell, quint32 value)
{
    CommuNode *node = commuNode().data();
    return node && cell && node->WriteRegCellListBlock({{cell, value}}, false, CommuIF::DFPriority_Normal, kWaitMs);
}

// Both halves of the pointer come in one word, the write pointer in the low 16 bits and the pass
// count in the high 16, so they belong to the same answer.
bool TraceTaskBase::readPointerWord(quint32 *word)
{
    CommuNode *node = commuNode().data();
    if (!node || !m_cells.op0206)
        return false;
    const QSharedPointer<RegTaskFuture> future =
        node->ReadRegisterInv42({m_cells.op0206->getVirtualAddr(false)}, 4, CommuIF::DFPriority_High, 1000);
    if (!future)
        return false;
    if (!future->WaitFinished(2000)) {
        qDebug() << logName("taskRunTask").constData() << "ERROR!";
        return false;
    }
    const S_RegResult answer = future->getResult();
    if (!answer.ok() || answer.valueList.size() != 1)
        return false;
    *word = answer.valueList.first();
    return true;
}

void TraceTaskBase::blankSamples(int first, int last)
{
    // Indexes count from the batch's start. A range of -10 to 10 becomes 0 to 10, so ten samples
    // are blanked and ten added to lost; their time entries stay.
    first = std::max(0, first);
    last = std::min(last, int(m_batch.time.size()));
    if (first >= last)
        return;
    const int slotCount = std::min(16, std::max(0, int(m_setting.TrcChNum)));
    // In upload format 1 the last slot has no value series to blank, just its bits.
    const int valueSlots = m_setting.UploadFormat == 1 ? slotCount - 1 : slotCount;
    for (int i = 0; i < slotCount; ++i) {
        if (i < valueSlots) {
            QVector<double> &v = m_batch.values[i];
            // Clamped once more, since a series may be shorter than the time axis.
            std::fill(v.begin() + std::min(first, v.size()), v.begin() + std::min(last, v.size()), 0.0);
        }
        QVector<quint8> &b = m_batch.ioBits[i];
        std::fill(b.begin() + std::min(first, b.size()), b.begin() + std::min(last, b.size()), quint8(0));
    }
    m_batch.lost += last - first;
    qDebug() << logName("taskRunTask").constData() << "overwritten before read:" << (last - first);
}

bool TraceTaskBase::readSpan(int start, int count)
{
    CommuNode *node = commuNode().data();
    return node && node->readTraceRing(m_setting, start, count, &m_timeBase, &m_batch);
}

// Must be called without m_lock held, as std::mutex is not recursive.
bool TraceTaskBase::configureDrive()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const QByteArray where = logName("taskStartTask");
    CommuNode *node = commuNode().data();
    quint32 mode = 0;
    bool modeRead = false;
    bool modeWritten = false;
    const char *failure = nullptr;
    if (!writeRegister(m_cells.op0006, 0))
        failure = "failed 1";
    else if (!(modeWritten = writeRegister(m_cells.op0006, m_opMode)))
        failure = "failed 2";
    else if (!node || !node->writeTraceConfigBlock(m_setting))
        failure = "failed 3";
    else if (!node->readTraceConfigBlock(m_setting))
        failure = "failed 4";
    else if (!(modeRead = readRegister(m_cells.op0006, &mode)))
        failure = "failed 5";

    if (failure) {
        qDebug() << where.constData() << failure;
        // Unread, only the acknowledged write says what register 6 holds: the cell's cached
        // value may still be an earlier answer's.
        if (modeRead ? mode != m_opMode : !modeWritten)
            qDebug() << where.constData() << "failed 6";
        // A drive left tracing while the start reports failure would keep recording unseen.
        writeRegister(m_cells.op0006, 0);
        return false;
    }
    if (!writeRegister(m_cells.op0007, 1)) {
        qDebug() << where.constData() << "failed 7";
        writeRegister(m_cells.op0006, 0);
        return false;
    }
    return true;
}

void TraceTaskBase::stopDrive()
{
    bool ended = false;
    {
        // Waits for a run step in progress to let go of the mutex, so the end frame never falls
        // between a step's reads.
        std::lock_guard<std::mutex> lock(m_lock);
        // An end frame, tried again until the drive confirmed it.
        CommuNode *node = commuNode().data();
        ended = node && m_cells.op0006
                && node->endWrites({{{m_cells.op0006, 0u}}}, node->endBound(1));
        if (!ended)
            qDebug() << logName("taskStopTask").constData() << "WriteRegCellListBlock OpeModeTrc Failed!";
    }
    // Unconfirmed, the drive may still trace: the task keeps showing it.
    if (ended)
        setState(-1, 0);
    qDebug() << "Trace TASK STOPED!";
    std::lock_guard<std::mutex> lock(m_lock);
    readRegister(m_cells.op0006, nullptr);
    readRegister(m_cells.op0205, nullptr);
}
