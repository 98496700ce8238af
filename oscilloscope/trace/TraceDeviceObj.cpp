/*
 * Runs one drive's part of the oscilloscope: the tree in which its channels are chosen, its trace
 * setting form, its state banner and its two trace tasks. Edits to channels copy the host model's
 * device set into m_deviceSet, change the copy and hand it back. Channel maps are ordered by key,
 * and that order gives the slots: the first value channel is slot 0 in the setting's tables, the
 * trigger choice, the batches and the rings. A start writes the form into the setting, resets the
 * rings and signals the setting before the task starts; its batches come back through
 * slot_traceOriData.
 */
#include "oscilloscope/trace/TraceDeviceObj.h"

#include "app/api/AppTimer.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "devicelib/database/S_FunctionTableDefs.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/records/TraceFormat.h"
#include "oscilloscope/model/OscColorMap.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/ITraceDeviceHost.h"
#include "oscilloscope/trace/TraceBatchHandOver.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "oscilloscope/trace/TraceSetWidget.h"
#include "oscilloscope/trace/TraceTaskBase.h"
#include "tasks/core/TaskManager.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"
#include "widgets/TextScroll.h"

#include <QComboBox>
#include <QDebug>
#include <QSpinBox>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int RoleDevice = Qt::UserRole;        // 256: device index or category flag
constexpr int RoleKey = Qt::UserRole + 1;       // 257: channel key

void setCheckable(LTreeItem *item)
{
    // This replaces the row's whole set of flags: without ItemIsSelectable a row can be ticked but
    // not selected.
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
}

QString hex(int value)
{
    // Gives no prefix and no padding: 26 becomes "1A", and the callers write the "0x" themselves.
    return QString::number(value, 16).toUpper();
}

// Selects the item whose data is `value`; leaves the list as it is when none has it.
void selectData(QComboBox *box, const QVariant &value)
{
    const int i = box->findData(value);
    if (i >= 0)
        box->setCurrentIndex(i);
}

} // namespace

TraceDeviceObj::TraceDeviceObj(int deviceIndex, QObject *app, ITraceDeviceHost *model)
    : ZKTW::IDevice(deviceIndex, app), m_model(model)
{
    // Drops every connection from the application's timer to this object: slot_appTimeout does
    // nothing here, so ticks would only cost calls.
    ZKapi::IApplication *a = application();
    if (a && a->appTimer())
        disconnect(a->appTimer(), nullptr, this, nullptr);

    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    if (devices) {
        if (CommuNode *node = devices->getCommuNode(deviceIndex).data())
            m_baseInfo = node->getServoBaseInfo();
        // The task pointers stay null when there is no manager, or when getTask answers null or an
        // object of another type, so code that uses them has to check first.
        if (TaskManager *manager = devices->getTaskManager(deviceIndex)) {
            m_trace = qobject_cast<TraceTaskBase *>(manager->getTask(Task_ContinuousTrace));
            m_trigger = qobject_cast<TraceTaskBase *>(manager->getTask(Task_TriggerTrace));
        }
    }

    // The drive's identity seeds the sampling limits of the setting. This has to come before the
    // set goes to the model and before fillForm(), since both take their values from m_deviceSet.
    m_deviceSet.info = m_baseInfo;
    m_deviceSet.traceSetting.SampTime = m_baseInfo.sampTime;
    m_deviceSet.traceSetting.SampLlim = m_baseInfo.sampLlim;
    m_deviceSet.traceSetting.SampUlim = m_baseInfo.sampUlim;
    m_deviceSet.traceSetting.MaxTrcBuffSize = m_baseInfo.maxTrcBuffSize;
    if (m_model)
        m_model->setDeviceObj(m_deviceIndex, m_deviceSet);

    // The form is built without a parent; addTreeItems() later places it in the configuration
    // tree.
    m_form = new TraceSetWidget(quint16(m_baseInfo.sampTime));
    fillForm();
}

TraceDeviceObj::~TraceDeviceObj()
{
    // Signals are cut in both directions before anything is taken down, so that no state change or
    // sample batch from a task reaches an object that is half gone.
    disconnect();
    if (m_trace)
        m_trace->disconnect(this);
    if (m_trigger)
        m_trigger->disconnect(this);
    if (m_banner)
        m_banner->deleteLater();
    if (m_root) {
        // The row has to leave the model before it is deleted, or the model would go on pointing
        // at freed memory. The check skips a row that the model no longer holds.
        if (m_root->model && m_root->model->contains(m_root))
            m_root->model->removeItem(m_root);
        m_root->deleteLater();
    }
    if (m_form)
        m_form->deleteLater();
}

void TraceDeviceObj::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}

// Replaces only this object's copy of the identity, which names the drive, limits the axis columns
// and scales the trigger levels. The sampling limits that the constructor copied into the setting
// stay as they are.
void TraceDeviceObj::setBaseInfo(const S_ServoBaseInfo &info)
{
    m_baseInfo = info;
}

// Must be called before addTreeItems(), which builds its leaves from these maps. addChannel()
// looks up the same maps, by register index for a value channel and by bit number for an IO
// channel.
void TraceDeviceObj::setTraceDefinitions(const QMap<quint32, S_TraceValueDef> &valueDefs,
                                         const QMap<quint32, S_TraceBitDef> &ioDefs,
                                         const QMap<int, S_GroupDef> &groups)
{
    m_valueDefs = valueDefs;
    m_ioDefs = ioDefs;
    m_groups = groups;
}

