/*
 * Builds one trial-run page per axis from panels made by three separate jog functions, and
 * switches between them. A change of the selector reads a digit from the drive and emits it with
 * the mode; slot_switchMode then stops the axis's running jogs, refits the editors and shows the
 * chosen panel, in that order. A page's position in m_parts is its axis number, so that list must
 * stay in axis order.
 */
#include "functions/jog/trial/TrailRunFunc.h"

#include "device/model/DeviceModel.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/jog/trial/CJogAxisFunc.h"
#include "functions/jog/trial/JogAxisFunc.h"
#include "functions/jog/trial/JogPanelFuncs.h"
#include "functions/jog/trial/ProgramJogAxisFunc.h"
#include "functions/jog/trial/TrialSupport.h"
#include "tasks/core/BaseTaskObj.h"
#include "tasks/core/TaskManager.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
constexpr int kTestRegister = 0x6A0;
constexpr int kTestReadMs = 5000;
} // namespace

TrailRunAxisFunc::TrailRunAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_) : BaseAxisFunc(axis_, owner_, 300)
{
    setupForm();
}

// The page belongs to the trial run's multi-axis widget once shown there.
TrailRunAxisFunc::~TrailRunAxisFunc()
{
    // page is a QPointer, so it is null here once the multi-axis widget has deleted it. A page
    // that never got a parent has no other owner and goes here.
    if (page && !page->parent())
        delete page;
}

void TrailRunAxisFunc::setupForm()
{
    page = new QWidget;
    page->setObjectName(QStringLiteral("TrailRunFunc"));
    page->resize(798, 690);
    QFont font = page->font();
    font.setPointSize(11);
    page->setFont(font);
    auto *grid = new QGridLayout(page);
    label = new QLabel(tr("模式选择："), page);
    comboBox = new QComboBox(page);
    comboBox->setMinimumSize(150, 30);
    grid->addWidget(label, 0, 0);
    grid->addWidget(comboBox, 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
    verticalLayout = new QVBoxLayout;
    grid->addLayout(verticalLayout, 1, 0, 1, 3);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 3);
    // Connected before the items go in: building the selector runs the handler too.
    connect(comboBox, &QComboBox::currentTextChanged, this, &TrailRunAxisFunc::onModeTextChanged);
    comboBox->setView(new QListView(comboBox));
}

QPointer<QWidget> TrailRunAxisFunc::widget()
{
    return page;
}

// The first item added becomes current at once, so the handler and its drive read run during that
// call. The layout makes the page the parent of the panel, which is how the page comes to own it.
// A null panel still gets its item and map entry; showMode skips it.
void TrailRunAxisFunc::addMode(int mode, const QString &text, QWidget *panel)
{
    comboBox->addItem(QIcon(), text, mode);
    if (panel)
        verticalLayout->addWidget(panel);
    m_panels.insert(mode, panel);
}

// Moving the selector here runs onModeTextChanged again. A call from slot_switchMode does not
// loop, because the signal carried the current mode and setting the same index emits nothing. A
// mode that was never added leaves the selector alone but hides the panels.
void TrailRunAxisFunc::showMode(int mode)
{
    const int index = comboBox->findData(mode);
    if (index >= 0)
        comboBox->setCurrentIndex(index);
    for (auto it = m_panels.cbegin(); it != m_panels.cend(); ++it) {
        if (it.value())
            it.value()->setVisible(it.key() == mode);
    }
}

// The digit is bits 8 to 11 of the first value: 0x0412 shifted right by 8 gives 0x04, and the mask
// leaves 4. Without a node, or after a failed or empty read, it stays 0 and the mode is still
// announced.
void TrailRunAxisFunc::onModeTextChanged()
{
    const QPointer<CommuNode> node = trialrun::deviceNode(*this);
    QList<uint32_t> values;
    int test = 0;
    if (node
        && node->ReadOneParmBlock(values, VirtualAddrCell(axis, RegArea_Pn, kTestRegister), 2, 1,
                                  CommuIF::DFPriority_Normal, kTestReadMs)
        && !values.isEmpty())
        test = int((values.first() >> 8) & 0xF);
    emit signal_switchMode(comboBox->currentData().toInt(), test);
}

void TrailRunAxisFunc::applyOption(QString option)
{
    Q_UNUSED(option)
}

void TrailRunAxisFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void TrailRunAxisFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}

