/*
 * Builds the console's widget tree in one pass and stores its controls in the CommuWin members.
 * Small helpers create a widget, name it and put it into a layout, so setupUi runs from the top of
 * the form to the bottom: status groups, switches, register panels, log. No signal is connected
 * and the area combo boxes get no items, which leaves both to the caller once setupUi has
 * returned. Widgets and layouts end up owned by the form through Qt's parent chain.
 */
#include "functions/monitor/console/CommuWin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QString tr(const char *text)
{
    // Looked up under the context "CommuWin" while the form is being built; without a translation
    // the source text itself is shown, read as UTF-8. Switching the language later does not by
    // itself change a form already built.
    return QCoreApplication::translate("CommuWin", text);
}

// Hands back the same pointer with its concrete type, so creating, naming and storing fit in one
// expression. The name is read as Latin-1, so keep it ASCII.
template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const char *text, bool checked)
{
    auto *box = named(new QCheckBox(tr(text), parent), name);
    // Set before the caller can connect anything, so the start state triggers none of its slots.
    box->setChecked(checked);
    return box;
}

// One register group: the address fields as a form, the send button and the result box.
QGroupBox *registerGroup(QWidget *parent, const char *name, const char *title, QFormLayout **fields,
                         QPushButton **send, QTextBrowser **result, const char *sendName, const char *resultName)
{
    auto *group = named(new QGroupBox(tr(title), parent), name);
    auto *layout = new QVBoxLayout(group);
    *fields = new QFormLayout;
    // The form layout is still empty, but joining it to the group's layout now gives it an owner,
    // and rows added later through `fields` become children of the group.
    layout->addLayout(*fields);
    *send = named(new QPushButton(tr("发送"), group), sendName);
    layout->addWidget(*send);
    *result = named(new QTextBrowser(group), resultName);
    (*result)->setText(tr("返回:"));
    (*result)->setMinimumHeight(90);
    layout->addWidget(*result);
    return group;
}

QLineEdit *field(QFormLayout *form, QWidget *parent, const char *name, const char *label, const QString &text)
{
    auto *edit = named(new QLineEdit(text, parent), name);
    form->addRow(tr(label), edit);
    return edit;
}

QComboBox *areaField(QFormLayout *form, QWidget *parent, const char *name)
{
    auto *combo = named(new QComboBox(parent), name);
    form->addRow(tr("参数片区"), combo);
    return combo;
}

} // namespace

