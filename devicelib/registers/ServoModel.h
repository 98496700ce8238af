#pragma once

#include "devicelib/registers/RegisterCell.h"
#include "devicelib/database/S_DatabaseEntry.h"
#include "devicelib/protocol/VirtualAddrCell.h"

#include <QList>
#include <QMap>
#include <QObject>

class ZKServoNode;

// The register cells of axis 0 that the trace services use; null where the drive lacks one.
struct S_TraceRegCells
{
    RegisterCell *op0006 = nullptr;
    RegisterCell *op0007 = nullptr;
    RegisterCell *op0100 = nullptr;
    RegisterCell *op0101 = nullptr;
    RegisterCell *op0103 = nullptr;
    RegisterCell *op010A = nullptr;
    RegisterCell *op0120 = nullptr;
    RegisterCell *op0130 = nullptr;
    RegisterCell *op0140 = nullptr;
    RegisterCell *op0150 = nullptr;
    RegisterCell *op0200 = nullptr;
    RegisterCell *op0208 = nullptr;
    RegisterCell *op0201 = nullptr;
    RegisterCell *op0202 = nullptr;
    RegisterCell *op0209 = nullptr;
    RegisterCell *op020A = nullptr;
    RegisterCell *op0104 = nullptr;
    RegisterCell *op0105 = nullptr;
    RegisterCell *op0106 = nullptr;
    RegisterCell *op0107 = nullptr;
    RegisterCell *op010B = nullptr;
    RegisterCell *op0206 = nullptr;
    RegisterCell *op0204 = nullptr;
    RegisterCell *op0205 = nullptr;
    RegisterCell *trace0000 = nullptr;
};

// The register model of one drive node: one cell per register definition and axis.
// Its structure is fixed at construction, so lookups need no lock from any thread.
class ServoModel : public QObject
{
    Q_OBJECT
public:
    using RegisterMap = QMap<int, QMap<uint, QList<RegisterCell *>>>;

    // Builds the cells for a drive of `axisNum` axes; the drive node passes its own axis count.
    ServoModel(int axisNum, const S_DatabaseEntry &entry, QObject *parent = nullptr);
    // Builds the cells for the node's axis count, as a Qt child of the node.
    ServoModel(ZKServoNode *node, const S_DatabaseEntry &entry);
    ~ServoModel() override;

    ZKServoNode *getNode() const { return m_node; }
    void setNode(ZKServoNode *node) { m_node = node; }
    int getAxisNum() const { return m_axisNum; }
    const S_DatabaseEntry &getEntry() const { return m_entry; }

    RegisterCell *getRegisterCell(quint8 axis, int area, uint index) const;
    RegisterCell *getRegisterCell(const VirtualAddrCell &addr) const;
    RegisterMap getRegisterMap() const { return m_registers; }
    S_TraceRegCells getTraceRegCells() const { return m_traceCells; }

    // `answerSeq`: the answer's place among the drives' answers (S_RegResult::answerSeq); a cell
    // holding a later one keeps it. 0 stores whenever it comes.
    void setRegResult(int area, quint8 axis, uint index, int state, const QList<quint32> &values,
                      quint64 answerSeq = 0);
    // The same for `count` values at `values` (no list of their own for each answer).
    void setRegResult(int area, quint8 axis, uint index, int state, const quint32 *values, int count,
                      quint64 answerSeq = 0);
    // True when setRegResult stores a one-word answer for this cell's register into this cell
    // alone (a plain register of an answered area, not shared by the axes): a caller holding
    // the cell may then store the word into it directly, without looking the register up.
    static bool takesAnswerAlone(const RegisterCell *cell);
    void resetRegState();
    QString getMonitorText(RegisterCell *cell) const;

private:
    ZKServoNode *m_node = nullptr;
    const int m_axisNum;
    const S_DatabaseEntry m_entry;
    RegisterMap m_registers;
    S_TraceRegCells m_traceCells;
};
