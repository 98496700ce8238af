#pragma once

#include "devicelib/registers/RegValueCell.h"
#include "devicelib/database/S_RegDef.h"
#include "devicelib/protocol/VirtualAddrCell.h"

#include <QList>
#include <QObject>

#include <mutex>

class ServoModel;

// One register of one axis of one drive: the drive value (mode 0), the edited or requested
// value (mode 1), a history of confirmed drive values and snapshots of the drive value.
class RegisterCell : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxHistory = 10;
    static constexpr int MaxSnapshots = 10;

    RegisterCell(int axis, const S_RegDef &def);

    int getAxis() const { return m_axis; }
    S_RegDef getRegDef() const { return m_def; }
    // The definition without a copy; it never changes after construction.
    const S_RegDef &regDef() const { return m_def; }
    VirtualAddrCell getVirtualAddr(bool eeprom) const;
    // The model that finds this very cell at its own address, else null. Set once by that
    // model while it builds its cells, before any other thread sees them.
    const ServoModel *placedIn() const { return m_placedIn; }

    quint32 getRegValue(int mode) const { return slot(mode).getRegValue(); }
    quint32 getRegValueAt(int mode, int index) const { return slot(mode).getRegValueAt(index); }
    QString getRegText(int mode) const { return slot(mode).getRegText(); }
    double getRegDouble(int mode) const { return slot(mode).getRegDouble(); }
    uint getRegBitValue(int mode, int start, int length) const { return slot(mode).getRegBitValue(start, length); }
    QString getRegBitText(int mode, int start, int length) const { return slot(mode).getRegBitText(start, length); }
    int getRegState(int mode) const { return slot(mode).getRegState(); }
    int getLastChangedMode() const { return m_lastChangedMode.loadRelaxed(); }

    quint32 getRegValueWithBits(quint8 start, quint8 length, quint16 bits) const;
    QString getBitOptionText(int start, int length, uint value) const;
    QString getLimitText(int type) const;
    double getLimitValue(int type) const;

    RegValueCell getHistory(int index) const;
    int getHistorySize() const;
    RegValueCell getSnapshot(int index) const;
    int getSnapshotSize() const;

    void setRegState(int mode, int state);
    // Stores the first word of a slot and then sets its state (with its change signal).
    void setRegRawValueAndState(int mode, quint32 raw, int state);
    // A drive's answer for the drive value (mode 0): its first word, its words, or only its
    // state (a failed read). Dropped when the cell already holds a later answer (higher
    // `answerSeq`); an `answerSeq` of 0 is stored whenever it comes. True when stored.
    bool storeAnswer(quint64 answerSeq, quint32 raw, int state);
    bool storeAnswer(quint64 answerSeq, const QList<quint32> &values, int state);
    bool storeAnswerState(quint64 answerSeq, int state);
    int setRegRawValue(int mode, quint32 raw) { return slot(mode).setRegRawValue(0, raw); }
    void setRegBitValue(int mode, int start, int length, uint bits) { slot(mode).setRegBitValue(start, length, bits); }
    void setRegValue(int mode, double value) { slot(mode).setRegValue(value); }
    void setRegValue(int mode, const QList<quint32> &values) { slot(mode).setRegValue(values); }
    void setRegValue(int mode, const QString &text) { slot(mode).setRegValue(text); }
    void takeSnapshot();

signals:
    // After every stored state or answer, changed or not.
    void signal_regCellChanged(int mode);
    // After a store that changed the drive value's state or first word; a poll that brings
    // the same answer again does not emit it. Emitted in the storing thread, after
    // signal_regCellChanged.
    void signal_driveValueChanged();

public slots:
    void slot_addHistory(int mode);

private:
    // The history bookkeeping and the change signals after a state was stored.
    void noteChange(int mode, bool changed);
    // An answer's store into the drive value, under the answer lock, unless a later answer is in.
    template <class Store>
    bool storeAdmitted(quint64 answerSeq, Store &&store);
    RegValueCell &slot(int mode) { return mode == 1 ? m_edit : m_drive; }
    const RegValueCell &slot(int mode) const { return mode == 1 ? m_edit : m_drive; }
    bool limit(int type, qint64 *out) const;

    friend class ServoModel;

    const int m_axis;
    const S_RegDef m_def;
    const ServoModel *m_placedIn = nullptr;
    QAtomicInt m_lastChangedMode{0};
    RegValueCell m_drive;
    RegValueCell m_edit;
    mutable std::mutex m_historyLock;
    QList<RegValueCell> m_history;
    quint32 m_lastHistoryRaw = 0; // first word of m_history.last(), when there is one
    mutable std::mutex m_snapshotLock;
    QList<RegValueCell> m_snapshots;
    // Taken across an answer's check and store only (never across the change signals).
    std::mutex m_answerLock;
    quint64 m_answerSeq = 0; // the latest answer stored
};
