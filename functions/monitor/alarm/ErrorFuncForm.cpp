/*
 * Builds the widget tree of the alarm window's three tabs and stores pointers to the widgets that
 * other code fills or connects. It holds no behaviour: ErrorAxisFunc calls setupUi once in its
 * constructor, then attaches the models, list entries and signals. The widgets belong to the form
 * widget through Qt's parent links, so the struct's pointers are valid just as long as that widget
 * lives. The colours set here are starting values that ErrorAxisFunc::setTheme replaces.
 */
#include "functions/monitor/alarm/ErrorFuncForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// ErrorFuncForm is not a QObject and has no tr of its own, so this supplies one with the context
// "ErrorFunc". ErrorAxisFunc translates under its own class name, so a text used in both places is
// looked up separately.
QString tr(const char *text)
{
    return QCoreApplication::translate("ErrorFunc", text);
}

// Hands the widget back with its own type, so that creating, naming and storing it fit in one
// expression.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// Must run before any pointer in the struct is used, as they are all null until then. The form
// passed in must not have a layout yet, because this installs one.
void ErrorFuncForm::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("ErrorFunc"));
    form->resize(760, 560);
    form->setWindowTitle(tr("Form"));
    auto *outer = new QVBoxLayout(form);
    outer->setContentsMargins(0, 0, 0, 0);
    tabWidget = named(new QTabWidget(form), "tabWidget");
    tabWidget->setTabPosition(QTabWidget::North);
    outer->addWidget(tabWidget);

    const QString magenta = QStringLiteral("color: rgb(255, 0, 255);");

    // Current alarm and history.
    auto *current = named(new QWidget, "tab_current");
    // The page has no parent while it is being filled; addTab at the end of the section gives it
    // to the tab widget. The other two pages are built the same way.
    auto *currentLayout = new QVBoxLayout(current);
    auto *currentBox = named(new QGroupBox(tr("当前报警"), current), "groupBox_current");
    auto *currentBoxLayout = new QVBoxLayout(currentBox);
    treeView_currentError = named(new QTreeView(currentBox), "treeView_currentError");
    treeView_currentError->setStyleSheet(magenta);
    // The tree shows one alarm as one row, so its height is capped and the space goes to the
    // history below.
    treeView_currentError->setMaximumHeight(70);
    textBrowser_currentMeasure = named(new QTextBrowser(currentBox), "textBrowser_currentMeasure");
    textBrowser_currentMeasure->setStyleSheet(magenta);
    textBrowser_currentMeasure->setMaximumHeight(150);
    currentBoxLayout->addWidget(treeView_currentError);
    currentBoxLayout->addWidget(textBrowser_currentMeasure);
    auto *logBox = named(new QGroupBox(tr("报警记录"), current), "groupBox_log");
    auto *logLayout = new QVBoxLayout(logBox);
    // The double click promised here is handled by ErrorAxisFunc::showDetails, which is connected
    // to the history tree.
    label_hint = named(new QLabel(tr("双击下列选项，弹出报警信息详情"), logBox), "label_hint");
    label_hint->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    treeView_errorLog = named(new QTreeView(logBox), "treeView_errorLog");
    logLayout->addWidget(label_hint);
    logLayout->addWidget(treeView_errorLog);
    currentLayout->addWidget(currentBox);
    // The stretch of 1 gives spare height to the history, while the box above has no stretch.
    currentLayout->addWidget(logBox, 1);
    tabWidget->addTab(current, tr("当前报警"));

    // Dictionary.
    auto *dictionary = named(new QWidget, "tab_dictionary");
    auto *dictionaryLayout = new QVBoxLayout(dictionary);
    auto *chooseRow = new QHBoxLayout;
    chooseRow->addWidget(named(new QLabel(tr("报警码选择："), dictionary), "label_choose"));
    // Stays empty here; initDictionary adds the alarms, with their codes as item data.
    comboBox_errorChoose = named(new QComboBox(dictionary), "comboBox_errorChoose");
    comboBox_errorChoose->setMinimumWidth(260);
    chooseRow->addWidget(comboBox_errorChoose);
    // The expanding spacer takes up the rest of the row and keeps the label and the list at the
    // left.
    chooseRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    dictionaryLayout->addLayout(chooseRow);
    auto *infoBox = named(new QGroupBox(tr("报警信息"), dictionary), "groupBox_info");
    auto *infoLayout = new QVBoxLayout(infoBox);
    treeView_DicErrorAttribute = named(new QTreeView(infoBox), "treeView_DicErrorAttribute");
    treeView_DicErrorAttribute->setMaximumHeight(70);
    textBrowser_DicErrorMeasure = named(new QTextBrowser(infoBox), "textBrowser_DicErrorMeasure");
    infoLayout->addWidget(treeView_DicErrorAttribute);
    // The description gets the spare height, since the attribute tree above it is a single row
    // with a capped height.
    infoLayout->addWidget(textBrowser_DicErrorMeasure, 1);
    dictionaryLayout->addWidget(infoBox, 1);
    tabWidget->addTab(dictionary, tr("报警字典"));

    // Black box.
    auto *blackBox = named(new QWidget, "tab_blackBox");
    auto *blackBoxLayout = new QGridLayout(blackBox);
    auto *readBox = named(new QGroupBox(tr("读取信息"), blackBox), "groupBox_read");
    auto *readLayout = new QVBoxLayout(readBox);
    // These three labels begin with the bare caption. A successful read replaces the whole text
    // with caption and value.
    label_servoMode = named(new QLabel(tr("驱动器运行模式"), readBox), "label_servoMode");
    label_blackBoxErrorCode = named(new QLabel(tr("报警代码"), readBox), "label_blackBoxErrorCode");
    label_blackBoxTimeStamp = named(new QLabel(tr("时间戳"), readBox), "label_blackBoxTimeStamp");
    readLayout->addWidget(label_servoMode);
    readLayout->addWidget(label_blackBoxErrorCode);
    readLayout->addWidget(label_blackBoxTimeStamp);
    auto *readButtons = new QHBoxLayout;
    pushButton_readData = named(new QPushButton(tr("读取黑匣子数据"), readBox), "pushButton_readData");
    pushButton_csv = named(new QPushButton(tr("保存为csv文件"), readBox), "pushButton_csv");
    readButtons->addWidget(pushButton_readData);
    readButtons->addWidget(pushButton_csv);
    readLayout->addLayout(readButtons);
    auto *settingBox = named(new QGroupBox(tr("设置"), blackBox), "groupBox_setting");
    auto *settingLayout = new QGridLayout(settingBox);
    // The text does double duty: initBlackBox also passes it to the register form when it binds
    // this box.
    checkBox_BlackBoxSwitch = named(new QCheckBox(tr("黑匣子功能开启"), settingBox), "checkBox_BlackBoxSwitch");
    // Row 0, column 0, one row high and two columns wide: the box has no separate caption, unlike
    // the three lists below it.
    settingLayout->addWidget(checkBox_BlackBoxSwitch, 0, 0, 1, 2);
    settingLayout->addWidget(named(new QLabel(tr("触发模式"), settingBox), "label_triggerMode"), 1, 0);
    comboBox_triggerMode = named(new QComboBox(settingBox), "comboBox_triggerMode");
    settingLayout->addWidget(comboBox_triggerMode, 1, 1);
    settingLayout->addWidget(named(new QLabel(tr("锁存模式"), settingBox), "label_lockMode"), 2, 0);
    comboBox_lockMode = named(new QComboBox(settingBox), "comboBox_lockMode");
    settingLayout->addWidget(comboBox_lockMode, 2, 1);
    settingLayout->addWidget(named(new QLabel(tr("触发报警码"), settingBox), "label_errorCode"), 3, 0);
    // The three lists of this group are left empty for initBlackBox, which adds the entries
    // together with their values.
    comboBox_errorCode = named(new QComboBox(settingBox), "comboBox_errorCode");
    comboBox_errorCode->setMinimumWidth(200);
    settingLayout->addWidget(comboBox_errorCode, 3, 1);
    auto *settingButtons = new QHBoxLayout;
    pushButton_readSetting = named(new QPushButton(tr("读取当前配置"), settingBox), "pushButton_readSetting");
    pushButton_writeSetting = named(new QPushButton(tr("生效配置"), settingBox), "pushButton_writeSetting");
    settingButtons->addWidget(pushButton_readSetting);
    settingButtons->addWidget(pushButton_writeSetting);
    settingLayout->addLayout(settingButtons, 4, 0, 1, 2);
    blackBoxLayout->addWidget(readBox, 0, 0);
    blackBoxLayout->addWidget(settingBox, 0, 1);
    tableWidget_blackBox = named(new QTableWidget(blackBox), "tableWidget_blackBox");
    // The table lies under both group boxes and spans their two columns; row 1 takes the spare
    // height.
    blackBoxLayout->addWidget(tableWidget_blackBox, 1, 0, 1, 2);
    blackBoxLayout->setRowStretch(1, 1);
    tabWidget->addTab(blackBox, tr("黑匣子"));

    tabWidget->setCurrentIndex(0);
}