void TraceDeviceObj::setStateCells(RegisterCell *modeCell, RegisterCell *traceStateCell)
{
    m_modeCell = modeCell;
    m_traceStateCell = traceStateCell;
}

TraceSetWidget *TraceDeviceObj::traceSetWidget() const
{
    return m_form;
}

TextScroll *TraceDeviceObj::banner() const
{
    return m_banner;
}

LTreeItem *TraceDeviceObj::rootItem() const
{
    return m_root;
}

TraceTaskBase *TraceDeviceObj::traceTask(int taskId) const
{
    if (taskId == Task_ContinuousTrace)
        return m_trace;
    if (taskId == Task_TriggerTrace)
        return m_trigger;
    return nullptr;
}

QString TraceDeviceObj::displayName() const
{
    return QStringLiteral("%1-%2").arg(m_deviceIndex).arg(m_baseInfo.controllerName);
}

// Without an application the level is 0, so addTreeItems() then leaves out value definitions that
// ask for more than 0.
int TraceDeviceObj::userLevel() const
{
    ZKapi::IApplication *a = application();
    return a ? a->userLevel() : 0;
}

// Dark text for the themes "Light" and "Normal", light text for any other name; bannerColour()
// then adapts the choice to the plot's background.
QColor TraceDeviceObj::themeTextColour() const
{
    const QString theme = appQssTheme();
    return bannerColour(QColor(theme == QLatin1String("Light") || theme == QLatin1String("Normal") ? "#19232D" : "#DFE1E2"));
}

QColor TraceDeviceObj::bannerColour(const QColor &chosen) const
{
    // The banner stands on the plot, whose background is none of the theme's window colours.
    const QColor plot = m_model ? m_model->plotBackground() : QColor();
    return plot.isValid() ? readableOn(chosen, plot) : themeReadable(chosen, appQssTheme());
}

// Begins an edit: the model's set overwrites m_deviceSet, so a change that was not handed back is
// lost here. Callers give up on false, because editing an old copy and handing it back would undo
// newer changes in the model.
bool TraceDeviceObj::refreshWorkingCopy()
{
    return m_model && m_model->getDeviceObj(m_deviceIndex, m_deviceSet);
}

// Ends an edit. The whole set goes back, not just the change, so nothing else may write the
// device's set in the model between refreshWorkingCopy() and this call.
void TraceDeviceObj::handBack()
{
    if (m_model)
        m_model->setDeviceObj(m_deviceIndex, m_deviceSet);
}

// Builds the drive's row with a value and an IO category below it, the tree's link to the form,
// and the banner. Leaves have type 1 and all rows above them type 0; applyDeviceSet() relies on
// this to tell an IO leaf from a group row.
void TraceDeviceObj::addTreeItems(LTreeModel *channelChoice, QTreeWidget *traceConfig)
{
    // Clamped to 0 to 4: a drive that reports 6 axes gets 4 columns, and a negative count gets
    // none.
    const int axes = std::max(0, std::min(m_baseInfo.axisNum, 4));
    auto axisColumns = [this, axes](LTreeItem *leaf, bool io, int index) {
        for (int i = 1; i <= axes; ++i) {
            leaf->setData(i, Qt::CheckStateRole, Qt::Unchecked);
            leaf->setData(i, RoleDevice, m_deviceIndex);
            // Column 1 stands for axis 0, hence i - 1. Register 5 in column 2 gets the key
            // 0x00050100: index 5 in the high half, axis 1 in the second byte, and 0 for a value
            // channel in the lowest.
            leaf->setData(i, RoleKey, TraceChannelKey::make(io, i - 1, index));
        }
    };

    if (channelChoice) {
        m_root = new LTreeItem(channelChoice, displayName(), 0);
        setCheckable(m_root);
        m_root->setData(0, RoleDevice, m_deviceIndex);
        channelChoice->appendItem(m_root);

        auto *values = new LTreeItem(channelChoice, tr("数值通道"), 0);
        setCheckable(values);
        values->setData(0, Qt::CheckStateRole, Qt::Unchecked);
        // On a category row this role holds the kind, 0 for value and 1 for IO channels, and not
        // the device index as on the drive's row and in the leaf cells.
        values->setData(0, RoleDevice, 0);
        m_root->appendChild(values);
        const int level = userLevel();
        // Groups are looked up by their shown name, so two group numbers with the same name share
        // one row.
        QMap<QString, LTreeItem *> groupItems;
        for (auto it = m_valueDefs.constBegin(); it != m_valueDefs.constEnd(); ++it) {
            // The level is checked before the group row is made, so a group whose definitions are
            // all above the user's level does not appear as an empty row.
            if (it->userLevel > level)
                continue;
            // A group number without a definition is shown as the bare number.
            const QString group =
                m_groups.contains(it->Group) ? m_groups.value(it->Group).Names.getName() : QString::number(it->Group);
            LTreeItem *groupItem = groupItems.value(group);
            if (!groupItem) {
                groupItem = new LTreeItem(channelChoice, group, 0);
                setCheckable(groupItem);
                groupItem->setData(0, Qt::CheckStateRole, Qt::Unchecked);
                groupItem->setData(0, RoleDevice, 0);
                values->appendChild(groupItem);
                groupItems.insert(group, groupItem);
            }
            auto *leaf = new LTreeItem(channelChoice, it->Names.getName(), 1);
            setCheckable(leaf);
            groupItem->appendChild(leaf);
            axisColumns(leaf, false, int(it.key()));
        }

        auto *bits = new LTreeItem(channelChoice, tr("IO通道"), 0);
        setCheckable(bits);
        bits->setData(0, Qt::CheckStateRole, Qt::Unchecked);
        bits->setData(0, RoleDevice, 1);
        m_root->appendChild(bits);
        // IO leaves hang directly under their category, without groups and without a check of the
        // user level.
        for (auto it = m_ioDefs.constBegin(); it != m_ioDefs.constEnd(); ++it) {
            auto *leaf = new LTreeItem(channelChoice, it->Names.getName(), 1);
            setCheckable(leaf);
            bits->appendChild(leaf);
            // Only the low byte of the definition's key is the bit number; addChannel() masks the
            // index in the same way when it looks the definition up.
            axisColumns(leaf, true, int(it.key()) & 0xFF);
        }
    }

    if (traceConfig) {
        auto *row = new QTreeWidgetItem(QStringList(displayName()));
        row->setFlags(Qt::ItemIsEnabled);
        traceConfig->addTopLevelItem(row);
        // The row must already be in the tree, since a widget cannot be set on an item outside it.
        // From here on the tree owns the form.
        traceConfig->setItemWidget(row, 1, m_form);
    }

    QWidget *canvas = m_model ? m_model->plotCanvas() : nullptr;
    // Without a canvas there is no banner, which is why showState() and recolourText() test the
    // pointer.
    if (canvas) {
        m_banner = new TextScroll(canvas);
        m_banner->setFixedWidth(200);
        m_banner->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
        m_banner->setText(m_idleText, themeTextColour(), 0);
        m_banner->setToolTip(QString());
    }
}

