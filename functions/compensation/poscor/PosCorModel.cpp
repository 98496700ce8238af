/*
 * Keeps one axis's position compensation table in step between the drive, a file and two columns
 * of table cells. m_table holds the values last loaded or collected, while edits live in the cells
 * until updateFromTable gathers them, which writing and saving do first. Reading and loading go
 * the other way, through m_table and refreshTable, which also colours the cells by where the
 * values came from.
 */
#include "functions/compensation/poscor/PosCorModel.h"

#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "devicelib/nodes/CommuNode.h"

#include <QSpinBox>
#include <QTableWidget>

#include <limits>

namespace {

// Applies to each register call, not to the whole table; the loops below stop at an unanswered
// call so that these waits do not add up.
constexpr int kPosCorWaitMs = 5000;

} // namespace

PosCorItem::PosCorItem(PosCorModel *model, int column) : QTableWidgetItem(), m_model(model), m_column(column) {}

void PosCorItem::setData(int role, const QVariant &value)
{
    // paint() stores values under DisplayRole and so bypasses the range check and the edit colour.
    // The setBackground and setForeground calls below also come back through here with their own
    // roles.
    if (role != Qt::EditRole) {
        QTableWidgetItem::setData(role, value);
        return;
    }
    // QVariant narrows a longer number to int without saying so: check the range ourselves.
    bool ok = false;
    const qlonglong wide = value.toLongLong(&ok);
    // 2147483647 is the largest value accepted; 2147483648 or text that is no number leaves the
    // cell as it was.
    if (!ok || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return;
    const int v = int(wide);
    const QString theme = appQssTheme();
    // The same colour index as FromFile, so an edited cell looks like one loaded from a file.
    setBackground(themeColor(theme, 11));
    setForeground(themeTextOn(themeColor(theme, 11), theme));
    QTableWidgetItem::setData(Qt::DisplayRole, v);
    QTableWidgetItem::setData(role, value);
}

// Looks the node up afresh on each call and gives a null pointer if the application or its device
// manager is missing, so callers must test the result.
QPointer<CommuNode> PosCorModel::commuNode() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *m = a ? a->deviceManager() : nullptr;
    return m ? m->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
}

int PosCorModel::themeIndex(int state)
{
    switch (state) {
    case FromDrive:
        return 24;
    case FromFile:
        return 11;
    case Written:
        return 13;
    default:
        return 12;
    }
}

PosCorModel::PosCorModel(int deviceIndex, QObject *app, int axis, QTableWidget *table, QSpinBox *lengthBox)
    : ZKTW::IDevice(deviceIndex, app), m_axis(axis), m_widget(table), m_lengthBox(lengthBox)
{
    // The range has to be set before refreshTable puts a length in the box, because a spin box
    // clamps to its current range.
    m_lengthBox->setMinimum(0);
    m_lengthBox->setMaximum(m_rows);
    m_widget->setRowCount(qMax(m_widget->rowCount(), m_rows));
    m_widget->setColumnCount(qMax(m_widget->columnCount(), 2));
    for (int i = 0; i < m_rows; ++i) {
        m_widget->setVerticalHeaderItem(i, new QTableWidgetItem(QString::number(i)));
        auto *pos = new PosCorItem(this, 0);
        auto *cor = new PosCorItem(this, 1);
        // The table widget takes ownership; the lists keep plain pointers, so these items must not
        // be replaced or removed while the model uses them.
        m_widget->setItem(i, 0, pos);
        m_widget->setItem(i, 1, cor);
        m_posItems.append(pos);
        m_corItems.append(cor);
    }
    refreshTable(Untouched);
}

// The length comes from the box, so a tableLen above m_rows is cut to m_rows here.
void PosCorModel::updateFromTable()
{
    m_table.tableLen = m_lengthBox->value();
    for (int i = 0; i < m_rows; ++i) {
        m_table.posList[i] = m_posItems.at(i)->data(Qt::DisplayRole).toInt();
        m_table.corList[i] = m_corItems.at(i)->data(Qt::DisplayRole).toInt();
    }
}

void PosCorModel::paint(bool withValues)
{
    const QString theme = appQssTheme();
    const QColor colour = themeColor(theme, themeIndex(m_state));
    const QColor text = themeTextOn(colour, theme);
    for (int i = 0; i < m_rows; ++i) {
        for (PosCorItem *item : {m_posItems.at(i), m_corItems.at(i)}) {
            item->setBackground(colour);
            item->setForeground(text);
        }
        if (withValues) {
            m_posItems.at(i)->setData(Qt::DisplayRole, m_table.posList.at(i));
            m_corItems.at(i)->setData(Qt::DisplayRole, m_table.corList.at(i));
        }
    }
}

void PosCorModel::refreshTable(int state)
{
    m_lengthBox->setValue(m_table.tableLen); // the box clamps; tableLen keeps what it holds
    m_state = state;
    paint(true);
}

void PosCorModel::applyColors()
{
    // Writes m_table back into the cells, so edits not yet collected are overwritten; restyle()
    // changes colours only and keeps them.
    paint(true);
}

void PosCorModel::restyle()
{
    paint(false);
}

bool PosCorModel::readConfig()
{
    const QPointer<CommuNode> node = commuNode();
    QList<int> values;
    bool ok = true;
    // Every register is asked even after a failure, so the drive's log shows the whole table;
    // but a drive that left one unanswered is not waited for once per register more.
    for (int i = 0; i < RegisterCount; ++i) {
        QList<uint32_t> one;
        // Consecutive 4-byte values lie two addresses apart: i = 3 reads FirstRegister + 6.
        const VirtualAddrCell addr(quint8(m_axis), RegArea_Op, int(FirstRegister + 2 * i), 4);
        if (node && node->ReadOneParmBlock(one, addr, 4, 1, CommuIF::DFPriority_Normal, kPosCorWaitMs) && one.size() == 1)
            values.append(int(one.first()));
        else
            ok = false;
        if (node && !CommuNode::lastCallAnswered())
            break;
    }
    // A partial read never reaches fromList, and on either failure the cells keep their values and
    // colours.
    if (!ok || !m_table.fromList(values))
        return false;
    refreshTable(FromDrive);
    return true;
}

bool PosCorModel::writeConfig()
{
    updateFromTable();
    const QList<int> values = m_table.toList();
    const QPointer<CommuNode> node = commuNode();
    bool ok = true;
    for (int i = 0; i < values.size(); ++i) {
        const VirtualAddrCell addr(quint8(m_axis), RegArea_Op, int(FirstRegister + 2 * i), 4);
        if (!node || !node->WriteOneParmBlock(addr, {uint32_t(values.at(i))}, 4, CommuIF::DFPriority_Normal, kPosCorWaitMs))
            ok = false;
        // As the read: a silent drive is not waited for once per register.
        if (node && !CommuNode::lastCallAnswered())
            break;
    }
    // Nothing is rolled back after a failure: registers already written keep their new values, and
    // the cells keep their old colours.
    if (ok)
        refreshTable(Written);
    return ok;
}

bool PosCorModel::saveAsFile(const QString &fileName)
{
    updateFromTable();
    return PosCorFile::save(fileName, m_table);
}

bool PosCorModel::loadFromFile(const QString &fileName)
{
    if (!PosCorFile::load(fileName, &m_table))
        return false;
    refreshTable(FromFile);
    return true;
}

void PosCorModel::clearTable()
{
    // Clears only the model and the cells; the drive's registers change at the next writeConfig.
    m_table = S_PosCorTable();
    m_table.tableLen = 0;
    refreshTable(FromDrive);
}
