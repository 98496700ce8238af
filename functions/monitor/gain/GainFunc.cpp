#include "functions/monitor/gain/GainFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/common/DeviceParts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolBox>
#include <QVBoxLayout>

// The static library's pictures need an explicit start.
static void initGainPictures()
{
    Q_INIT_RESOURCE(gain);
}

namespace {

// Fixed boxes: the theme's style sheet changes the font after the page is built.
QLabel *label(QWidget *parent, const QString &text, int x, int y, int width)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(x, y, width, 22);
    return l;
}

// Wide enough for the unread mark ("未读取") as well as five digits; units sit right of it.
constexpr int kEditWidth = 70;
constexpr int kUnitGap = 4;

QLineEdit *edit(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setFixedWidth(kEditWidth);
    e->move(x, y);
    return e;
}

constexpr int kWaitMs = 5000;

} // namespace

Gain2SetFunc::Gain2SetFunc(int axis_, ZKTW::IFunction *owner_) : BaseAxisFunc(uint8_t(axis_), owner_, 300)
{
    leaveTick(); // its tick slot does nothing
    setupForm();
    if (const QPointer<CommuNode> node = DeviceParts::commuNode(this)) {
        m_waitTime = node->getRegisterCell(axis, RegArea_Pn, 0x135);
        m_switchTime = node->getRegisterCell(axis, RegArea_Pn, 0x131);
        m_runGain = node->getRegisterCell(axis, RegArea_Pn, 0x100);
        m_stopGain = node->getRegisterCell(axis, RegArea_Pn, 0x104);
    }
    const std::pair<RegisterCell *, QLineEdit *> bindings[] = {{m_waitTime, lineEdit_waitTime},
                                                               {m_switchTime, lineEdit_switchtime},
                                                               {m_runGain, lineEdit_gainwhilerunning},
                                                               {m_stopGain, lineEdit_gainwhenstop}};
    m_form = new RegisterForm(this);
    bool complete = true;
    // Written in this order: Pn135, Pn131, Pn100, Pn104.
    for (const auto &b : bindings) {
        if (!b.first) {
            b.second->clear();
            complete = false;
            continue;
        }
        m_form->bind(b.second, b.first, b.first->regDef().Names.getName());
    }
    // Fields show the drive's values once read: on opening and whenever the link comes up.
    m_form->follow(DeviceParts::commuNode(this).data());
    pushButton_set->setEnabled(complete);
    connect(pushButton_set, &QPushButton::clicked, this, &Gain2SetFunc::writeConfig);
    setTheme();
}

Gain2SetFunc::~Gain2SetFunc()
{
    delete m_top;
}

void Gain2SetFunc::setupForm()
{
    m_top = new QWidget;
    m_top->setObjectName(QStringLiteral("Gain2SetFunc"));
    auto *v = new QVBoxLayout(m_top);
    auto *frame = new QFrame(m_top);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFixedSize(501, 423);
    // The texts sit at fixed places on the diagram: a font that fits them, whatever the theme.
    frame->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; }"));
    label_picture = new QLabel(frame);
    label_picture->setObjectName(QStringLiteral("label_picture"));
    label_picture->setGeometry(1, 1, 498, 420);
    label_picture->setScaledContents(true);

    // Waiting and switching time side by side above the two horizontal arrows.
    lineEdit_waitTime = edit(frame, "lineEdit_waitTime", QString(), 20, 90);
    label(frame, tr("(ms)"), 20 + kEditWidth + kUnitGap, 94, 50);
    label(frame, tr("(0-65535)"), 20, 116, 110);
    label(frame, tr("Pn135:等待时间"), 20, 138, 128);
    lineEdit_switchtime = edit(frame, "lineEdit_switchtime", QString(), 150, 90);
    label(frame, tr("(ms)"), 150 + kEditWidth + kUnitGap, 94, 50);
    label(frame, tr("(0-65535)"), 150, 116, 110);
    label(frame, tr("Pn131:切换时间"), 150, 138, 128);
    // Running gain at the left arrow, stop gain at the right one.
    label(frame, tr("运行时增益"), 100, 250, 160);
    label(frame, tr("Pn100:第一速度增益"), 100, 270, 170);
    lineEdit_gainwhilerunning = edit(frame, "lineEdit_gainwhilerunning", QString(), 100, 292);
    label(frame, tr("(0.1Hz)"), 100 + kEditWidth + kUnitGap, 296, 52);
    label(frame, tr("停止时增益"), 350, 270, 140);
    label(frame, tr("Pn104:第二速度增益"), 350, 290, 148);
    lineEdit_gainwhenstop = edit(frame, "lineEdit_gainwhenstop", QString(), 350, 340);
    label(frame, tr("(0.1Hz)"), 350 + kEditWidth + kUnitGap, 344, 52);
    label(frame, tr("(200-400)"), 410, 370, 88);
    v->addWidget(frame);

    auto *note = new QLabel(tr("注意：设置上述条件将禁用手动增益切换功能（使用外部信号进行增益切换）。"), m_top);
    note->setWordWrap(true);
    note->setMaximumWidth(501);
    v->addWidget(note);
    auto *h = new QHBoxLayout;
    h->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButton_set = new QPushButton(tr("写入配置"), m_top);
    pushButton_set->setObjectName(QStringLiteral("pushButton_set"));
    pushButton_set->setMinimumSize(80, 30);
    h->addWidget(pushButton_set);
    v->addLayout(h);
}

