/*
 * Keeps a register's drive value and edited value, and signals each stored state or answer. Drive
 * answers go through storeAdmitted, which drops late ones; setRegState and setRegRawValueAndState
 * store without that check. Both paths end in noteChange, which updates the history before it
 * emits. Answer order, history and snapshots each have their own lock, and the history runs from
 * oldest to newest while the snapshots run from newest to oldest.
 */
#include "devicelib/registers/RegisterCell.h"

#include "devicelib/protocol/MemobusProtocol.h"

#include <QDebug>

// Both values point at this cell's own m_def, not at the caller's definition, so m_def must stay
// declared before them to be built first and destroyed last.
RegisterCell::RegisterCell(int axis, const S_RegDef &def)
    : m_axis(axis), m_def(def), m_drive(axis, &m_def), m_edit(axis, &m_def)
{
}

VirtualAddrCell RegisterCell::getVirtualAddr(bool eeprom) const
{
    // Only the Pn area has an EEPROM counterpart here; for other areas the eeprom flag changes
    // nothing.
    const int area = eeprom && m_def.area == RegArea_Pn ? int(RegArea_PnEEPROM) : m_def.area;
    return VirtualAddrCell(quint8(m_axis), area, int(m_def.RegNumber), 0);
}

quint32 RegisterCell::getRegValueWithBits(quint8 start, quint8 length, quint16 bits) const
{
    // The bits are set in a local copy, so the drive value itself stays as it was.
    int word = int(m_drive.getRegValue());
    FunSetBitField(&word, start, length, bits);
    return quint32(word);
}

QString RegisterCell::getBitOptionText(int start, int length, uint value) const
{
    const quint16 v = quint16(value);
    auto it = m_def.BitOptionList.constFind(S_BitOptionKey(quint32(length), quint32(start)));
    if (it == m_def.BitOptionList.constEnd() || it->ValueList.isEmpty())
        return QString::number(v);
    auto named = it->ValueList.constFind(v);
    if (named == it->ValueList.constEnd())
        return QString::number(v);
    return QStringLiteral("%1 << %2 >> ").arg(v).arg(named->getName());
}

bool RegisterCell::limit(int type, qint64 *out) const
{
    switch (type) {
    case 0:
        *out = m_def.LowerLimit;
        return true;
    case 1:
        *out = m_def.UpperLimit;
        return true;
    case 2:
        *out = m_def.Default;
        return true;
    default:
        // The output is left untouched for an unknown type; the callers then return an empty text
        // or 0.0.
        return false;
    }
}

QString RegisterCell::getLimitText(int type) const
{
    qint64 v = 0;
    // Cutting to 32 bits keeps the sign recoverable: -5 becomes 0xFFFFFFFB, and a signed 2-byte
    // decimal register reads its low half 0xFFFB as -5 again.
    return limit(type, &v) ? FormatRegValue(m_def, quint32(quint64(v))).text : QString();
}

double RegisterCell::getLimitValue(int type) const
{
    qint64 v = 0;
    return limit(type, &v) ? FormatRegValue(m_def, quint32(quint64(v))).value : 0.0;
}

RegValueCell RegisterCell::getHistory(int index) const
{
    std::lock_guard<std::mutex> locker(m_historyLock);
    // The list can change after getHistorySize returned, so an index is checked again under the
    // lock. A bad one yields a default cell with a null definition.
    if (index < 0 || index >= m_history.size()) {
        qDebug() << "RegisterCell::getHistory" << "out of range!";
        return RegValueCell();
    }
    return m_history.at(index);
}

int RegisterCell::getHistorySize() const
{
    std::lock_guard<std::mutex> locker(m_historyLock);
    return m_history.size();
}

RegValueCell RegisterCell::getSnapshot(int index) const
{
    std::lock_guard<std::mutex> locker(m_snapshotLock);
    if (index < 0 || index >= m_snapshots.size()) {
        qDebug() << "RegisterCell::getSnapshot" << "out of range!";
        return RegValueCell();
    }
    return m_snapshots.at(index);
}

