/*
 * Shows a drive's digital inputs and outputs as tree rows, with choices for axis, signal and
 * polarity and a lamp for the present level. The constructor builds the rows, each tied to one
 * parameter register and stored under that register's index. Settings arrive through register
 * change signals after readRows or the read button, and leave as whole register words through
 * slot_writeSetting. Levels take a separate path: two monitor registers with one bit per terminal,
 * spread over the lamps by updateLevels.
 */
#include "functions/monitor/dio/IOSettingFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/FormFields.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/common/DeviceParts.h"
#include "functions/monitor/dio/ComboStyle.h"
#include "functions/monitor/dio/IOSettingCell.h"
#include "functions/monitor/dio/NoWheelComboBox.h"
#include "functions/parameters/transfer/ParamDldDelegate.h"
#include "widgets/LightButton.h"
#include "widgets/SquareLightButton.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both ranges are inclusive: 0x590 to 0x5AF gives 32 inputs, 0x5B0 to 0x5BF gives 16 outputs. The
// first index is also the base for a terminal's bit number.
constexpr uint FirstInput = 0x590;
constexpr uint LastInput = 0x5AF;
constexpr uint FirstOutput = 0x5B0;
constexpr uint LastOutput = 0x5BF;
constexpr int SystemLevel = 4;
constexpr int ColourEdited = 11;
constexpr int kReadWaitMs = 5000;

QString tr(const char *text)
{
    return QCoreApplication::translate("IOSettingFunc", text);
}

// The rows of a group in register order.
QList<IOSettingCell *> inOrder(const QHash<int, IOSettingCell *> &rows)
{
    // A QHash has no defined order, so the keys are sorted to make transfers and messages follow
    // the register numbers.
    QList<int> keys = rows.keys();
    std::sort(keys.begin(), keys.end());
    QList<IOSettingCell *> out;
    for (int k : qAsConst(keys))
        out << rows.value(k);
    return out;
}

void fillOptions(NoWheelComboBox *box, const S_BitOption &field)
{
    for (auto v = field.ValueList.cbegin(); v != field.ValueList.cend(); ++v)
        box->addItem(v.value().getName(), int(v.key()));
}

} // namespace

// The widgets and layouts end up owned by the given form through Qt's parent chain. The struct
// only keeps pointers, so deleting it frees no widget.
void IOSettingForm::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("IOSettingFunc"));
    form->resize(1009, 902);
    form->setWindowTitle(tr("Form"));
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pushButton_read = new QPushButton(tr("读取配置"), form);
    pushButton_read->setObjectName(QStringLiteral("pushButton_read"));
    pushButton_read->setMinimumSize(100, 35);
    horizontalLayout->addWidget(pushButton_read);
    pushButton_write = new QPushButton(tr("写入配置"), form);
    pushButton_write->setObjectName(QStringLiteral("pushButton_write"));
    pushButton_write->setMinimumSize(100, 35);
    horizontalLayout->addWidget(pushButton_write);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);
    groupBox = new QGroupBox(tr("数字IO配置 [红色代表低电平,绿色代表高电平]"), form);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    verticalLayout_2 = new QVBoxLayout(groupBox);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    treeWidget = new QTreeWidget(groupBox);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    verticalLayout_2->addWidget(treeWidget);
    verticalLayout->addWidget(groupBox);
}

