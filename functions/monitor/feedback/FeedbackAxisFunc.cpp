/*
 * Builds one axis's encoder panel on the first call of widget() and then keeps it filled from
 * register changes. The form creates the plain controls; widget() adds the dials, looks up the
 * registers, fills the option lists and connects the signals before it asks for the first values.
 * Encoder settings are requested when the link is online, while the positions are redrawn together
 * in showPositions.
 */
#include "functions/monitor/feedback/FeedbackAxisFunc.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"
#include "functions/monitor/common/DeviceParts.h"
#include "tasks/monitor/WatchTask.h"
#include "widgets/Meter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace {

// FeedbackForm is no QObject, so it needs this helper. The context is not the class name
// FeedbackAxisFunc: translations have to be filed under FeedbackFunc to be found.
QString tr(const char *text)
{
    return QCoreApplication::translate("FeedbackFunc", text);
}

QWidget *dialHost(QWidget *parent, const char *name)
{
    auto *host = new QWidget(parent);
    host->setObjectName(QString::fromLatin1(name));
    host->setMinimumSize(300, 300);
    auto *h = new QHBoxLayout(host);
    h->addLayout(new QVBoxLayout);
    return host;
}

// Selects the item whose user data is exactly the value; none when no item has it.
void selectByData(QComboBox *box, int value)
{
    // findData gives -1 for a missing value, which clears the box instead of leaving the previous
    // item on show.
    box->setCurrentIndex(box->findData(value, Qt::UserRole, Qt::MatchExactly));
}

} // namespace

void FeedbackForm::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("FeedbackFunc"));
    form->resize(900, 564);
    form->setWindowTitle(tr("Form"));
    horizontalLayout_4 = new QHBoxLayout(form);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));

    verticalLayout_4 = new QVBoxLayout();
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    checkBox_switch = new QCheckBox(tr("高频刷新"), form);
    checkBox_switch->setObjectName(QStringLiteral("checkBox_switch"));
    verticalLayout_4->addWidget(checkBox_switch);

    groupBox = new QGroupBox(tr("第一编码器"), form);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setMinimumSize(620, 513);
    gridLayout = new QGridLayout(groupBox);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    widget = dialHost(groupBox, "widget");
    widget_2 = dialHost(groupBox, "widget_2");
    gridLayout->addWidget(widget, 0, 0);
    gridLayout->addWidget(widget_2, 0, 1);
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));
    // The new label goes back through the reference into the form's member. The field is
    // dereferenced here, so the inputs must be created before the first call.
    auto row = [&](QLabel *&label, const char *labelName, const char *text, QWidget *field) {
        label = new QLabel(tr(text), groupBox);
        label->setObjectName(QString::fromLatin1(labelName));
        field->setMinimumHeight(30);
        formLayout->addRow(label, field);
    };
    comboBox_pn605_0 = new QComboBox(groupBox);
    comboBox_pn605_0->setObjectName(QStringLiteral("comboBox_pn605_0"));
    comboBox_pn605_1 = new QComboBox(groupBox);
    comboBox_pn605_1->setObjectName(QStringLiteral("comboBox_pn605_1"));
    lineEdit_info00D = new QLineEdit(groupBox);
    lineEdit_info00D->setObjectName(QStringLiteral("lineEdit_info00D"));
    lineEdit_Un003 = new QLineEdit(groupBox);
    lineEdit_Un003->setObjectName(QStringLiteral("lineEdit_Un003"));
    lineEdit_Un010 = new QLineEdit(groupBox);
    lineEdit_Un010->setObjectName(QStringLiteral("lineEdit_Un010"));
    row(label, "label", "第一编码器类型[Pn605.0]：", comboBox_pn605_0);
    row(label_2, "label_2", "通信频率[Pn605.1]：", comboBox_pn605_1);
    row(label_3, "label_3", "分辨率[Info00D]：", lineEdit_info00D);
    row(label_4, "label_4", "单圈脉冲数[Un003]：", lineEdit_Un003);
    row(label_5, "label_5", "反馈脉冲计数[Un010]：", lineEdit_Un010);
    horizontalLayout_3->addLayout(formLayout);
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addLayout(horizontalLayout_3, 1, 0);
    verticalLayout_4->addWidget(groupBox);

    groupBox_2 = new QGroupBox(tr("第二编码器"), form);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    verticalLayout_4->addWidget(groupBox_2);
    horizontalLayout_4->addLayout(verticalLayout_4);

    verticalLayout_3 = new QVBoxLayout();
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    widget_qml_1 = new QWidget(form);
    widget_qml_1->setObjectName(QStringLiteral("widget_qml_1"));
    widget_qml_1->setMinimumSize(200, 400);
    widget_qml_1->setMaximumSize(800, 400);
    widget_qml_1->setStyleSheet(QString());
    verticalLayout_3->addWidget(widget_qml_1);
    verticalLayout_3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_4->addLayout(verticalLayout_3);
    horizontalLayout_4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

FeedbackAxisFunc::FeedbackAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_)
    : BaseAxisFunc(axis_, owner_, 300), m_form(new FeedbackForm)
{
    leaveTick(); // its tick slot does nothing
}

// The form struct owns no widgets; they go with m_top. That pointer is null if the window was
// never built or is already destroyed, and deleting null does nothing.
FeedbackAxisFunc::~FeedbackAxisFunc()
{
    delete m_form;
    delete m_top;
}

// Takes one turn as 2^res counts. With res 17 a turn is 131072 counts, so p = 32768 gives 90, and
// p = 1 gives 0 because the fraction is cut off. With res 0 the result is p times 360, which
// leaves the int range from p = 5965233 on and is held at INT_MAX.
int FeedbackAxisFunc::mechanicalAngle(quint32 p, int res)
{
    const double angle = double(p) / std::pow(2.0, res) * 360.0;
    // Converting a double beyond the int range is undefined: hold it at the ends.
    if (!(angle < double(INT_MAX)))
        return INT_MAX;
    return int(angle);
}

