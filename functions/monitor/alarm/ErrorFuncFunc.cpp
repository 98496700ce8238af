/*
 * Shows a servo's alarms, with one ErrorAxisFunc panel per axis gathered by ErrorFuncFunc into one
 * multi-axis widget. Change signals from the drive's register cells lead to the current alarm and
 * to the history rows, and the alarm table taken from the device model supplies the texts. Both
 * displays remember what they last showed, so repeated polls do not rebuild them, and a lost link
 * resets that memory along with the display. The dictionary tab works from the table alone and
 * needs no drive.
 */
#include "functions/monitor/alarm/ErrorFuncFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/alarm/AlarmTime.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QComboBox>
#include <QDebug>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeView>

namespace {

// The current alarm is shown when this register reads 1 at the moment the code register changes.
constexpr uint kStatus = 0x51B;
constexpr uint kCode = 0x50A;
// The order is that of setHistoryRow's parameters: code, running time, speed, bus voltage,
// current, inputs, outputs. Each register is an array in which element i belongs to history row i,
// so entries must not be reordered on one side alone.
constexpr uint kHistory[7] = {0x500, 0x52A, 0x835, 0x83F, 0x849, 0x853, 0x867};
// Equal to Qt::UserRole. The alarm code is kept under it in column 0, apart from the row number
// displayed there.
constexpr int kCodeRole = 256;
constexpr int kReadOk = 2;

// True when the cell's drive value comes from an answer: a link loss marks every cell unknown,
// which signals a change too, and must not bring back what the link loss cleared.
bool fromDrive(const RegisterCell *cell)
{
    // A missing cell counts as unanswered, so callers need no null test of their own.
    return cell && cell->getRegState(0) == kReadOk;
}

// The widths the columns start with, widened where a title would be cut; the margin leaves
// room for the bolder header fonts of the themes.
void setWidths(QTreeView *view, std::initializer_list<int> widths)
{
    // The model must be set beforehand, because the header's size hints come from its titles. With
    // a wanted width of 50 and a title hint of 60 the column gets max(50, 60 + 24) = 84. Columns
    // past the end of the list are left alone.
    int c = 0;
    for (int w : widths) {
        view->setColumnWidth(c, qMax(w, view->header()->sectionSizeHint(c) + 24));
        ++c;
    }
}

quint32 element(const RegisterCell *cell, int i)
{
    // A cell the servo model does not have reads as 0, so one absent field does not stop the rest
    // of a record from being shown.
    return cell ? cell->getRegValueAt(0, i) : 0u;
}

QString hexText(quint32 v)
{
    // The prefix is added outside toUpper's reach, so 427 becomes 0x1AB and not 0X1AB.
    return QStringLiteral("0x") + QString::number(v, 16).toUpper();
}

} // namespace

// The order counts: the widgets first, then the table and cells, then the three init steps that
// use them, and the signals last, since their handlers write into the models made by those steps.
ErrorAxisFunc::ErrorAxisFunc(int axis_, ZKTW::IFunction *owner_)
    : BaseAxisFunc(uint8_t(axis_), owner_, 300), m_top(new QWidget), m_form(new ErrorFuncForm)
{
    leaveTick(); // its tick slot does nothing
    m_form->setupUi(m_top);

    if (DeviceModel *model = getDeviceModel()) {
        m_alarmTable = model->getAlarmTable();
        if (ServoModel *servo = model->servoModel) {
            m_status = servo->getRegisterCell(axis, RegArea_Mon, kStatus);
            m_code = servo->getRegisterCell(axis, RegArea_Mon, kCode);
            for (int i = 0; i < 7; ++i)
                m_history[i] = servo->getRegisterCell(axis, RegArea_Mon, kHistory[i]);
            // The black-box settings words, bound to controls in initBlackBox.
            m_config = servo->getRegisterCell(axis, RegArea_Pn, 0x640);
            m_configCode = servo->getRegisterCell(axis, RegArea_Pn, 0x641);
        }
    }

    initCurrentAndHistory();
    initDictionary();
    initBlackBox();

    if (m_code)
        connect(m_code, &RegisterCell::signal_regCellChanged, this, [this](int) { onAlarmCodeChanged(); });
    // Any of the seven: the fields of one record may come in different polls.
    for (RegisterCell *cell : m_history)
        if (cell)
            connect(cell, &RegisterCell::signal_regCellChanged, this, [this](int) { onHistoryChanged(); });

    m_form->tabWidget->setCurrentIndex(0);
    // A stretched last column would override the width that setWidths gave it.
    for (QTreeView *view :
         {m_form->treeView_currentError, m_form->treeView_errorLog, m_form->treeView_DicErrorAttribute})
        view->header()->setStretchLastSection(false);
    // Comes last because it styles the widgets and the black-box form created above.
    setTheme(currentTheme());
}