// Adds the channel named by the key, with its fields filled from the definition. A returned text
// is a refusal to show to the user, and nothing has changed then, because the limits are checked
// before the insert.
QString TraceDeviceObj::addChannel(uint channelKey)
{
    if (!refreshWorkingCopy())
        return QString();
    const bool io = TraceChannelKey::isIo(channelKey);
    const int axis = TraceChannelKey::axis(channelKey);
    const int index = TraceChannelKey::index(channelKey);
    if (io) {
        // The setting's slot tables and the batches hold 16 IO channels, so the 17th is refused.
        if (m_deviceSet.ioChannels.size() >= 16)
            return tr("最多选择%1通道,已超限!").arg(16);
        // value() gives a default definition for an unknown bit, so the channel is still added,
        // with default fields.
        const S_TraceBitDef def = m_ioDefs.value(quint32(index & 0xFF));
        S_OscIOChannel ch;
        ch.axis = quint8(axis);
        ch.SelNo = def.SelNo;
        ch.UserLevel_AP = def.UserLevel_AP;
        ch.UserLevel_PN = def.UserLevel_PN;
        ch.UserLevel_M3 = def.UserLevel_M3;
        ch.UserLevel_ECAT = def.UserLevel_ECAT;
        ch.userLevel = def.userLevel;
        ch.Names = def.Names;
        m_deviceSet.ioChannels.insert(channelKey, ch);
    } else {
        const int count = m_deviceSet.valueChannels.size();
        if (m_deviceSet.traceSetting.UploadFormat == 0 && count >= 16)
            return tr("Merge格式下,最多选择%1通道,已超限!").arg(16);
        // One channel fewer than in the merged format, because effectTraceSetting() counts one
        // more slot for this format: 15 channels already make 16 slots.
        if (m_deviceSet.traceSetting.UploadFormat == 1 && count >= 15)
            return tr("No Merge格式下,最多选择%1通道,已超限!").arg(15);
        const S_TraceValueDef def = m_valueDefs.value(quint32(index));
        S_OscValueChannel ch;
        ch.axis = quint8(axis);
        ch.SelNo = def.SelNo;
        ch.VxSftL = def.VxSftL;
        ch.VxSftR = def.VxSftR;
        ch.AvrgSel = def.AvrgSel ? 1 : 0;
        ch.BaseValue = def.BaseValue;
        ch.Unit = def.Unit;
        ch.Group = def.Group;
        ch.UserLevel_AP = def.UserLevel_AP;
        ch.UserLevel_PN = def.UserLevel_PN;
        ch.UserLevel_M3 = def.UserLevel_M3;
        ch.UserLevel_ECAT = def.UserLevel_ECAT;
        ch.userLevel = def.userLevel;
        ch.Names = def.Names;
        // The maximum speed and torque are asked of the node again, as they may have changed since
        // the constructor took its copy; that copy serves only when no node is found.
        S_ServoBaseInfo identity = m_baseInfo;
        ZKapi::IApplication *a = application();
        if (ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr) {
            if (CommuNode *node = devices->getCommuNode(m_deviceIndex).data())
                identity = node->getServoBaseInfo();
        }
        // The key has room for axis numbers up to 255, but the tables are read for axes 0 to 3
        // only; a channel on a higher axis keeps its default maxima.
        if (axis < 4) {
            ch.maxSpeed = identity.maxSpeed[axis];
            ch.maxTorque = identity.maxTorque[axis];
        }
        m_deviceSet.valueChannels.insert(channelKey, ch);
    }
    // A new key can land between existing ones and shift the positions after it, so all channels
    // of this kind are coloured again and the trigger lists rebuilt. Both come before handBack(),
    // so that the model gets the new colours.
    recolourChannels(io);
    refreshTriggerLists();
    handBack();
    return QString();
}

