/*
 * Keeps the compensation table of one axis in step between the form's cells and the drive. Values
 * enter by a drive read, by the user's editing or by copying the detection table, and
 * writeCompSetting() checks them, sends them as one block and has the drive store them. m_changed
 * and m_gainChanged remember edits, so that a silent read does not overwrite them; a read by the
 * user or a successful write clears them. m_checking mutes slot_itemChanged() while the code
 * itself fills or colours cells. initSettingTable() must run before the other table methods, since
 * they use the items it creates.
 */
#include "functions/compensation/ripple/RippleSettingTable.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableWidget>

namespace {

// A fill the table gives a cell (white, red for a value out of range), with a text colour that
// reads on it in every theme: the dark theme's light text does not read on white.
void fill(QTableWidgetItem *item, const QColor &colour)
{
    item->setBackground(colour);
    item->setForeground(themeTextOn(colour, appQssTheme()));
}


constexpr CommuIF::E_DFPriority kTablePrio = CommuIF::DFPriority_Normal;
constexpr quint16 kTableWaitMs = 5000;
constexpr uint kGainPn = 0xFA0;
// One gain word plus three words for each of six rows: 1 + 3 * 6 = 19.
constexpr int kTableWords = 19;
constexpr int kOpTable = 0xB6;
constexpr int kOpStoreMode = 4;
constexpr int kOpStoreCommand = 5;
constexpr quint32 kStoreCode = 0x200D;

qint32 low32(qint64 v)
{
    // Keeps the low 32 bits of a limit and reads them as signed, so 0xFFFF8000 becomes -32768 and
    // a negative lower limit compares correctly.
    return qint32(quint32(quint64(v) & 0xFFFFFFFFu));
}

} // namespace

RippleSettingTable::RippleSettingTable(quint8 axis, const QPointer<CommuNode> &node, const DeviceModel *model,
                                       const Widgets &widgets, QObject *parent)
    : QObject(parent), m_axis(axis), m_node(node), m_w(widgets)
{
    // Definition 0 belongs to the gain and 1 to 3 to the three columns; all rows share their
    // column's limits. Without a model the definitions stay default-constructed.
    for (int i = 0; i < 4; ++i)
        m_defs[i] = model ? model->getRegDef(RegArea_Pn, kGainPn + uint(i)) : S_RegDef();
}

QWidget *RippleSettingTable::mainWindow() const
{
    ZKapi::IApplication *a = ZKapi::IApplication::instance();
    return a ? a->mainWindow() : nullptr;
}

void RippleSettingTable::initSettingTable()
{
    m_w.gain->setValidator(new QIntValidator(low32(m_defs[0].LowerLimit), low32(m_defs[0].UpperLimit), m_w.gain));
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            // setItem() hands ownership to the table widget. The pointers kept here are valid only
            // as long as nobody replaces or clears those cells.
            m_items[r][c] = new QTableWidgetItem;
            m_w.setting->setItem(r, c, m_items[r][c]);
            m_detect[r][c] = new QTableWidgetItem;
            m_w.detect->setItem(r, c, m_detect[r][c]);
        }
    // Connected once the cells are in place, so creating them does not count as an edit.
    connect(m_w.setting, &QTableWidget::itemChanged, this, &RippleSettingTable::slot_itemChanged);
    // textEdited fires for the user's typing but not for setText(), so a read that fills in the
    // gain does not mark it as changed.
    connect(m_w.gain, &QLineEdit::textEdited, this, [this] { m_gainChanged = true; });
}

void RippleSettingTable::forgetChanges()
{
    for (auto &row : m_changed)
        for (bool &c : row)
            c = false;
    m_gainChanged = false;
}

QString RippleSettingTable::outOfRange(int row, int column) const
{
    const S_RegDef &def = m_defs[1 + column];
    const qint32 lower = low32(def.LowerLimit);
    const qint32 upper = low32(def.UpperLimit);
    // Text that is no number gives 0 here and is judged as 0. An empty result means the value lies
    // within the limits, both ends included.
    const int value = m_items[row][column]->data(Qt::DisplayRole).toInt();
    if (value >= lower && value <= upper)
        return QString();
    const QTableWidgetItem *header = m_w.setting->horizontalHeaderItem(column);
    static const char *const names[Columns] = {QT_TR_NOOP("周期"), QT_TR_NOOP("振幅"), QT_TR_NOOP("相位")};
    const QString name = header && !header->text().isEmpty() ? header->text() : tr(names[column]);
    return tr("第%1行 %2：%3 [%4 ~ %5]").arg(row + 1).arg(name).arg(value).arg(lower).arg(upper);
}

