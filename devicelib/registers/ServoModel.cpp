/*
 * Builds a drive's register cells, files them by area, register number and axis, and keeps them up
 * to date. The constructor fills that map from five tables of the database entry and then picks
 * out the trace cells; afterwards only the contents of the cells change, not the map. An answer
 * comes in through setRegResult, which finds the first register and deals the values out over it
 * and the registers after it, handing the answer's sequence number to each cell. getMonitorText
 * turns a monitor cell back into display text.
 */
#include "devicelib/registers/ServoModel.h"
#include "devicelib/nodes/ZKServoNode.h"

#include <QSet>
#include <QVarLengthArray>
#include <QtMath>

// A negative axis count becomes 0: every register then has an empty cell list and every lookup
// gives null.
ServoModel::ServoModel(int axisNum, const S_DatabaseEntry &entry, QObject *parent)
    : QObject(parent), m_axisNum(qMax(0, axisNum)), m_entry(entry)
{
    const struct { const QMap<quint32, S_RegDef> *table; int area; } tables[] = {
        {&m_entry.PnRegDef, RegArea_Pn},     {&m_entry.OpeRegDef, RegArea_Op}, {&m_entry.TraceDef, RegArea_Trace},
        {&m_entry.UnRegDef, RegArea_Mon},    {&m_entry.InfoRegDef, RegArea_Info},
    };
    for (const auto &t : tables) {
        QMap<uint, QList<RegisterCell *>> areaMap;
        for (auto it = t.table->cbegin(); it != t.table->cend(); ++it) {
            // A cell's position in this list is its axis number; getRegisterCell and setRegResult
            // index by it.
            QList<RegisterCell *> cells;
            cells.reserve(m_axisNum);
            for (int axis = 0; axis < m_axisNum; ++axis)
                cells.append(new RegisterCell(axis, it.value()));
            areaMap.insert(it.key(), cells);
        }
        m_registers.insert(t.area, areaMap);
    }
    // A caller holding a cell can then skip the lookup of its address: this is the cell the
    // lookup would give.
    for (const auto &areaMap : qAsConst(m_registers))
        for (const QList<RegisterCell *> &cells : areaMap)
            for (RegisterCell *cell : cells)
                if (getRegisterCell(cell->getVirtualAddr(false)) == cell)
                    cell->m_placedIn = this;

    // These lookups need the finished map, so they come after the loops above. With no axes every
    // one of them gives null.
    auto op = [this](uint index) { return getRegisterCell(0, RegArea_Op, index); };
    S_TraceRegCells &c = m_traceCells;
    c.op0006 = op(0x0006);
    c.op0007 = op(0x0007);
    c.op0100 = op(0x0100);
    c.op0101 = op(0x0101);
    c.op0103 = op(0x0103);
    c.op010A = op(0x010A);
    c.op0120 = op(0x0120);
    c.op0130 = op(0x0130);
    c.op0140 = op(0x0140);
    c.op0150 = op(0x0150);
    c.op0200 = op(0x0200);
    c.op0208 = op(0x0208);
    c.op0201 = op(0x0201);
    c.op0202 = op(0x0202);
    c.op0209 = op(0x0209);
    c.op020A = op(0x020A);
    c.op0104 = op(0x0104);
    c.op0105 = op(0x0105);
    c.op0106 = op(0x0106);
    c.op0107 = op(0x0107);
    c.op010B = op(0x010B);
    c.op0206 = op(0x0206);
    c.op0204 = op(0x0204);
    c.op0205 = op(0x0205);
    c.trace0000 = getRegisterCell(0, RegArea_Trace, 0);
}

ServoModel::~ServoModel()
{
    // The constructor gives the cells no parent, so the model must release them itself.
    // deleteLater puts the deletion off to the event loop of the cell's thread.
    for (const auto &areaMap : qAsConst(m_registers))
        for (const QList<RegisterCell *> &cells : areaMap)
            for (RegisterCell *cell : cells)
                cell->deleteLater();
}