// Appends to the box, so calling it twice would double the items. The field is 4 bits long and
// begins at bit start. If the register or the field is missing, the box stays empty and
// selectByData later finds nothing to select.
void FeedbackAxisFunc::fillOptions(QComboBox *box, int start)
{
    if (!m_pn605)
        return;
    const auto &fields = m_pn605->regDef().BitOptionList;
    const auto it = fields.constFind(S_BitOptionKey(4, quint32(start)));
    if (it == fields.constEnd())
        return;
    for (auto v = it->ValueList.constBegin(); v != it->ValueList.constEnd(); ++v)
        box->addItem(v.value().getName(), int(v.key()));
}

QPointer<QWidget> FeedbackAxisFunc::widget()
{
    if (m_top)
        return m_top;
    m_top = new QWidget;
    m_form->setupUi(m_top);
    m_form->widget_qml_1->hide();

    m_mechanical = new Meter(0, m_form->widget);
    m_electrical = new Meter(1, m_form->widget_2);

    // Without a node the register pointers stay null; the checks below then skip their
    // connections, and the fields stay empty.
    if (const QPointer<CommuNode> node = DeviceParts::commuNode(this)) {
        m_pn605 = node->getRegisterCell(axis, RegArea_Pn, 0x605);
        m_resolution = node->getRegisterCell(axis, RegArea_Info, 0x00D);
        m_singleTurn = node->getRegisterCell(axis, RegArea_Mon, 0x003);
        m_electricalAngle = node->getRegisterCell(axis, RegArea_Mon, 0x005);
        m_pulseCount = node->getRegisterCell(axis, RegArea_Mon, 0x010);
    }

    for (QComboBox *box : {m_form->comboBox_pn605_0, m_form->comboBox_pn605_1}) {
        box->setEditable(false);
        box->setEnabled(false);
    }
    for (QLineEdit *edit : {m_form->lineEdit_info00D, m_form->lineEdit_Un003, m_form->lineEdit_Un010})
        edit->setReadOnly(true);
    fillOptions(m_form->comboBox_pn605_0, 0);
    fillOptions(m_form->comboBox_pn605_1, 4);

    if (m_pn605) {
        // The two 4-bit fields sit side by side: a register value of 0x21 selects the option with
        // value 1 in the first box and value 2 in the second.
        connect(m_pn605, &RegisterCell::signal_regCellChanged, this, [this](int) {
            selectByData(m_form->comboBox_pn605_0, int(m_pn605->getRegBitValue(0, 0, 4)));
            selectByData(m_form->comboBox_pn605_1, int(m_pn605->getRegBitValue(0, 4, 4)));
        });
    }
    if (m_resolution) {
        connect(m_resolution, &RegisterCell::signal_regCellChanged, this, [this](int) {
            // Only the low byte counts as the resolution: 0x0117 shows as 23. showPositions uses
            // the same mask, so number and dial agree.
            m_form->lineEdit_info00D->setText(QString::number(m_resolution->getRegValue(0) & 0xFF));
        });
    }
    if (m_singleTurn)
        connect(m_singleTurn, &RegisterCell::signal_regCellChanged, this, [this](int) { showPositions(); });

    if (WatchTask *watch = DeviceParts::watchTask(this))
        connect(this, &FeedbackAxisFunc::signal_feedbackHightFreq, watch, &WatchTask::slot_feedbackHightFreq);
    connect(m_form->checkBox_switch, &QCheckBox::stateChanged, this,
            [this](int state) { emit signal_feedbackHightFreq(axis, state != 0); });

    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    // Called by hand because a link that is already online may send no further state change. It
    // comes after the connections, through which the answers arrive, and after m_top is set,
    // without which the slot returns at once.
    slot_commuStateChanged(node ? node->getCommuState() : CommuState_Unable);
    return m_top;
}

// Runs only from the change signal of m_singleTurn, which is connected only when that register
// exists. That is why m_singleTurn is used without a null check while the other registers are
// tested.
void FeedbackAxisFunc::showPositions()
{
    // A field whose text stays is not set again: setting repaints it.
    auto show = [](QLineEdit *edit, const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    if (m_electricalAngle)
        m_electrical->setValue(int(m_electricalAngle->getRegValue(0)));
    // Shown as signed: 0xFFFFFFFF appears as -1. The single-turn count below stays unsigned.
    if (m_pulseCount)
        show(m_form->lineEdit_Un010, QString::number(int(m_pulseCount->getRegValue(0))));
    const quint32 p = m_singleTurn->getRegValue(0);
    if (m_resolution)
        m_mechanical->setValue(mechanicalAngle(p, int(m_resolution->getRegValue(0) & 0xFF)));
    show(m_form->lineEdit_Un003, QString::number(p));
}

// Requests only the encoder settings; the answers come back through the change signals connected
// in widget(). Before widget() has run there are no registers to ask for, and the m_top check ends
// the slot early.
void FeedbackAxisFunc::slot_commuStateChanged(int commuState)
{
    if (commuState != CommuState_Online || !m_top)
        return;
    QList<RegisterCell *> cells;
    for (RegisterCell *c : {m_pn605, m_resolution})
        if (c)
            cells.append(c);
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    if (node && !cells.isEmpty())
        node->ReadRegCellList(cells, false, CommuIF::DFPriority_Normal, 5000);
}

void FeedbackAxisFunc::applyOption(QString) {}

void FeedbackAxisFunc::slot_appTimeout(int) {}