QString TraceDeviceObj::removeChannel(uint channelKey)
{
    // Taking a channel out would shift the slots of those after it while batches still arrive in
    // the old order, so removal waits until the last reported state is 0.
    if (m_lastState != 0)
        return tr("跟踪任务正在执行,请停止任务后修改配置!");
    if (!refreshWorkingCopy())
        return QString();
    const bool io = TraceChannelKey::isIo(channelKey);
    if (io)
        m_deviceSet.ioChannels.remove(channelKey);
    else
        m_deviceSet.valueChannels.remove(channelKey);
    recolourChannels(io);
    refreshTriggerLists();
    handBack();
    return QString();
}

void TraceDeviceObj::clearChannels()
{
    // keys() returns a list of its own, so the loop is not disturbed when removeChannel() replaces
    // and changes the map. While a trace is running each removal is refused and the channels stay.
    for (quint32 key : m_deviceSet.valueChannels.keys())
        removeChannel(key);
    for (quint32 key : m_deviceSet.ioChannels.keys())
        removeChannel(key);
}

void TraceDeviceObj::recolourChannels(bool io)
{
    // Each further drive starts its channels elsewhere in the palette (halfway, then at the
    // quarters ...), so that two drives' curves differ; drive 0 keeps the palette's order.
    int position = 0;
    // Mirrors the low four bits of the device index: drive 1 starts at 8, drive 2 at 4, drive 3 at
    // 8 + 4 = 12. Higher bits are not looked at, so drive 16 starts at 0 again.
    for (int bit = 0; bit < 4; ++bit) {
        if (m_deviceIndex & (1 << bit))
            position |= 8 >> bit;
    }
    const int size = g_OscColorMap.size();
    if (io) {
        // Colours go out in key order and wrap at the end of the palette. Value and IO channels
        // both count from the same start, so the first of each kind have the same colour.
        for (S_OscIOChannel &ch : m_deviceSet.ioChannels)
            ch.color = oscPaletteColor(position++ % size);
    } else {
        for (S_OscValueChannel &ch : m_deviceSet.valueChannels)
            ch.color = oscPaletteColor(position++ % size);
    }
}

// Rebuilds both trigger lists from the chosen channels, values first and then IO, with the channel
// key as each item's data. The earlier choice does not survive the clearing; fillForm() selects
// the stored channels again afterwards.
void TraceDeviceObj::refreshTriggerLists()
{
    S_TraceSetting &s = m_deviceSet.traceSetting;
    // The slot tables no longer match once the channels have changed. They stay zero until
    // effectTraceSetting() fills them at the next start.
    std::fill(std::begin(s.ValChAxis), std::end(s.ValChAxis), 0);
    std::fill(std::begin(s.ValChIndex), std::end(s.ValChIndex), 0);
    std::fill(std::begin(s.IoChAxis), std::end(s.IoChAxis), 0);
    std::fill(std::begin(s.IoChIndex), std::end(s.IoChIndex), 0);
    if (!m_form)
        return;
    QComboBox *lists[] = {m_form->comboBox_trigCh_A, m_form->comboBox_trigCh_B};
    for (QComboBox *list : lists)
        list->clear();
    for (auto it = m_deviceSet.valueChannels.constBegin(); it != m_deviceSet.valueChannels.constEnd(); ++it) {
        // Register 0x1A on axis 1 reads "Axis1-0x1A|" and then the name. The two strings go into a
        // single arg() call, so a percent sign in a channel name is not taken for a place marker.
        const QString text = QStringLiteral("Axis%1-0x%2|%3")
                                 .arg(it->axis)
                                 .arg(hex(TraceChannelKey::index(it.key())), it->Names.getName());
        for (QComboBox *list : lists)
            list->addItem(text, it.key());
    }
    for (auto it = m_deviceSet.ioChannels.constBegin(); it != m_deviceSet.ioChannels.constEnd(); ++it) {
        const QString text = QStringLiteral("Axis%1-IO-0x%2|%3")
                                 .arg(it->axis)
                                 .arg(hex(TraceChannelKey::index(it.key())), it->Names.getName());
        for (QComboBox *list : lists)
            list->addItem(text, it.key());
    }
}