IOSettingFunc::IOSettingFunc(int deviceIndex, QObject *app)
    : ZKTW::IFunction(deviceIndex, app), m_form(new IOSettingForm)
{
    leaveTick(); // its tick slot does nothing
    m_top = new QWidget;
    m_form->setupUi(m_top);
    updateButtonStyle();
    connect(m_form->pushButton_read, &QPushButton::clicked, this, &IOSettingFunc::slot_readSetting);
    connect(m_form->pushButton_write, &QPushButton::clicked, this, &IOSettingFunc::slot_writeSetting);

    QTreeWidget *tree = m_form->treeWidget;
    tree->setColumnCount(5);
    tree->setHeaderLabels({tr("名称"), tr("轴选择"), tr("信号分配"), tr("极性配置"), tr("当前状态")});
    tree->header()->setStretchLastSection(false);
    m_inputItem = new QTreeWidgetItem(tree, {QStringLiteral("Input")});
    m_outputItem = new QTreeWidgetItem(tree, {QStringLiteral("Output")});
    initIOTree(tree, m_inputItem, m_inputs, FirstInput, LastInput, true);
    initIOTree(tree, m_outputItem, m_outputs, FirstOutput, LastOutput, false);
    for (int column : {0, 2, 3})
        tree->setColumnWidth(column, 200);
    tree->expandAll();

    DeviceModel *model = getDeviceModel();
    if (model && model->servoModel) {
        m_inputLevels = model->servoModel->getRegisterCell(0, RegArea_Mon, 6);
        m_outputLevels = model->servoModel->getRegisterCell(0, RegArea_Mon, 7);
    }
    if (m_inputLevels)
        connect(m_inputLevels, &RegisterCell::signal_regCellChanged, this, &IOSettingFunc::slot_updateInputState);
    if (m_outputLevels)
        connect(m_outputLevels, &RegisterCell::signal_regCellChanged, this, &IOSettingFunc::slot_updateOutputState);
    // Repeats the current levels beside the change signals, so a lamp gets its state even if no
    // change arrives after the window opens. Qt keeps a very coarse timer to whole seconds only.
    m_lampTimer = new QTimer(this);
    m_lampTimer->setTimerType(Qt::VeryCoarseTimer);
    m_lampTimer->setInterval(500);
    connect(m_lampTimer, &QTimer::timeout, this, &IOSettingFunc::slot_updateInputState);
    connect(m_lampTimer, &QTimer::timeout, this, &IOSettingFunc::slot_updateOutputState);
    m_lampTimer->start();
    // Opened on an online drive: its settings, as at every link-up.
    readRows();
}

// Does nothing without a node or while it is not online; slot_commuStateChanged calls it again
// when the link comes up.
void IOSettingFunc::readRows()
{
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    if (!node || node->getCommuState() != CommuState_Online)
        return;
    QList<RegisterCell *> cells;
    for (const QHash<int, IOSettingCell *> *rows : {&m_inputs, &m_outputs})
        for (IOSettingCell *row : inOrder(*rows))
            cells << row->regCell;
    // The answers reach the rows through their registers' changes.
    if (!cells.isEmpty())
        node->ReadRegCellList(cells, false, CommuIF::DFPriority_Normal, kReadWaitMs);
}

QStringList IOSettingFunc::columnTitles()
{
    return {tr("轴选择"), tr("信号分配"), tr("极性配置")};
}

// If the dock has already destroyed the window, m_top is null and deleting it does nothing.
// Otherwise it takes the tree, combo boxes and lamps along. The rows are not widgets of that
// window and are deleted separately.
IOSettingFunc::~IOSettingFunc()
{
    delete m_form;
    delete m_top;
    qDeleteAll(m_inputs);
    qDeleteAll(m_outputs);
}