int RegisterCell::getSnapshotSize() const
{
    std::lock_guard<std::mutex> locker(m_snapshotLock);
    return m_snapshots.size();
}

void RegisterCell::setRegState(int mode, int state)
{
    m_lastChangedMode.storeRelaxed(mode);
    const bool changed = slot(mode).setRegState(state);
    noteChange(mode, changed);
}

void RegisterCell::setRegRawValueAndState(int mode, quint32 raw, int state)
{
    m_lastChangedMode.storeRelaxed(mode);
    const bool changed = slot(mode).setRegRawValueAndState(raw, state);
    noteChange(mode, changed);
}

template <class Store>
bool RegisterCell::storeAdmitted(quint64 answerSeq, Store &&store)
{
    bool changed = false;
    {
        // Check and store share one lock, so an older answer cannot slip in between them. With 7
        // held, 5 is dropped and another 7 is stored.
        std::lock_guard<std::mutex> l(m_answerLock);
        // An answer older than the one the cell holds is dropped; 0 is not ordered.
        if (answerSeq != 0 && answerSeq < m_answerSeq)
            return false;
        if (answerSeq != 0)
            m_answerSeq = answerSeq;
        m_lastChangedMode.storeRelaxed(0);
        changed = store(m_drive);
    }
    // Called after the lock is released: a directly connected receiver may store another answer in
    // this cell, and std::mutex cannot be locked twice by one thread.
    noteChange(0, changed);
    return true;
}

bool RegisterCell::storeAnswer(quint64 answerSeq, quint32 raw, int state)
{
    return storeAdmitted(answerSeq, [&](RegValueCell &v) { return v.setRegRawValueAndState(raw, state); });
}

bool RegisterCell::storeAnswer(quint64 answerSeq, const QList<quint32> &values, int state)
{
    return storeAdmitted(answerSeq, [&](RegValueCell &v) {
        v.setRegValue(values);
        return v.setRegState(state);
    });
}

bool RegisterCell::storeAnswerState(quint64 answerSeq, int state)
{
    // The words stay as they were, but the sequence number still advances, so an older answer
    // arriving later is dropped.
    return storeAdmitted(answerSeq, [&](RegValueCell &v) { return v.setRegState(state); });
}

void RegisterCell::noteChange(int mode, bool changed)
{
    // The history first, in the thread that stored the state: it has its own lock, and a
    // queued call would wake the cell's (GUI) thread for every answer stored elsewhere.
    if (mode == 0)
        slot_addHistory(mode);
    emit signal_regCellChanged(mode);
    if (mode == 0 && changed)
        emit signal_driveValueChanged();
}

void RegisterCell::slot_addHistory(int mode)
{
    if (mode != 0)
        return;
    int state = 0;
    quint32 raw = 0;
    // Read under one lock, so the state tested below belongs to this word.
    m_drive.getStateAndValue(&state, &raw);
    if (state != 2 && state != 4)
        return;
    std::lock_guard<std::mutex> locker(m_historyLock);
    // Copied only when it is kept: most answers repeat the last value.
    if (!m_history.isEmpty() && m_lastHistoryRaw == raw)
        return;
    const RegValueCell current(m_drive);
    // Another thread may have stored between the first read and the copy, so the copied word is
    // compared again. Only the newest entry counts: 5, 5, 7, 5 is kept as 5, 7, 5.
    if (!m_history.isEmpty() && m_lastHistoryRaw == current.getRegValue())
        return;
    m_history.append(current);
    m_lastHistoryRaw = current.getRegValue();
    // The eleventh entry pushes out the oldest, at index 0.
    if (m_history.size() > MaxHistory)
        m_history.removeFirst();
}

void RegisterCell::takeSnapshot()
{
    const RegValueCell current(m_drive);
    std::lock_guard<std::mutex> locker(m_snapshotLock);
    // Unlike the history, a snapshot is kept whatever its state and even if it repeats the last
    // one; index 0 is the newest.
    m_snapshots.prepend(current);
    if (m_snapshots.size() > MaxSnapshots)
        m_snapshots.removeLast();
}