// A null node is accepted and gives a model without axes.
ServoModel::ServoModel(ZKServoNode *node, const S_DatabaseEntry &entry)
    : ServoModel(node ? node->getAxisNum() : 0, entry, node)
{
    setNode(node);
}

RegisterCell *ServoModel::getRegisterCell(quint8 axis, int area, uint index) const
{
    // The EEPROM area has no cells of its own; its addresses lead to the Pn cells.
    if (area == RegArea_PnEEPROM)
        area = RegArea_Pn;
    auto areaIt = m_registers.constFind(area);
    if (areaIt == m_registers.cend())
        return nullptr;
    auto regIt = areaIt->constFind(index);
    if (regIt == areaIt->cend() || axis >= regIt->size())
        return nullptr;
    return regIt->at(axis);
}

RegisterCell *ServoModel::getRegisterCell(const VirtualAddrCell &addr) const
{
    return getRegisterCell(addr.axis, addr.area, uint(addr.index));
}

// Up to 32 values fit in the array's own storage, so a usual short answer needs no heap
// allocation.
void ServoModel::setRegResult(int area, quint8 axis, uint index, int state, const QList<quint32> &values,
                              quint64 answerSeq)
{
    // A QList<quint32> keeps each value in a pointer-sized slot: copy them to one array.
    const QVarLengthArray<quint32, 32> packed(values.cbegin(), values.cend());
    setRegResult(area, axis, index, state, packed.constData(), packed.size(), answerSeq);
}

namespace {

// Trace cells are in the map too, but setRegResult ignores answers for them. The EEPROM area must
// be turned into Pn before this test.
bool answeredArea(int area)
{
    return area == RegArea_Pn || area == RegArea_Op || area == RegArea_Info || area == RegArea_Mon;
}

} // namespace

// Mirrors the rules of setRegResult below, so the two must change together: an answered area, one
// target axis and one element. A null cell gives false.
bool ServoModel::takesAnswerAlone(const RegisterCell *cell)
{
    if (!cell)
        return false;
    const S_RegDef &def = cell->regDef();
    return answeredArea(def.area) && !def.AxisCommon() && def.NumOfArray <= 1;
}

void ServoModel::setRegResult(int area, quint8 axis, uint index, int state, const quint32 *values, int count,
                              quint64 answerSeq)
{
    if (area == RegArea_PnEEPROM)
        area = RegArea_Pn;
    if (!answeredArea(area))
        return;
    auto areaIt = m_registers.constFind(area);
    if (areaIt == m_registers.cend())
        return;
    auto regIt = areaIt->constFind(index);
    // If the first register is not defined, the whole answer is dropped, even if later ones are.
    if (regIt == areaIt->cend())
        return;

    // The cell of the axis, or of every axis for an axis-common register.
    auto forTargets = [axis](const QList<RegisterCell *> &cells, const S_RegDef &def, auto &&fn) {
        // at() needs a valid axis, so the code below compares it with the list size before each
        // call.
        if (!def.AxisCommon()) {
            fn(cells.at(axis));
            return;
        }
        for (RegisterCell *cell : cells)
            fn(cell);
    };

    // Without values only the state is passed on, and only to the register asked for; the ones
    // after it stay untouched.
    if (count <= 0) {
        if (axis >= regIt->size())
            return;
        const RegisterCell *own = regIt->at(axis);
        forTargets(*regIt, own->regDef(), [state, answerSeq](RegisterCell *cell) { cell->storeAnswerState(answerSeq, state); });
        return;
    }

    int pos = 0;
    // Goes through the defined registers in ascending order, each taking as many values as it has
    // elements. With three values for a plain register followed by one of two elements, pos goes
    // from 0 to 1 to 3. Values left after the last register are dropped.
    for (; regIt != areaIt->cend() && pos < count; ++regIt) {
        if (axis >= regIt->size())
            break;
        const S_RegDef &def = regIt->at(axis)->regDef();
        // An array size of 0 counts as one element, so each round uses up at least one value.
        const int elements = def.NumOfArray > 1 ? def.NumOfArray : 1;
        if (elements == 1) {
            // A plain register: its one value, without a list of its own.
            const quint32 value = values[pos++];
            forTargets(*regIt, def, [value, state, answerSeq](RegisterCell *cell) { cell->storeAnswer(answerSeq, value, state); });
            continue;
        }
        QList<quint32> taken;
        for (int i = pos; i < count && i < pos + elements; ++i)
            taken.append(values[i]);
        pos += taken.size();
        // Too few values left for this register: its old value stays, so it must not be
        // reported as freshly read.
        const int cellState = taken.size() < elements ? 3 : state;
        // With 3 values left for 4 elements, the cell gets those 3 and state 3, whatever state
        // came in.
        forTargets(*regIt, def, [&taken, cellState, answerSeq](RegisterCell *cell) {
            cell->storeAnswer(answerSeq, taken, cellState);
        });
    }
}