// Writes the form and the slot tables into the working copy only; startStopTask() hands the copy
// to the model once the task has started. The channels in m_deviceSet must be current, because the
// slots are counted from them.
void TraceDeviceObj::effectTraceSetting()
{
    if (!m_form)
        return;
    S_TraceSetting &s = m_deviceSet.traceSetting;
    s.AskInterval = qint16(m_form->spinBox_askInvTime->value());
    // Values above 32767 are kept as their 16-bit pattern: 40000 is stored as -25536. Readers have
    // to go back through quint16, as fillForm() does.
    s.MaxFrameLen = qint16(quint16(m_form->spinBox_maxDataframeLen->value()));
    s.SampMultiple = qint16(quint16(m_form->spinBox_conti_sampTime->value()));
    s.PreTrigPercent = qint16(m_form->spinBox_preTriPercent->value());
    s.DataLength = m_form->comboBox_conti_datalen->currentData().toInt();
    s.UploadFormat = m_form->comboBox_merge->currentData().toInt();
    s.MultiTrigMode = m_form->comboBox_multTrigerMode->currentData().toInt();

    std::fill(std::begin(s.ValChAxis), std::end(s.ValChAxis), 0);
    std::fill(std::begin(s.ValChIndex), std::end(s.ValChIndex), 0);
    std::fill(std::begin(s.IoChAxis), std::end(s.IoChAxis), 0);
    std::fill(std::begin(s.IoChIndex), std::end(s.IoChIndex), 0);
    int i = 0;
    // Slot i takes the i-th key in ascending order. The bound of 16 keeps the loop inside the
    // tables, and slots past the last channel keep the zeros set above.
    for (auto it = m_deviceSet.valueChannels.constBegin(); it != m_deviceSet.valueChannels.constEnd() && i < 16; ++it, ++i) {
        s.ValChAxis[i] = qint16(TraceChannelKey::axis(it.key()));
        s.ValChIndex[i] = qint16(TraceChannelKey::index(it.key()));
    }
    i = 0;
    for (auto it = m_deviceSet.ioChannels.constBegin(); it != m_deviceSet.ioChannels.constEnd() && i < 16; ++it, ++i) {
        s.IoChAxis[i] = qint16(TraceChannelKey::axis(it.key()));
        s.IoChIndex[i] = qint16(TraceChannelKey::index(it.key()));
    }

    // Value and IO channels share slots, so the larger count decides: 3 values and 5 IO channels
    // need 5 slots, or 6 in format 1. The minimum is 2 and the maximum 16.
    int slotCount = std::max({m_deviceSet.valueChannels.size(), m_deviceSet.ioChannels.size(), 2});
    if (s.UploadFormat == 1)
        ++slotCount;
    s.TrcChNum = qint16(std::min(slotCount, 16));
    // The buffer is split evenly among the slots. With at least 2 slots the divisor is never zero,
    // and the largest quotient, 65535 / 2 = 32767, still fits into a qint16.
    int ringWords = quint16(s.MaxTrcBuffSize) / s.TrcChNum;
    qDebug() << "TraceDeviceObj::effectTraceSetting"
             << "MaxTrcBuffSize  :  " << quint16(s.MaxTrcBuffSize) << "TrcChNum  :  " << s.TrcChNum
             << "DataLength  :  " << s.DataLength << "TrcBuffSize  :  " << ringWords;
    // Rounds down to an even count: 1000 words over 3 slots give 333, stored as 332.
    ringWords -= ringWords % 2;
    s.TrcBuffSize = qint16(quint16(ringWords));

    // Comes last, because scaling a trigger level reads the upload format and data length written
    // above.
    effectTrigger(0);
    effectTrigger(1);
}

// Stores condition, channel slot and level of trigger A (0) or B (any other number). The slot is
// the channel's position in key order; of the value slot and the IO slot at most one is set, and
// -1 marks the other.
void TraceDeviceObj::effectTrigger(int which)
{
    S_TraceSetting &s = m_deviceSet.traceSetting;
    QComboBox *channel = which == 0 ? m_form->comboBox_trigCh_A : m_form->comboBox_trigCh_B;
    QComboBox *condition = which == 0 ? m_form->comboBox_trigCondition_A : m_form->comboBox_trigCondition_B;
    QSpinBox *levelBox = which == 0 ? m_form->spinBox_trigValue_A : m_form->spinBox_trigValue_B;
    qint32 &cond = which == 0 ? s.TrigCondA : s.TrigCondB;
    qint16 &valueSlot = which == 0 ? s.TrigValChA : s.TrigValChB;
    qint16 &ioSlot = which == 0 ? s.TrigIoChA : s.TrigIoChB;
    qint32 &level = which == 0 ? s.TrigLevelA : s.TrigLevelB;

    cond = condition->currentData().toInt();
    level = levelBox->value();
    const quint32 key = channel->currentData().toUInt();
    valueSlot = -1;
    ioSlot = -1;
    if (TraceChannelKey::isIo(key)) {
        // The level of an IO trigger stays as it was typed, without scaling.
        ioSlot = qint16(m_deviceSet.ioChannels.keys().indexOf(key));
        return;
    }
    const int position = m_deviceSet.valueChannels.keys().indexOf(key);
    // A key that no chosen value channel holds, such as the 0 read from an empty list, leaves both
    // slots at -1.
    if (position < 0)
        return;
    valueSlot = qint16(position);
    // Speed and torque levels are typed in drive units and stored as raw full-scale values.
    qint64 fullScale = 0;
    int maximum = 0;
    // With a full scale of 10000 and an axis maximum of 3000, a typed 1500 is stored as 5000. The
    // product is formed in 64 bits, since it can exceed the range of an int.
    if (levelScale(key, &fullScale, &maximum))
        level = qint32(fullScale * qint64(level) / maximum);
}

// Finds the two numbers that convert between typed and raw levels. False means that the level is
// used unscaled: an IO channel, a channel not chosen, one that is neither speed nor torque, or a
// zero in either number.
bool TraceDeviceObj::levelScale(quint32 key, qint64 *fullScale, int *maximum) const
{
    if (TraceChannelKey::isIo(key) || !m_deviceSet.valueChannels.contains(key))
        return false;
    const int code = m_deviceSet.valueChannels.value(key).BaseValue;
    const bool speed = code == TraceScale::SpeedCode;
    if (!speed && code != TraceScale::TorqueCode)
        return false;
    const S_TraceSetting &s = m_deviceSet.traceSetting;
    // An axis above 3 gets the maximum 0, which the check below turns into "no scaling".
    const int axis = TraceChannelKey::axis(key);
    *maximum = axis < 4 ? quint16(speed ? m_baseInfo.maxSpeed[axis] : m_baseInfo.maxTorque[axis]) : 0;
    *fullScale = TraceFormat::fullScale(s.UploadFormat, s.DataLength);
    // Both must be non-zero: effectTrigger() divides by the maximum and shownLevel() by the full
    // scale.
    if (*maximum == 0 || *fullScale == 0) {
        qDebug() << "TraceDeviceObj::effectTraceSetting" << "axis maximum 0, level kept";
        return false;
    }
    return true;
}

