/*
 * Builds the rigidity page and turns level changes into task commands. The register form fills the
 * box from the level register and reports that through its filled signal, while a change by the
 * user comes through the box's valueChanged; both paths end in applyLevel, which sends only while
 * the task runs on this axis. Commands are answered later: the tick takes the task's results and
 * shows a box for each apply or save. The level is read from the drive at construction if it is
 * online, and again whenever it comes online.
 */
#include "functions/tuning/pages/RigidityWin.h"

#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "tasks/core/BaseTaskObj.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
constexpr int kLevelRegister = 0x80A;
}

RigidityWin::RigidityWin(uint8_t axis, ZKTW::IFunction *owner) : TuningPageBase(axis, owner, 1)
{
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("RigidityWin"));
    m_widget->setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QVBoxLayout(m_widget);
    auto *levelRow = new QHBoxLayout;
    auto *label = new QLabel(tr("刚性等级设置[1 ~ 30]"), m_widget);
    label->setObjectName(QStringLiteral("label"));
    m_level = new QSpinBox(m_widget);
    m_level->setObjectName(QStringLiteral("spinBox_level"));
    m_level->setRange(1, 30);
    levelRow->addWidget(label);
    levelRow->addWidget(m_level);
    layout->addLayout(levelRow);
    auto *saveRow = new QHBoxLayout;
    m_save = new QPushButton(tr("写入EEPROM"), m_widget);
    m_save->setObjectName(QStringLiteral("pushButton_writeEEPROM"));
    saveRow->addStretch();
    saveRow->addWidget(m_save);
    layout->addLayout(saveRow);
    layout->addStretch();
    auto *exitRow = new QHBoxLayout;
    m_exit = new QPushButton(tr("退出任务"), m_widget);
    m_exit->setObjectName(QStringLiteral("pushButton_Exit"));
    exitRow->addStretch();
    exitRow->addWidget(m_exit);
    layout->addLayout(exitRow);

    DeviceModel *model = getDeviceModel();
    // Without a device model or servo model the cell stays null; the box is then left unbound and
    // readLevel does nothing.
    if (model && model->servoModel)
        m_levelCell = model->servoModel->getRegisterCell(axis, RegArea_Op, kLevelRegister);

    // The box follows the level register: a level outside 1-30 is shown as the drive holds it,
    // never clipped. Tracked before the box's own handler connects.
    m_form = new RegisterForm(this);
    if (m_levelCell)
        m_form->bind(m_level, m_levelCell, tr("刚性等级"));
    // Any change counts, also one the level display makes.
    connect(m_level, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] {
        // While the form fills the box, valueChanged fires too. That case is left to the filled
        // handler below, which also checks the range, so one fill is not applied twice.
        if (!m_form->filling())
            applyLevel();
    });
    // A level outside 1-30 is only shown: applied again only once the user picks one.
    connect(m_form, &FormFields::filled, this, [this](QWidget *editor, bool changed) {
        if (changed && !m_form->outsideOwnRange(editor))
            applyLevel();
    });
    // A run's entry was applied in that run: the next run starts from the level the drive holds.
    if (task())
        connect(task(), &BaseTaskObj::signal_stateChanged, this, [this](int axis, int, int state) {
            // The task announces states for other axes as well, so a stop elsewhere must not clear
            // this entry. The parameter hides the member, hence this->axis.
            if (axis == this->axis && state == 0)
                m_form->forgetAll(true);
        });
    // Command 1 is the save; its outcome comes back as a result of type 1.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (running())
            task()->pushCommand(this->axis, 1);
    });
    connect(m_exit, &QPushButton::clicked, this, [this] {
        if (!running())
            return;
        task()->stopTask(this->axis);
        // The run is stopped before its result dialog opens. The guard keeps later results queued
        // until the dialog closes.
        guarded([this] { return task()->uiSaveRunResult(this->axis); });
    });
    setTheme(currentTheme());
    // A drive that is already online announces no change, so the first read has to start here.
    QPointer<CommuNode> node = commuNode();
    if (node && node->getCommuState() == CommuState_Online)
        readLevel();
}

void RigidityWin::applyLevel()
{
    if (!running())
        return;
    // Without a value from the form nothing is sent. Picking 12 during a run pushes command 0 with
    // argument 12, answered by a result of type 0.
    if (const std::optional<quint32> level = m_form->value(m_level))
        task()->pushCommand(axis, 0, int(*level));
}

bool RigidityWin::running() const
{
    return task() && task()->getState(axis) != 0;
}

void RigidityWin::readLevel()
{
    QPointer<CommuNode> node = commuNode();
    if (node && m_levelCell)
        node->ReadRegCellListBlock({m_levelCell}, false, CommuIF::DFPriority_Normal, 5000);
}

void RigidityWin::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        setTheme(currentTheme());
}

void RigidityWin::slot_commuStateChanged(int commuState)
{
    if (commuState == CommuState_Online)
        readLevel();
}

void RigidityWin::slot_appTimeout(int)
{
    // A box opened in this loop lets ticks go on, but those take nothing, so the batch is finished
    // in order.
    for (const S_TaskMsg &msg : takeResults()) {
        const bool ok = msg.value.toBool();
        if (msg.type == 0) {
            if (ok)
                information(QString(), tr("刚性表生效成功!"));
            else
                critical(tr("错误"), tr("刚性表生效失败!"));
        } else if (msg.type == 1) {
            if (ok)
                information(QString(), tr("EEPROM写入成功!"));
            else
                critical(tr("错误"), tr("EEPROM写入失败!"));
        }
    }
}

void RigidityWin::setTheme(const QString &theme)
{
    const QString style = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    m_save->setStyleSheet(style);
    m_exit->setStyleSheet(style);
}