bool RippleSettingTable::readCompSetting(bool showMessage)
{
    QList<uint32_t> values;
    const bool ok = m_node
                    && m_node->ReadOneParmBlock(values, VirtualAddrCell(m_axis, RegArea_Pn, int(kGainPn)), 2,
                                                kTableWords, kTablePrio, kTableWaitMs)
                    && values.size() == kTableWords;
    // Nothing has been touched yet, so a failed or short read leaves the table and the change
    // marks as they were.
    if (!ok) {
        if (showMessage)
            ZKapi::Dialogs::critical(m_w.boxParent, tr("错误"), tr("读取失败！"));
        return false;
    }
    // The user's read replaces everything; another leaves what the user changed.
    if (showMessage || !m_gainChanged)
        m_w.gain->setText(QString::number(values.at(0) & 0xFFFF));
    // The read's own filling is no change of the user's: the cells it filled are checked once
    // below, in one box.
    QStringList outside;
    m_checking = true;
    for (int r = 0; r < Rows; ++r) {
        for (int c = 0; c < Columns; ++c) {
            // A cell skipped here keeps its colour too and is not part of the range check of this
            // read.
            if (!showMessage && m_changed[r][c])
                continue;
            // Word 0 is the gain and the rows follow: row 2, column 1, counted from 0, takes word
            // 1 + 3 * 2 + 1 = 8.
            m_items[r][c]->setData(Qt::DisplayRole, QString::number(values.at(1 + 3 * r + c) & 0xFFFF));
            const QString line = outOfRange(r, c);
            fill(m_items[r][c], line.isEmpty() ? Qt::white : Qt::red);
            if (!line.isEmpty())
                outside << line;
        }
    }
    m_checking = false;
    if (showMessage)
        forgetChanges();
    // Values out of range are reported after a silent read as well. They stay in the table, and
    // the read still counts as successful.
    if (!outside.isEmpty())
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), tr("设置值超限！") + QLatin1Char('\n') + outside.join(QLatin1Char('\n')));
    if (showMessage)
        ZKapi::Dialogs::information(m_w.boxParent, tr("完成"), tr("读取成功！"));
    return true;
}

void RippleSettingTable::slot_itemChanged(QTableWidgetItem *changed)
{
    // The check's own colouring is a change too; it is not checked again.
    if (m_checking)
        return;
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            // The item is found by its pointer, which gives the row to mark and the column whose
            // limits apply.
            if (m_items[r][c] != changed)
                continue;
            m_changed[r][c] = true;
            const S_RegDef &def = m_defs[1 + c];
            const qint32 lower = low32(def.LowerLimit);
            const qint32 upper = low32(def.UpperLimit);
            const int value = changed->data(Qt::DisplayRole).toInt();
            m_checking = true;
            if (value < lower || value > upper) {
                fill(changed, Qt::red);
                // Released before the message is shown, so that a change arriving while the box is
                // open would still be marked and checked.
                m_checking = false;
                ZKapi::Dialogs::critical(mainWindow(), tr("错误"),
                                         tr("设置值超限！[%1 ~ %2]").arg(lower).arg(upper));
            } else {
                fill(changed, Qt::white);
                m_checking = false;
            }
            return;
        }
}

void RippleSettingTable::loadDetectResult()
{
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c)
            m_items[r][c]->setData(Qt::DisplayRole, m_detect[r][c]->data(Qt::DisplayRole));
}

HeldModeEnd RippleSettingTable::heldModeEnd()
{
    HeldModeEnd end;
    end.modeIndex = kOpStoreMode;
    end.mode = kStoreCode;
    end.name = tr("速度脉动补偿");
    // A single write of 0 to the mode index leaves the store mode, the same write that ends
    // writeCompSetting().
    end.steps = {{{kOpStoreMode, 0u}}};
    return end;
}

bool RippleSettingTable::writeOp(int index, const QList<uint32_t> &values) const
{
    return m_node && m_node->WriteOneParmBlock(VirtualAddrCell(m_axis, RegArea_Op, index), values, 2, kTablePrio, kTableWaitMs);
}

bool RippleSettingTable::writeCompSetting()
{
    bool valid = true;
    // A gain that is no 16-bit word would go out as 0 or cut.
    bool gainOk = false;
    const uint gain = m_w.gain->text().toUInt(&gainOk);
    gainOk = gainOk && gain <= 0xFFFF;
    m_w.gain->setStyleSheet(gainOk ? QString()
                                   : QStringLiteral("background-color: red; color: %1;")
                                         .arg(themeTextOn(Qt::red, appQssTheme()).name()));
    valid = gainOk;
    // An invalid gain does not end the check: a placeholder keeps the word order, and the loop
    // goes on so that all bad cells are marked in one pass. Nothing is sent unless everything is
    // valid.
    QList<uint32_t> values{gainOk ? gain : 0u};
    // The marks of this check stay: the range check does not recheck them.
    m_checking = true;
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            bool ok = false;
            const int v = m_items[r][c]->data(Qt::DisplayRole).toInt(&ok);
            // The amplitude is signed; period and phase may be given either way.
            if (ok)
                ok = c == 1 ? (v >= -32768 && v <= 32767) : (v >= -32768 && v <= 65535);
            fill(m_items[r][c], ok ? Qt::white : Qt::red);
            valid = valid && ok;
            // Negative numbers go out in two's complement: -5 becomes 65531, and for a period -1
            // and 65535 are the same word.
            values << quint32(quint16(v));
        }
    m_checking = false;
    if (!valid) {
        ZKapi::Dialogs::critical(m_w.boxParent, tr("错误"), tr("表格存在非无符号数内容！"));
        return false;
    }
    // Stop at the first refusal so that nothing stale or partial is stored; the mode is left
    // in any case.
    bool ok = writeOp(kOpTable, values) && writeOp(kOpStoreMode, {kStoreCode}) && writeOp(kOpStoreCommand, {1})
              && writeOp(kOpStoreCommand, {2}) && writeOp(kOpStoreCommand, {7});
    // The write stands before "&& ok" so that it is carried out even after an earlier failure. If
    // leaving the mode fails, the whole call fails and the change marks remain.
    ok = writeOp(kOpStoreMode, {0}) && ok;
    if (ok)
        forgetChanges(); // the drive holds them now
    if (ok)
        ZKapi::Dialogs::information(m_w.boxParent, tr("完成"), tr("写入成功！"));
    else
        ZKapi::Dialogs::critical(m_w.boxParent, tr("错误"), writeFailure(tr("写入失败！")));
    return ok;
}