// Deleting m_top takes the views with it, and the models follow. A Qt view does not own its model,
// so each model needs its own delete.
ErrorAxisFunc::~ErrorAxisFunc()
{
    delete m_top;
    delete m_form;
    delete m_currentModel;
    delete m_historyModel;
    delete m_dictionaryModel;
}

QPointer<QWidget> ErrorAxisFunc::widget()
{
    return m_top;
}

void ErrorAxisFunc::initCurrentAndHistory()
{
    m_form->textBrowser_currentMeasure->setReadOnly(true);
    m_currentModel = new LTreeModel(6);
    m_form->treeView_currentError->setModel(m_currentModel);
    // The blank record is put in for the column titles, which setWidths measures below. Its row
    // and text are cleared again at once, so the tab starts without an alarm.
    setErroModels(m_currentModel, m_form->textBrowser_currentMeasure, S_AlarmText());
    m_currentModel->clear();
    m_form->textBrowser_currentMeasure->clear();
    setWidths(m_form->treeView_currentError, {80, 250, 50, 100, 100, 100});

    m_historyModel = new LTreeModel(QStringList{tr("No."), tr("警报编号"), tr("警报名"), tr("报警发生(累计运行)时间"),
                                                tr("电机速度"), tr("母线电压"), tr("电流"), tr("输入信号"),
                                                tr("输出信号")});
    // All rows are made here in advance; setHistoryRow overwrites or hides them and never adds
    // one.
    for (int i = 0; i < m_historyRows; ++i)
        m_historyModel->appendItem(new LTreeItem(m_historyModel, QStringList{QString(), QString(), QString()}));
    m_form->treeView_errorLog->setModel(m_historyModel);
    setWidths(m_form->treeView_errorLog, {50, 60, 250, 150});
    connect(m_form->treeView_errorLog, &QTreeView::doubleClicked, this, &ErrorAxisFunc::showDetails);
}

void ErrorAxisFunc::initDictionary()
{
    m_dictionaryModel = new LTreeModel(6);
    m_form->treeView_DicErrorAttribute->setModel(m_dictionaryModel);
    // The same walk over the table fills the black-box alarm list, also with the key as item data.
    for (auto it = m_alarmTable.cbegin(); it != m_alarmTable.cend(); ++it) {
        S_AlarmText text;
        text.fromAlarmDef(it.value());
        m_form->comboBox_errorChoose->addItem(text.titleText, int(it.key()));
    }
    // The first entry is shown by hand because the combo box is connected further down, after its
    // current index has already moved to 0. An empty table gives code 0 and so a blank entry.
    showDictionaryEntry(m_alarmTable.isEmpty() ? 0 : quint16(m_alarmTable.firstKey()));
    // A width of 0 leaves the column at its title's width plus the margin.
    setWidths(m_form->treeView_DicErrorAttribute, {80, 250, 80, 80, 0, 0});
    connect(m_form->comboBox_errorChoose, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        showDictionaryEntry(quint16(m_form->comboBox_errorChoose->currentData().toInt() & 0xFFFF));
    });
}

void ErrorAxisFunc::showDictionaryEntry(quint16 code)
{
    S_AlarmText text;
    text.fromAlarmDef(tableEntry(code));
    setErroModels(m_dictionaryModel, m_form->textBrowser_DicErrorMeasure, text);
}

// A code that is not in the table gives a default S_AlarmDef and does not add an entry, so callers
// can pass in whatever the drive reported.
S_AlarmDef ErrorAxisFunc::tableEntry(quint16 code) const
{
    return m_alarmTable.value(code);
}

QWidget *ErrorAxisFunc::dialogParent() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

