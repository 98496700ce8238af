#pragma once

#include "devicelib/registers/RegValueFormat.h"
#include "devicelib/database/S_RegDef.h"

#include <QList>
#include <QString>

#include <mutex>
#include <shared_mutex>

// One value of one register of one axis: its elements and a state code, guarded by its own
// read-write lock (a standard one, so thread checkers see every hand-over). The definition is
// not owned and never changes.
class RegValueCell
{
public:
    RegValueCell() = default;
    RegValueCell(int axis, const S_RegDef *def);
    RegValueCell(const RegValueCell &other);
    RegValueCell &operator=(const RegValueCell &other);

    int getAxis() const { return m_axis; }
    const S_RegDef *getRegDef() const { return m_def; }
    int getCount() const;

    quint32 getRegValue() const;
    quint32 getRegValueAt(int index) const;
    double getRegDouble() const;
    QString getRegText() const;
    uint getRegBitValue(int start, int length) const;
    QString getRegBitText(int start, int length) const;
    int getRegState() const;
    // State and first word read together (one lock).
    void getStateAndValue(int *state, quint32 *raw) const;

    // True when the state differs from the one it had.
    bool setRegState(int state);
    int setRegRawValue(int index, quint32 raw);
    // The first word and then the state, under one lock: what an answer of a plain register does.
    // True when the word or the state differs from what it was.
    bool setRegRawValueAndState(quint32 raw, int state);
    void setRegBitValue(int start, int length, uint bits);
    void setRegValue(double value);
    void setRegValue(const QList<quint32> &values);
    void setRegValue(const QString &text);

private:
    int m_axis = 0;
    const S_RegDef *m_def = nullptr;
    mutable std::shared_mutex m_lock;
    int m_state = 0;
    QList<S_RegValue> m_values;
};