TrailRunFunc::TrailRunFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    // deviceTask can answer null and the null is kept in the list, so slot_switchMode tests each
    // entry before using it.
    for (int id : {int(Task_CurrentJog), int(Task_Jog), int(Task_ProgramJog)})
        m_tasks << trialrun::deviceTask(*this, id);
    m_cjog = new CJogFunc(deviceIndex, app);
    m_jog = new JogFunc(deviceIndex, app);
    m_progJog = new ProgramJogFunc(deviceIndex, app);

    const DeviceModel *model = getDeviceModel();
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 0;
    const QStringList texts{TrailRunAxisFunc::tr("转矩模式"), TrailRunAxisFunc::tr("速度模式"),
                            TrailRunAxisFunc::tr("位置模式")};
    QList<QWidget *> pages;
    for (int a = 0; a < axes; ++a) {
        auto *part = new TrailRunAxisFunc(uint8_t(a), this);
        // The position in this list is the mode number, as it is in texts: 0 torque, 1 speed, 2
        // position. Reordering the enum or one of the lists alone would put a caption on the wrong
        // panel.
        const QList<QWidget *> panels{m_cjog->axisFuncs().value(a) ? m_cjog->axisFuncs().value(a)->widget() : nullptr,
                                      m_jog->axisFuncs().value(a) ? m_jog->axisFuncs().value(a)->widget() : nullptr,
                                      m_progJog->axisFuncs().value(a) ? m_progJog->axisFuncs().value(a)->widget()
                                                                      : nullptr};
        for (int mode = Torque; mode <= Position; ++mode)
            part->addMode(mode, texts.at(mode), panels.at(mode));
        // The selector stands on its first item, Torque, so this call moves it to Speed.
        part->showMode(Speed);
        // Only now: building the selector must reach no task.
        connect(part, &TrailRunAxisFunc::signal_switchMode, this, &TrailRunFunc::slot_switchMode);
        pages << part->widget();
        m_parts << part;
    }
    m_widget = new BaseMutiAxisWidget(nullptr, pages, false, nullptr);
    m_widget->setTheme(currentTheme());
}

// The pages own the hosted panels: the widget goes first (pages and panels with it), then
// the parts and the panel functions, whose parts find their panels gone.
TrailRunFunc::~TrailRunFunc()
{
    delete m_widget;
    qDeleteAll(m_parts);
    m_parts.clear();
    delete m_progJog;
    delete m_jog;
    delete m_cjog;
}

S_FuncInfo TrailRunFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Trial);
}

QPointer<QWidget> TrailRunFunc::widget()
{
    return m_widget;
}

void TrailRunFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app") && m_widget)
        m_widget->setTheme(currentTheme());
}

void TrailRunFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void TrailRunFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}

// The axis comes from sender(), so this slot works only when a page's signal runs it. With no
// sender indexOf answers -1 and nothing is stopped or shown.
void TrailRunFunc::slot_switchMode(int mode, int test)
{
    auto *part = qobject_cast<TrailRunAxisFunc *>(sender());
    const int axis = m_parts.indexOf(part);
    if (axis < 0)
        return;
    // Only the jogs that run are stopped: the stop step of an idle jog would write mode 0
    // under whatever else runs on the axis (an origin search, a pole detection). A jog whose
    // thread still runs counts as running whatever its state, so its channel is freed.
    TaskManager *manager = m_tasks.isEmpty() || !m_tasks.first() ? nullptr : m_tasks.first()->manager();
    for (BaseTaskObj *task : qAsConst(m_tasks)) {
        if (task && (task->getState(axis) != 0 || (manager && manager->isTaskRunning(axis, task->taskId()))))
            task->stopTask(axis);
    }
    adaptEditors(axis, test);
    part->showMode(mode);
}

// Digits 0 to 3 pick a row for the torque panel; 0 and 4 pick the visible group of the speed
// panel. So digit 2 sets the torque range to 400 to 10000 and leaves the speed panel as it was,
// digit 4 touches the speed panel alone, and 5 to 15 change nothing.
void TrailRunFunc::adaptEditors(int axis, int test)
{
    CJogAxisFunc *torque = m_cjog->axisFuncs().value(axis);
    JogAxisFunc *speed = m_jog->axisFuncs().value(axis);
    struct CurrentEditor
    {
        const char *caption;
        int lower, upper;
    };
    // QT_TR_NOOP only marks the captions for translation. The static table keeps the source texts,
    // and tr() translates the chosen one at each call.
    static const CurrentEditor kCurrent[] = {
        {QT_TR_NOOP("电流设置 :"), 0, 100},
        {QT_TR_NOOP("[电流环开环模式]Vq :"), 10, 8192},
        {QT_TR_NOOP("[电流环带宽测试]电流设置(Hz) :"), 400, 10000},
        {QT_TR_NOOP("[电流环阶跃测试]电流设置(Hz) :"), 10, 5000},
    };
    if (torque && test >= 0 && test <= 3) {
        torque->label_valueSet->setText(tr(kCurrent[test].caption));
        torque->setCurrentRange(kCurrent[test].lower, kCurrent[test].upper);
    }
    if (speed && speed->form() && (test == 0 || test == 4)) {
        JogFuncWin *w = speed->form();
        w->groupBox_setValue->setVisible(test == 0);
        w->groupBox_test->setVisible(test == 4);
        if (test == 4)
            w->spinBox_test->setRange(30, 5000);
    }
}