// Adds a row for each register of the inclusive range that the model has and whose level is below
// SystemLevel. A skipped register shifts nothing, since rows are keyed by register index and not
// by position.
void IOSettingFunc::initIOTree(QTreeWidget *tree, QTreeWidgetItem *group, QHash<int, IOSettingCell *> &rows,
                               uint firstIndex, uint lastIndex, bool isInput)
{
    DeviceModel *model = getDeviceModel();
    if (!model || !model->servoModel)
        return;
    const QString theme = appQssTheme();
    for (uint index = firstIndex; index <= lastIndex; ++index) {
        RegisterCell *cell = model->servoModel->getRegisterCell(0, RegArea_Pn, index);
        if (!cell || cell->regDef().accessLevel >= SystemLevel)
            continue;
        auto *row = new IOSettingCell(cell);
        connect(cell, &RegisterCell::signal_regCellChanged, row, &IOSettingCell::slot_regCellChanged);

        row->treeItem = new QTreeWidgetItem;
        for (NoWheelComboBox **box : {&row->axisCombo, &row->signalCombo, &row->polarityCombo}) {
            *box = new NoWheelComboBox(theme);
            (*box)->setView(new QListView(*box));
            (*box)->setFont(QFont(QStringLiteral("微软雅黑"), 9));
            (*box)->setAutoFillBackground(true);
        }
        if (isInput)
            row->lamp = new LightButton;
        else
            row->lamp = new SquareLightButton;
        row->lamp->setMaximumSize(35, 35);
        // 48 lamps flip at once: without this, each repaint redraws its whole tree row beneath.
        row->lamp->setOwnBackground(true);
        row->treeItem->setText(0, cell->regDef().Names.getName());

        const QMap<S_BitOptionKey, S_BitOption> &fields = cell->regDef().BitOptionList;
        // A register without exactly three bit fields still gets its row, with the combo boxes
        // left empty.
        if (fields.size() == 3) {
            // Matched on start and length both: a field of another width is not this one.
            auto fill = [&fields](NoWheelComboBox *box, quint32 length, quint32 start) {
                const auto it = fields.constFind(S_BitOptionKey(length, start));
                if (it != fields.constEnd() && it.value().Length == length && it.value().Start == start)
                    fillOptions(box, it.value());
            };
            // The word holds the signal in bits 0 to 7, the polarity in bits 8 to 11 and the axis
            // in bits 12 to 15. For example, 0x1203 means signal 3, polarity 2 and axis 1.
            fill(row->signalCombo, 8, 0);
            fill(row->polarityCombo, 4, 8);
            fill(row->axisCombo, 4, 12);
        }
        // Nothing is selected until the drive's value is known.
        for (NoWheelComboBox *box : {row->axisCombo, row->signalCombo, row->polarityCombo})
            box->setCurrentIndex(-1);
        row->trackChoices();

        group->addChild(row->treeItem);
        // setItemWidget works only for an item already in the tree, so addChild has to come first.
        // The tree takes ownership of the widgets.
        tree->setItemWidget(row->treeItem, 1, row->axisCombo);
        tree->setItemWidget(row->treeItem, 2, row->signalCombo);
        tree->setItemWidget(row->treeItem, 3, row->polarityCombo);
        tree->setItemWidget(row->treeItem, 4, row->lamp);
        // Connected only after filling and clearing, so that this setup does not colour a box as
        // edited.
        for (NoWheelComboBox *box : {row->axisCombo, row->signalCombo, row->polarityCombo})
            connect(box, &QComboBox::currentTextChanged, this, &IOSettingFunc::slot_comboxChanged);
        rows.insert(int(index), row);

        // State 2 is what slot_readSetting looks for after a read, and 4 what slot_writeSetting
        // looks for after a write. Waiting for a new change signal could leave such a row blank.
        const int state = cell->getRegState(0);
        if (state == 2 || state == 4)
            row->slot_regCellChanged(); // read before the window opened
    }
}

S_FuncInfo IOSettingFunc::info()
{
    return g_FuncInfoMap.value(FuncName_DigitalIO);
}

QPointer<QWidget> IOSettingFunc::widget()
{
    return m_top;
}

QWidget *IOSettingFunc::mainWindow() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

void IOSettingFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    updateButtonStyle();
    resetComboStyle();
}

void IOSettingFunc::slot_commuStateChanged(int commuState)
{
    if (commuState == CommuState_Online)
        readRows();
}

void IOSettingFunc::slot_appTimeout(int) {}

void IOSettingFunc::updateButtonStyle()
{
    const QString sheet = themeButtonStyleSheet(currentTheme(), QStringLiteral("QPushButton"), 12, 5);
    m_form->pushButton_read->setStyleSheet(sheet);
    m_form->pushButton_write->setStyleSheet(sheet);
}

// A box with an unwritten choice keeps the edited colour, so a theme change or a partly successful
// write does not hide what is still pending. The rest get the colour for drive values.
void IOSettingFunc::resetComboStyle()
{
    const QString theme = appQssTheme();
    const QColor colour = themeColor(theme, ColourDriveValue);
    const QColor edited = themeColor(theme, ColourEdited);
    for (const QHash<int, IOSettingCell *> *rows : {&m_inputs, &m_outputs})
        for (IOSettingCell *row : *rows)
            for (NoWheelComboBox *box : {row->axisCombo, row->polarityCombo, row->signalCombo}) {
                if (row->chosen(box))
                    setComboBoxColor(box, theme, edited);
                else
                    setComboBoxColorFixedArrow(box, theme, colour);
            }
}