// Reverses the scaling of effectTrigger(). With a full scale of 10000 and a maximum of 3000, a
// typed 1 is stored as 3; going back, (3 * 3000 + 9999) / 10000 gives 1 again, where a plain
// division would show 0.
qint32 TraceDeviceObj::shownLevel(quint32 key, qint32 stored) const
{
    qint64 fullScale = 0;
    int maximum = 0;
    if (!levelScale(key, &fullScale, &maximum))
        return stored;
    // The smallest typed magnitude that stores this level again (storing truncates toward zero),
    // so that a reopened project saves the same level.
    const qint64 magnitude = (std::abs(qint64(stored)) * maximum + fullScale - 1) / fullScale;
    // The sign is put back at the end, so that negative levels round away from zero just like
    // positive ones.
    return qint32(stored < 0 ? -magnitude : magnitude);
}

// The counterpart of effectTraceSetting(): shows the working copy in the form. The order matters:
// channel lists first, then the selected channels, their conditions, and last the levels, which
// depend on the selected channel.
void TraceDeviceObj::fillForm()
{
    if (!m_form)
        return;
    const S_TraceSetting &s = m_deviceSet.traceSetting;
    m_form->spinBox_askInvTime->setValue(s.AskInterval);
    m_form->spinBox_maxDataframeLen->setValue(quint16(s.MaxFrameLen));
    m_form->spinBox_conti_sampTime->setValue(quint16(s.SampMultiple));
    selectData(m_form->comboBox_conti_datalen, s.DataLength);
    selectData(m_form->comboBox_merge, s.UploadFormat);
    selectData(m_form->comboBox_multTrigerMode, s.MultiTrigMode);
    m_form->spinBox_preTriPercent->setValue(s.PreTrigPercent);

    // The slot tables of the working copy are cleared by the refresh: keep the setting's.
    const S_TraceSetting stored = s;
    refreshTriggerLists();
    // A stored slot is a position in ascending key order, so these lists turn it back into a
    // channel key.
    const QList<quint32> valueKeys = m_deviceSet.valueChannels.keys();
    const QList<quint32> ioKeys = m_deviceSet.ioChannels.keys();
    // The value slot is tried first, then the IO slot. When neither points at a chosen channel the
    // key is left alone and the list keeps its current item.
    auto channelKey = [&](qint16 valueSlot, qint16 ioSlot, quint32 *key) {
        if (valueSlot >= 0 && valueSlot < valueKeys.size()) {
            *key = valueKeys.at(valueSlot);
            return true;
        }
        if (ioSlot >= 0 && ioSlot < ioKeys.size()) {
            *key = ioKeys.at(ioSlot);
            return true;
        }
        return false;
    };
    quint32 key = 0;
    if (channelKey(stored.TrigValChA, stored.TrigIoChA, &key))
        selectData(m_form->comboBox_trigCh_A, key);
    if (channelKey(stored.TrigValChB, stored.TrigIoChB, &key))
        selectData(m_form->comboBox_trigCh_B, key);
    // A channel change rebuilds its condition list: conditions come after the channels.
    selectData(m_form->comboBox_trigCondition_A, stored.TrigCondA);
    selectData(m_form->comboBox_trigCondition_B, stored.TrigCondB);
    // The form shows user units; the setting keeps the drive's raw level.
    const quint32 keyA = m_form->comboBox_trigCh_A->currentData().toUInt();
    const quint32 keyB = m_form->comboBox_trigCh_B->currentData().toUInt();
    // Only levels of value channels may have been scaled on storing; an IO trigger's level is
    // shown as it is.
    const bool valueA = stored.TrigValChA >= 0 && stored.TrigValChA < valueKeys.size();
    const bool valueB = stored.TrigValChB >= 0 && stored.TrigValChB < valueKeys.size();
    m_form->spinBox_trigValue_A->setValue(valueA ? shownLevel(keyA, stored.TrigLevelA) : stored.TrigLevelA);
    m_form->spinBox_trigValue_B->setValue(valueB ? shownLevel(keyB, stored.TrigLevelB) : stored.TrigLevelB);
}