void ServoModel::resetRegState()
{
    for (const auto &areaMap : qAsConst(m_registers))
        for (const QList<RegisterCell *> &cells : areaMap)
            for (RegisterCell *cell : cells)
                cell->setRegState(0, 0);
}

namespace {

// Both ends of a range belong to it, so a single number is written as a pair of equal bounds.
bool inRanges(uint index, std::initializer_list<std::pair<uint, uint>> ranges)
{
    for (const auto &r : ranges)
        if (index >= r.first && index <= r.second)
            return true;
    return false;
}

bool isRunningTime(uint index)
{
    return index == 0x16 || index == 0x52A || (index >= 0x53E && index <= 0x547);
}

bool showsCellText(uint index)
{
    // In these two blocks only even numbers count: 0x302 shows its text, 0x303 does not.
    if ((index >= 0x300 && index <= 0x30A) || (index >= 0x310 && index <= 0x31A))
        return index % 2 == 0;
    return inRanges(index, {{0x1, 0x3},     {0x5, 0x9},     {0xB, 0xE},     {0x10, 0x10},   {0x12, 0x12},
                            {0x14, 0x14},   {0x18, 0x1B},   {0x1D, 0x22},   {0x24, 0x24},   {0x26, 0x28},
                            {0x2A, 0x2E},   {0x30, 0x30},   {0x32, 0x32},   {0x34, 0x35},   {0x37, 0x37},
                            {0x39, 0x39},   {0x3E, 0x3E},   {0x40, 0x41},   {0x43, 0x43},   {0x45, 0x47},
                            {0x50, 0x54},   {0x56, 0x56},   {0x80, 0x84},   {0x86, 0x87},   {0x104, 0x107},
                            {0x10A, 0x110}, {0x120, 0x120}, {0x130, 0x130}, {0x140, 0x146}, {0x148, 0x14A},
                            {0x14C, 0x14D}, {0x150, 0x150}, {0x170, 0x172}, {0x200, 0x206}, {0x210, 0x210},
                            {0x500, 0x500}, {0x50A, 0x51C}});
}

} // namespace

QString ServoModel::getMonitorText(RegisterCell *cell) const
{
    if (!cell)
        return QString();
    const S_RegDef &def = cell->regDef();
    if (def.area != RegArea_Mon)
        return QString();
    const uint index = def.RegNumber;
    // The raw value is scaled by the register's decimals but always shown with two places: 1234
    // with one decimal gives "123.40".
    if (index == 0x0)
        return QString::number(cell->getRegDouble(0) / qPow(10.0, def.Decimals()), 'f', 2);
    if (isRunningTime(index)) {
        const quint32 v = cell->getRegValue(0);
        // The value counts tenths of a second, 36000 to the hour. For 452960 this gives 12 hours,
        // 754 - 720 = 34 minutes and 45296 % 60 = 56 seconds, shown as "12h34m56s".
        const quint32 hours = v / 36000;
        const quint32 minutes = v / 600 - 60 * hours;
        const quint32 seconds = (v / 10) % 60;
        return QStringLiteral("%1h%2m%3s").arg(hours).arg(minutes).arg(seconds);
    }
    if (showsCellText(index))
        return cell->getRegText(0);
    // A monitor register that fits none of the cases gives an empty text, just as a null cell or
    // another area does.
    return QString();
}