// A row whose register does not end in state 2 keeps the user's choices.
void IOSettingFunc::slot_readSetting()
{
    QList<RegisterCell *> cells;
    for (const QHash<int, IOSettingCell *> *rows : {&m_inputs, &m_outputs})
        for (IOSettingCell *row : inOrder(*rows))
            cells << row->regCell;
    ParamDldDelegate transfer(mainWindow(), DeviceParts::commuNode(this), cells);
    // The user asked for the drive's settings: they replace the choices of the rows read.
    for (const QHash<int, IOSettingCell *> *rows : {&m_inputs, &m_outputs})
        for (IOSettingCell *row : *rows)
            if (row->regCell && row->regCell->getRegState(0) == 2)
                row->takeDriveValue();
}

// Reads the rows that have a choice but no known drive value, refuses the whole write if one of
// them stays unknown, then sends the words in one transfer. A register is written whole: with only
// the polarity chosen, the signal and axis bits must come from the drive.
void IOSettingFunc::slot_writeSetting()
{
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    // A choice in a row whose drive value was never seen goes over the drive's word: read first.
    QList<IOSettingCell *> unread;
    for (const QHash<int, IOSettingCell *> *rows : {&m_inputs, &m_outputs})
        for (IOSettingCell *row : inOrder(*rows))
            if (row->anyChosen() && !row->valueKnown())
                unread << row;
    // Offline this read is skipped, so unread rows stay unknown and the write ends in the error
    // message below.
    if (!unread.isEmpty() && node && node->getCommuState() == CommuState_Online) {
        QList<RegisterCell *> cells;
        for (IOSettingCell *row : qAsConst(unread))
            cells << row->regCell;
        node->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_Normal, kReadWaitMs);
        // The waited read stored its answers here; take them even if a signal is queued.
        for (IOSettingCell *row : qAsConst(unread))
            row->slot_regCellChanged();
    }
    QStringList missing;
    for (IOSettingCell *row : qAsConst(unread))
        if (!row->valueKnown())
            missing << row->chosenNames(columnTitles());
    if (!missing.isEmpty()) {
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), FormFields::refusalText(missing));
        return;
    }
    // A row whose drive value was never seen and that nobody chose in is left out: its fields
    // would be guesses.
    QList<QPair<RegisterCell *, uint32_t>> pairs;
    // Runs parallel to pairs: entry i is the row whose register and word are in pairs at i, so
    // both must be appended together.
    QList<IOSettingCell *> written;
    for (const QHash<int, IOSettingCell *> *rows : {&m_inputs, &m_outputs})
        for (IOSettingCell *row : inOrder(*rows))
            if (const std::optional<quint32> v = row->valueToWrite()) {
                pairs.append({row->regCell, *v});
                written << row;
            }
    {
        // The extra block ends the transfer object before the register states are checked.
        ParamDldDelegate transfer(mainWindow(), node, pairs);
    }
    // The rows the drive took hold its values now.
    for (int i = 0; i < pairs.size(); ++i)
        if (pairs.at(i).first->getRegState(0) == 4 && pairs.at(i).first->getRegValue(0) == pairs.at(i).second)
            written.at(i)->takeDriveValue();
    resetComboStyle();
}

// sender() is valid only while a signal is being delivered, so this slot cannot be called
// directly.
void IOSettingFunc::slot_comboxChanged()
{
    auto *box = qobject_cast<QWidget *>(sender());
    setComboBoxColor(box, appQssTheme(), themeColor(appQssTheme(), ColourEdited));
}

// A row's bit number is its register index minus firstIndex. Register 0x592 with base 0x590 uses
// bit 2, so a level word of 0x5 gives it 1 and gives 0x591 0. The last input uses bit 31; a longer
// range would shift past the word, which is undefined.
void IOSettingFunc::updateLevels(const RegisterCell *levels, const QHash<int, IOSettingCell *> &rows,
                                 uint firstIndex)
{
    if (!levels)
        return;
    const quint32 v = levels->getRegValue(0);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        it.value()->showLevel((v >> (uint(it.key()) - firstIndex)) & 1u);
}

void IOSettingFunc::slot_updateInputState()
{
    updateLevels(m_inputLevels, m_inputs, FirstInput);
}

void IOSettingFunc::slot_updateOutputState()
{
    updateLevels(m_outputLevels, m_outputs, FirstOutput);
}