// Takes over a saved set: its trace setting, and each of its channels for which the tree has a
// cell. addTreeItems() must have run before, because a channel whose key is found on no leaf is
// not taken over.
QString TraceDeviceObj::applyDeviceSet(const S_OscDeviceSet &set)
{
    m_deviceSet.traceSetting = set.traceSetting;
    // The lowest byte of a key tells IO from value channels, so the two kinds can share one list
    // without clashing.
    const QList<quint32> keys = set.valueChannels.keys() + set.ioChannels.keys();
    const int axes = std::max(0, std::min(m_baseInfo.axisNum, 4));
    // Value leaves hang under their group items under "数值通道", IO leaves under "IO通道".
    QList<LTreeItem *> leaves;
    if (m_root) {
        for (LTreeItem *category : qAsConst(m_root->childList)) {
            for (LTreeItem *child : qAsConst(category->childList)) {
                // Type 1 directly below a category is an IO leaf. Otherwise the child is a group,
                // and its own children are the leaves; an IO leaf has no children, so the inner
                // loop adds nothing for it.
                if (child->type == 1)
                    leaves.append(child);
                for (LTreeItem *leaf : qAsConst(child->childList))
                    leaves.append(leaf);
            }
        }
    }
    for (LTreeItem *leaf : qAsConst(leaves)) {
        for (int column = 1; column <= axes; ++column) {
            const quint32 key = leaf->data(column, RoleKey).toUInt();
            if (!keys.contains(key)) {
                leaf->setData(column, Qt::CheckStateRole, Qt::Unchecked);
                continue;
            }
            leaf->setData(column, Qt::CheckStateRole, Qt::Checked);
            // Ticks the row directly above, a group or the IO category. Cells without a channel
            // leave that row's tick alone.
            if (leaf->parentItem)
                leaf->parentItem->setData(0, Qt::CheckStateRole, Qt::Checked);
            if (TraceChannelKey::isIo(key)) {
                S_OscIOChannel ch = set.ioChannels.value(key);
                // The links are cleared on a copy, so the caller's set keeps its own and none of
                // them enter this one.
                ch.clearPlotLinks();
                m_deviceSet.ioChannels.insert(key, ch);
            } else {
                S_OscValueChannel ch = set.valueChannels.value(key);
                ch.clearPlotLinks();
                m_deviceSet.valueChannels.insert(key, ch);
            }
        }
    }
    // The trigger lists and slots are worked out from the channels, so the form can be filled only
    // after all of them are in.
    fillForm();
    handBack();
    return QString();
}

// Starts or stops one of the drive's two trace tasks. An empty answer means done or nothing to do;
// any other text is the reason for the user.
QString TraceDeviceObj::startStopTask(int taskId, bool start)
{
    if (!refreshWorkingCopy())
        return QStringLiteral("no this node");
    const bool trace = taskId == Task_ContinuousTrace || taskId == Task_TriggerTrace;
    if (!trace) {
        handBack();
        return QString();
    }
    TraceTaskBase *task = traceTask(taskId);
    if (!start) {
        if (task) {
            task->stopTask(-1);
            // What the run read and the GUI thread has not taken yet goes into the rings before
            // they are let go: a save after the stop holds every sample read.
            task->batchHandOver()->passOnWaiting();
            // The connections are cut only after the last batches were passed on, since those
            // reach the rings through slot_traceOriData().
            disconnect(this, &TraceDeviceObj::signal_setTraceSetting, task, &TraceTaskBase::slot_setTraceSetting);
            task->disconnect(this);
        }
        handBack();
        return QString();
    }

    // Comes before the checks below, which read the data length and sampling multiple just taken
    // from the form.
    effectTraceSetting();
    // Each run counts its own losses.
    logLostSamples(true);
    // Reset only after the log call, whose message still names the previous run's total.
    m_lostSamples = 0;
    const int values = m_deviceSet.valueChannels.size();
    const int ios = m_deviceSet.ioChannels.size();
    // A drive without channels takes no part in the trace, so this is not reported as a refusal.
    if (values == 0 && ios == 0)
        return QString();
    // The two channels must be of the same kind: one value and one IO channel together are still
    // refused.
    if (values < 2 && ios < 2)
        return tr("%1 - 至少选择两个通道").arg(displayName());
    const S_TraceSetting &s = m_deviceSet.traceSetting;
    // Only the full combination is refused: 8 value channels at this rate pass, and so do 9 with a
    // sampling multiple of 2.
    if (taskId == Task_ContinuousTrace && (values > 8 || ios > 8) && quint16(s.SampMultiple) == 1
        && quint16(s.SampTime) == 625 && s.DataLength == 2)
        return tr("尚不支持62.5us 32bit 大于8通道的连续采样!");
    if (!task)
        return tr("%1 尚未实现！").arg(g_DriveTaskMap.value(taskId).name);

    // Both tasks feed the same rings and the same banner, so the other one is told to stop first.
    if (TraceTaskBase *other = traceTask(taskId == Task_ContinuousTrace ? Task_TriggerTrace : Task_ContinuousTrace))
        other->stopTask(-1);
    // Has to come before the start, or the reset would throw away the first samples of the new
    // run.
    resetReceive();
    // A second start without a stop finds these connections still in place. The unique flag keeps
    // them single; otherwise every batch would be pushed into the rings twice.
    connect(task, &BaseTaskObj::signal_stateChanged, this, &TraceDeviceObj::slot_reflashState, Qt::UniqueConnection);
    connect(task, &TraceTaskBase::signal_traceOriData, this, &TraceDeviceObj::slot_traceOriData, Qt::UniqueConnection);
    connect(this, &TraceDeviceObj::signal_setTraceSetting, task, &TraceTaskBase::slot_setTraceSetting,
            Qt::UniqueConnection);
    // Must stand between the connect above and startTask(): earlier it would not reach the task,
    // later the run would begin without this setting.
    emit signal_setTraceSetting(m_deviceSet.traceSetting);
    if (taskId == Task_ContinuousTrace) {
        task->setPeriod(m_deviceSet.traceSetting.AskInterval);
        QThread::msleep(30);
    }
    // A refusal is answered to the caller, who shows it once and stays stopped.
    const QString refused = task->startTask(-1);
    // Like every refusal above, this returns before handBack(), so the values read from the form
    // do not enter the model's set.
    if (!refused.isEmpty())
        return refused;
    handBack();
    return QString();
}