QPointer<QWidget> Gain2SetFunc::widget()
{
    return m_top;
}

QWidget *Gain2SetFunc::mainWindow() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

void Gain2SetFunc::setTheme()
{
    initGainPictures();
    const QString theme = currentTheme();
    pushButton_set->setStyleSheet(themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5));
    const QString picture = theme == QLatin1String("Dark")
                                ? QStringLiteral(":/Function/Resource/Icon/function/white_coordinate.png")
                                : QStringLiteral(":/Function/Resource/Icon/function/black_coordinate.png");
    label_picture->setPixmap(QPixmap(picture));
    if (m_form)
        m_form->restyle();
}

void Gain2SetFunc::writeConfig()
{
    if (!m_waitTime || !m_switchTime || !m_runGain || !m_stopGain)
        return; // the button is disabled then
    // A field without the drive's value is read first; one still missing stops the write.
    m_form->readMissing(kWaitMs);
    QStringList missing, bad;
    const QList<QPair<RegisterCell *, quint32>> words = m_form->words(&missing, &bad);
    if (!bad.isEmpty()) {
        ZKapi::Dialogs::critical(mainWindow(), QString(), tr("格式不正确！"));
        return;
    }
    if (!missing.isEmpty()) {
        ZKapi::Dialogs::critical(mainWindow(), QString(), RegisterForm::refusalText(missing));
        return;
    }
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    bool ok = false;
    if (node) {
        const bool written = node->WriteRegCellListBlock(words, true, CommuIF::DFPriority_Normal, kWaitMs);
        // Not read back from a drive that left the write unanswered: a second wait for nothing.
        const bool readBack = CommuNode::lastCallAnswered()
                              && node->ReadRegCellListBlock({m_waitTime, m_switchTime, m_runGain, m_stopGain}, false,
                                                            CommuIF::DFPriority_Normal, kWaitMs);
        // A good read-back after a failed write must not report success.
        ok = written && readBack;
    }
    if (ok)
        ZKapi::Dialogs::information(mainWindow(), QString(), tr("写入成功！"));
    else
        ZKapi::Dialogs::critical(mainWindow(), QString(), writeFailure(tr("写入失败！")));
}

void Gain2SetFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        setTheme();
}

void Gain2SetFunc::slot_commuStateChanged(int) {}

void Gain2SetFunc::slot_appTimeout(int) {}

GainAxisFunc::GainAxisFunc(int axis_, ZKTW::IFunction *owner_) : BaseAxisFunc(uint8_t(axis_), owner_, 300)
{
    leaveTick(); // its tick slot does nothing
    m_top = new QWidget;
    m_top->setObjectName(QStringLiteral("GainAxisFunc"));
    auto *grid = new QGridLayout(m_top);
    auto *title = new QLabel(QCoreApplication::translate("GainAxisFunc", "停止增益切换"), m_top);
    title->setObjectName(QStringLiteral("label"));
    grid->addWidget(title, 0, 0);
    auto *box = new QVBoxLayout;
    grid->addLayout(box, 1, 0);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    grid->addItem(new QSpacerItem(285, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
    // The form's tool box page is not used: removed and hidden.
    auto *toolBox = new QToolBox(m_top);
    toolBox->addItem(new QWidget, QStringLiteral("Page 1"));
    QWidget *unused = toolBox->widget(0);
    toolBox->removeItem(0);
    delete unused;
    toolBox->hide();

    m_page = new Gain2SetFunc(axis_, owner_);
    box->addWidget(m_page->widget());
}

GainAxisFunc::~GainAxisFunc()
{
    delete m_page; // its widget first, while the container still holds it
    delete m_top;
}

QPointer<QWidget> GainAxisFunc::widget()
{
    return m_top;
}

void GainAxisFunc::applyOption(QString) {}

void GainAxisFunc::slot_commuStateChanged(int) {}

void GainAxisFunc::slot_appTimeout(int) {}

GainFunc::GainFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    leaveTick(); // its tick slot does nothing
    DeviceModel *model = getDeviceModel();
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 1;
    QList<QWidget *> widgets;
    for (int axis = 0; axis < axes; ++axis) {
        auto *part = new GainAxisFunc(axis, this);
        m_parts.append(part);
        widgets.append(part->widget());
    }
    m_top = new BaseMutiAxisWidget(nullptr, widgets, false, nullptr);
    m_top->setTheme(currentTheme());
}

GainFunc::~GainFunc()
{
    qDeleteAll(m_parts);
    m_parts.clear();
    delete m_top;
}

S_FuncInfo GainFunc::info()
{
    return g_FuncInfoMap.value(FuncName_GainAdjust);
}

QPointer<QWidget> GainFunc::widget()
{
    return m_top;
}

void GainFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        m_top->setTheme(currentTheme());
}

void GainFunc::slot_commuStateChanged(int) {}

void GainFunc::slot_appTimeout(int) {}