// Shared by the current alarm and the dictionary: replaces the model's content with one row and
// the text with the code, the name and a paragraph for each remedy record.
void ErrorAxisFunc::setErroModels(LTreeModel *model, QTextEdit *edit, const S_AlarmText &text)
{
    model->clear();
    edit->clear();
    const QStringList titles{tr("报警编号"), tr("警报内容"),     tr("类型"),
                             tr("警报时的停止方法"), tr("警报复位可否"), tr("是否保存EEPROM ")};
    for (int c = 0; c < titles.size(); ++c)
        model->setHeaderData(c, Qt::Horizontal, titles.at(c), Qt::DisplayRole);
    model->appendItem(new LTreeItem(model, QStringList{text.codeText, text.nameText, text.kindText, text.stopText,
                                                        text.resetText, text.eepromText}));
    QString body = tr("报警ID:") + text.codeText + "\n" + tr("名称:") + text.nameText + "\n";
    // A record must have exactly three parts: cause, check and remedy. One of another size is
    // logged and left out, and the rest are still shown.
    for (const QStringList &record : text.parseMark()) {
        if (record.size() != 3) {
            qDebug() << "ErrorAxisFunc::setErroModels" << "Error!";
            continue;
        }
        body += "\n" + tr("原因: ") + record.at(0) + "\n" + tr("确认方法: ") + record.at(1) + "\n" + tr("处理措施: ") +
                record.at(2) + "\n";
    }
    edit->setPlainText(body);
}

// Ignores a change that did not come from an answer, and one that arrives while the status is not
// 1. The code is cut to its low 16 bits.
void ErrorAxisFunc::onAlarmCodeChanged()
{
    if (!fromDrive(m_code) || !m_status || m_status->getRegValue(0) != 1)
        return;
    showCurrentAlarm(quint16(m_code->getRegValue(0) & 0xFFFF));
}

void ErrorAxisFunc::showCurrentAlarm(quint16 code)
{
    // The same code again leaves the view as it is, so the user's scroll position and selection
    // are kept. After a lost link the stored value is -1, which no 16-bit code equals, so the next
    // alarm is drawn even if it is the same one.
    if (int(code) == m_currentCode)
        return;
    m_currentCode = code;
    DeviceModel *model = getDeviceModel();
    S_AlarmText text;
    text.fromAlarmDef(model ? model->getAlarmInfo(code) : S_AlarmDef());
    setErroModels(m_currentModel, m_form->textBrowser_currentMeasure, text);
}

void ErrorAxisFunc::onHistoryChanged()
{
    // The running-time cell stands for the whole record here: until it holds an answered value, no
    // row is touched.
    if (!fromDrive(m_history[1]))
        return;
    // A change in any field goes through all rows; setHistoryRow drops those whose seven values
    // are unchanged.
    for (int i = 0; i < m_historyRows; ++i)
        setHistoryRow(element(m_history[0], i), element(m_history[1], i), element(m_history[2], i),
                      element(m_history[3], i), element(m_history[4], i), element(m_history[5], i),
                      element(m_history[6], i), i);
}

void ErrorAxisFunc::setHistoryRow(uint code, uint runTime, uint speed, uint busVoltage, uint current, uint inputs,
                                  uint outputs, int row)
{
    if (row < 0 || row >= m_historyModel->rowCount())
        return;
    const std::array<uint, 7> fields = {code, runTime, speed, busVoltage, current, inputs, outputs};
    // The raw values are compared, not the texts, so an unchanged row costs one lookup and no
    // repaint.
    const auto shown = m_shownHistory.constFind(row);
    if (shown != m_shownHistory.cend() && *shown == fields)
        return;
    m_shownHistory.insert(row, fields);
    LTreeItem *item = m_historyModel->itemFromIndex(m_historyModel->index(row, 0));
    // While the texts are being replaced the row carries no alarm code; the new one is stored
    // after the last column is set.
    item->setData(0, kCodeRole, -1);
    // Code 0 marks an empty record, and its row is hidden rather than removed, so row numbers keep
    // matching the array elements.
    m_form->treeView_errorLog->setRowHidden(row, QModelIndex(), code == 0);

    DeviceModel *model = getDeviceModel();
    const S_AlarmDef named = model ? model->getAlarmInfo(code) : S_AlarmDef();
    S_AlarmText own;
    // The number's text comes from this panel's table, while the name comes from the model's
    // getAlarmInfo.
    own.fromAlarmDef(tableEntry(quint16(code)));
    const QString texts[] = {QString::number(row),
                             own.codeText,
                             named.Names.getName(),
                             alarmRunTimeText(runTime),
                             hexText(speed),
                             hexText(busVoltage),
                             hexText(current),
                             hexText(inputs),
                             hexText(outputs)};
    for (int c = 0; c < 9; ++c)
        item->setData(c, Qt::DisplayRole, texts[c]);
    item->setData(0, kCodeRole, code);
}