// Takes in each state that a task reports. The state is stored first, because removeChannel(), the
// loss display and the nested call made by a stop depend on it.
void TraceDeviceObj::slot_reflashState(int axis, int taskId, int state)
{
    Q_UNUSED(axis)
    Q_UNUSED(taskId)
    m_lastState = state;
    // The run is over, so losses held back by the one-second limit are logged now.
    if (state == 0)
        logLostSamples(true);
    showState(state);
    // The stop reports state 0 at once (re-entering here); the capture's batch was emitted
    // before the stop could take the task.
    if ((state == 3 || state == 4) && m_trigger)
        m_trigger->stopTask(0);
    // For states 3 and 4 the nested call has already emitted this once for state 0, so listeners
    // may hear it twice for one capture.
    emit signal_TraceStateChanged();
}

// Turns a state number into the banner's text and colour. A number without a case leaves the
// banner as it is.
void TraceDeviceObj::showState(int state)
{
    QString text;
    QColor colour;
    switch (state) {
    case 1:
        text = tr("预触发中");
        colour = QColor("orange");
        break;
    case 2:
        text = tr("触发条件达成");
        colour = QColor("orange");
        break;
    case 0:
    case 3:
    case 4:
        text = tr("任务退出/跟踪完成");
        colour = QColor("green");
        break;
    case 5:
        text = tr("连续跟踪中");
        colour = QColor("green");
        // A trace that fell behind says so while it runs.
        if (m_lostSamples > 0) {
            text = tr("连续跟踪中（跟不上，已丢失 %1 个采样点）").arg(m_lostSamples);
            colour = QColor("orange");
        }
        break;
    default:
        break;
    }
    if (!text.isEmpty() && m_banner) {
        // The colour is kept as chosen, before it is adapted to the background, so that
        // recolourText() can adapt it afresh to another theme.
        m_bannerColour = colour;
        m_banner->setText(text, bannerColour(colour), 0);
        m_banner->setToolTip(state == 5 && m_lostSamples > 0
                                 ? tr("读取跟不上驱动器或显示跟不上读取：丢失的采样点在曲线上为 0 或空缺")
                                 : QString());
    }
}

// Writes the losses gathered since the last entry, at most once a second unless `now` is set. If
// 100 samples lost were just logged, 50 more after 300 ms wait; 20 more after 1100 ms give one
// entry for 70.
void TraceDeviceObj::logLostSamples(bool now)
{
    if (m_lostUnlogged <= 0 || (!now && m_lostLogged.isValid() && m_lostLogged.elapsed() < 1000))
        return;
    if (ZKapi::IApplication *a = application())
        a->slot_addLogMsg(QStringLiteral("Trace"),
                          tr("%1 连续跟踪跟不上：丢失 %2 个采样点（本次跟踪共 %3 个）")
                              .arg(displayName())
                              .arg(m_lostUnlogged)
                              .arg(m_lostSamples),
                          true);
    m_lostUnlogged = 0;
    m_lostLogged.start();
}

// Sorts one batch into the drive's rings: values[i] and ioBits[i] belong to the i-th channel in
// key order and go to ring i. When the set or the rings cannot be had, the whole batch is skipped,
// its loss count included.
void TraceDeviceObj::slot_traceOriData(S_TraceOriData oriTraceData)
{
    if (!refreshWorkingCopy() || !m_model)
        return;
    S_OscReceive *receive = m_model->getDeviceReceive(m_deviceIndex);
    if (!receive)
        return;
    if (oriTraceData.lost > 0) {
        // Two counts are kept: the run's total for the banner, and the part that logLostSamples()
        // has not written yet.
        m_lostSamples += oriTraceData.lost;
        m_lostUnlogged += oriTraceData.lost;
        logLostSamples(false);
        // Only a continuous trace shows its losses, so the banner is left alone in any other
        // state.
        if (m_lastState == 5)
            showState(5);
    }
    const QVector<double> &time = oriTraceData.time;
    // Channels, rings and batch arrays are counted separately; the smallest count keeps every
    // index valid when a channel has no ring yet.
    const int valueCount = std::min({m_deviceSet.valueChannels.size(), receive->valueRings.size(), 16});
    for (int i = 0; i < valueCount; ++i) {
        // A batch with fewer samples in a vector than time stamps pushes what it has.
        const QVector<double> &v = oriTraceData.values[i];
        SampleRing *ring = receive->valueRings.at(i);
        ring->push(time.constData(), v.constData(), std::min(time.size(), v.size()));
    }
    const int ioCount = std::min({m_deviceSet.ioChannels.size(), receive->ioRings.size(), 16});
    for (int i = 0; i < ioCount; ++i) {
        const QVector<quint8> &b = oriTraceData.ioBits[i];
        SampleRing *ring = receive->ioRings.at(i);
        ring->push(time.constData(), b.constData(), std::min(time.size(), b.size()));
    }
    // A batch can carry nothing but a loss count; without new samples there is nothing to redraw.
    if (!time.isEmpty())
        m_model->samplesArrived(m_deviceIndex);
}

void TraceDeviceObj::resetReceive()
{
    if (S_OscReceive *receive = m_model ? m_model->getDeviceReceive(m_deviceIndex) : nullptr)
        receive->reset();
}

void TraceDeviceObj::recolourText()
{
    // A theme change keeps what the banner says; only its colour follows the theme (orange
    // and green read on the dark theme, darker ones on the light themes).
    if (!m_banner)
        return;
    // Until a state has been shown no colour has been stored, and the idle text takes the theme's
    // text colour.
    const QColor colour = m_bannerColour.isValid() ? bannerColour(m_bannerColour) : themeTextColour();
    m_banner->setText(m_banner->text(), colour, 0);
}