void CommuWin::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("CommuWin"));
    form->setWindowTitle(QStringLiteral("Form"));
    // Because of this layout setupUi suits a form only once: Qt refuses a second layout on a
    // widget that has one.
    auto *top = new QVBoxLayout(form);

    // Settings, link state and task state side by side.
    auto *status = new QHBoxLayout;
    groupBox_3 = named(new QGroupBox(tr("设置"), form), "groupBox_3");
    auto *settings = new QGridLayout(groupBox_3);
    checkBox_pauseWatiching = checkBox(groupBox_3, "checkBox_pauseWatiching", "暂停状态监控", false);
    // The filter boxes start checked, equal to the initial true of CommuFunc's filter flags.
    // Change a start state here and the flag there together, or box and filter disagree at the
    // start.
    checkBox_onlyError = checkBox(groupBox_3, "checkBox_onlyError", "只显示错误帧", true);
    checkBox_paramWatch = checkBox(groupBox_3, "checkBox_paramWatch", "Pn帧监视", true);
    checkBox_operWatch = checkBox(groupBox_3, "checkBox_operWatch", "操作帧监视", true);
    checkBox_deviceInfoWatch = checkBox(groupBox_3, "checkBox_deviceInfoWatch", "机种信息监视", true);
    checkBox_watchFrame = checkBox(groupBox_3, "checkBox_watchFrame", "监控帧显示", true);
    checkBox_manageWatch = checkBox(groupBox_3, "checkBox_manageWatch", "管理帧监视", true);
    checkBox_oscWatch = checkBox(groupBox_3, "checkBox_oscWatch", "示波器数据监视", true);
    const QList<QCheckBox *> boxes = {checkBox_pauseWatiching, checkBox_onlyError,   checkBox_paramWatch,
                                      checkBox_operWatch,      checkBox_deviceInfoWatch, checkBox_watchFrame,
                                      checkBox_manageWatch,    checkBox_oscWatch};
    // Two boxes to a row in list order: i = 5, checkBox_watchFrame, lands in row 2, column 1.
    for (int i = 0; i < boxes.size(); ++i)
        settings->addWidget(boxes.at(i), i / 2, i % 2);
    status->addWidget(groupBox_3);

    groupBox_4 = named(new QGroupBox(tr("通信状态"), form), "groupBox_4");
    auto *link = new QVBoxLayout(groupBox_4);
    label_bandwith = named(new QLabel(tr("当前带宽占用:0%"), groupBox_4), "label_bandwith");
    label_bandwithtop = named(new QLabel(tr("峰值带宽占用:0%"), groupBox_4), "label_bandwithtop");
    label_numrwsec = named(new QLabel(groupBox_4), "label_numrwsec");
    label_numRwPerS = named(new QLabel(tr("每秒最大收发："), groupBox_4), "label_numRwPerS");
    pushButton_clear = named(new QPushButton(tr("清空接收区"), groupBox_4), "pushButton_clear");
    // The casts give the braced list one element type; a mix of QLabel and QPushButton pointers
    // could not be deduced.
    for (QWidget *w : {static_cast<QWidget *>(label_bandwith), static_cast<QWidget *>(label_bandwithtop),
                       static_cast<QWidget *>(label_numrwsec), static_cast<QWidget *>(label_numRwPerS),
                       static_cast<QWidget *>(pushButton_clear)})
        link->addWidget(w);
    status->addWidget(groupBox_4);

    groupBox_taskState = named(new QGroupBox(tr("任务状态"), form), "groupBox_taskState");
    // Stays empty here and is kept as a member so that cells can be added once the form exists.
    gridLayout_taskState = new QGridLayout(groupBox_taskState);
    gridLayout_taskState->setObjectName(QStringLiteral("gridLayout_taskState"));
    gridLayout_taskState->setHorizontalSpacing(16);
    status->addWidget(groupBox_taskState, 1);
    top->addLayout(status);

    auto *switches = new QHBoxLayout;
    checkBox_wrEnable = checkBox(form, "checkBox_wrEnable", "寄存器读写", false);
    checkBox_taskState = checkBox(form, "checkBox_taskState", "任务状态", false);
    switches->addWidget(checkBox_wrEnable);
    switches->addWidget(checkBox_taskState);
    switches->addStretch(1);
    top->addLayout(switches);

    // The manual register panels.
    auto *manual = new QHBoxLayout;
    QFormLayout *readFields = nullptr;
    // registerGroup sets readFields and the two member pointers, so it has to run before the first
    // field is added below.
    groupBox_read = registerGroup(form, "groupBox_read", "读取参数", &readFields, &pushButton_read_sent,
                                  &textBrowser_read_result, "pushButton_read_sent", "textBrowser_read_result");
    // The start texts use the notation parseManualRequest expects: decimal axis 0, hexadecimal
    // index 0000 and decimal size 2.
    lineEdit_read_axis = field(readFields, groupBox_read, "lineEdit_read_axis", "轴号", QStringLiteral("0"));
    comboBox_read_area = areaField(readFields, groupBox_read, "comboBox_read_area");
    lineEdit_read_paraIndex =
        field(readFields, groupBox_read, "lineEdit_read_paraIndex", "参数索引", QStringLiteral("0000"));
    lineEdit_read_dataSize = field(readFields, groupBox_read, "lineEdit_read_dataSize", "参数字节数", QStringLiteral("2"));
    lineEdit_readLength = field(readFields, groupBox_read, "lineEdit_readLength", "读取队列长度", QString());
    manual->addWidget(groupBox_read);

    QFormLayout *writeFields = nullptr;
    groupBox_write = registerGroup(form, "groupBox_write", "写入参数", &writeFields, &pushButton_write_sent,
                                   &textBrowser_write_result, "pushButton_write_sent", "textBrowser_write_result");
    lineEdit_write_axis = field(writeFields, groupBox_write, "lineEdit_write_axis", "轴号", QStringLiteral("0"));
    comboBox_write_area = areaField(writeFields, groupBox_write, "comboBox_write_area");
    lineEdit_write_paraIndex =
        field(writeFields, groupBox_write, "lineEdit_write_paraIndex", "参数索引", QStringLiteral("0000"));
    lineEdit_write_dataSize =
        field(writeFields, groupBox_write, "lineEdit_write_dataSize", "参数字节数", QStringLiteral("2"));
    lineEdit_write_value = field(writeFields, groupBox_write, "lineEdit_write_value", "写入", QStringLiteral("0000"));
    manual->addWidget(groupBox_write);
    top->addLayout(manual);
    // An explicit hide still holds when the form is shown later, and a hidden group takes no room
    // in the layout. It matches checkBox_wrEnable starting unchecked.
    groupBox_read->hide();
    groupBox_write->hide();

    label_10 = named(new QLabel(tr("接收区："), form), "label_10");
    top->addWidget(label_10);
    plainTextEdit_receive = named(new QPlainTextEdit(form), "plainTextEdit_receive");
    // The only stretch in the vertical layout, so the log takes the height left over when the form
    // grows.
    top->addWidget(plainTextEdit_receive, 1);
}