void ErrorAxisFunc::showDetails(const QModelIndex &index)
{
    // The double click may land in any column, but the code is stored in column 0 of that row.
    LTreeItem *item = m_historyModel->itemFromIndex(index.sibling(index.row(), 0));
    if (!item)
        return;
    const quint16 code = quint16(item->data(0, kCodeRole).toInt() & 0xFFFF);
    // Opens no dialog for a code without a table entry. A stored -1 becomes 0xFFFF through the
    // mask and goes through the same test.
    if (!m_alarmTable.contains(code))
        return;
    S_AlarmText text;
    text.fromAlarmDef(m_alarmTable.value(code));
    ZKapi::Dialogs::information(dialogParent(), tr("报警详情"),
                                tr("报警ID:") + text.codeText + "\n" + tr("名称:") + text.nameText + "\n" +
                                    tr("确认方法:") + text.confirmText + "\n" + tr("处理方法:") + text.handleText +
                                    "\n",
                                QMessageBox::Ok);
}

void ErrorAxisFunc::setTheme(const QString &theme)
{
    const QString sheet = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {m_form->pushButton_readData, m_form->pushButton_csv, m_form->pushButton_readSetting,
                           m_form->pushButton_writeSetting})
        b->setStyleSheet(sheet);
    // The hint's red is too light on every theme's background: the same red, darker or lighter.
    m_form->label_hint->setStyleSheet(QStringLiteral("color: %1;").arg(themeReadable(Qt::red, theme).name()));
    // The current alarm's magenta reads at 3:1 only on white: the same hue, readable.
    const QString magenta = QStringLiteral("color: %1;").arg(themeReadable(QColor(255, 0, 255), theme).name());
    m_form->treeView_currentError->setStyleSheet(magenta);
    m_form->textBrowser_currentMeasure->setStyleSheet(magenta);
    // The form may not exist yet when a theme is applied, hence the test.
    if (m_blackBox)
        m_blackBox->restyle();
}

void ErrorAxisFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        setTheme(currentTheme());
}

void ErrorAxisFunc::slot_appTimeout(int) {}

void ErrorAxisFunc::slot_commuStateChanged(int commuState)
{
    if (commuState != CommuState_Online) {
        // Clearing the code as well as the view is what lets the same alarm appear again after a
        // reconnect.
        m_currentCode = -1;
        m_currentModel->clear();
        m_form->textBrowser_currentMeasure->clear();
        // All-zero fields hide each row and also replace the remembered values, so a record read
        // after the reconnect differs from them and is drawn again.
        for (int i = 0; i < m_historyRows; ++i)
            setHistoryRow(0, 0, 0, 0, 0, 0, 0, i);
        return;
    }
    // The black-box settings form reads on its own when the link comes up.
}

ErrorFuncFunc::ErrorFuncFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    leaveTick(); // its tick slot does nothing
    DeviceModel *model = getDeviceModel();
    // Without a device model one panel is still built, so the window has something to show.
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 1;
    QList<QWidget *> panels;
    for (int i = 0; i < axes; ++i) {
        // Each part builds its own widgets, but its panel is displayed inside the multi-axis
        // widget made below.
        auto *part = new ErrorAxisFunc(i, this);
        m_axes.append(part);
        panels.append(part->widget());
    }
    m_widget = new BaseMutiAxisWidget(nullptr, panels, false, nullptr);
    m_widget->setTheme(currentTheme());
}

ErrorFuncFunc::~ErrorFuncFunc()
{
    // Parts first: they own the panels the multi-axis widget holds.
    qDeleteAll(m_axes);
    m_axes.clear();
    // The panels are already gone by now. A deleted QWidget leaves its parent's child list, so
    // none of them is deleted twice.
    delete m_widget;
}

S_FuncInfo ErrorFuncFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Error);
}

QPointer<QWidget> ErrorFuncFunc::widget()
{
    return m_widget;
}

// Passes the new theme to the surrounding multi-axis widget; the panels restyle themselves in
// ErrorAxisFunc::applyOption.
void ErrorFuncFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        m_widget->setTheme(currentTheme());
}

// Nothing to do at this level: the clearing on a lost link is done per axis in ErrorAxisFunc.
void ErrorFuncFunc::slot_commuStateChanged(int) {}

void ErrorFuncFunc::slot_appTimeout(int) {}
