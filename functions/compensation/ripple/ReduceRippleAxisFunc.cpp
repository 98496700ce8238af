/*
 * Builds one axis's speed ripple page and turns drive samples into a torque spectrum with six peak
 * components. Samples arrive two ways: a triggered trace taken at constant speed, or a positioning
 * detection run by a worker thread. Both end in calcRippleSpectrum, which fills the detection
 * table, while the plots are fed from the same vectors. The held-detection flag is shared by the
 * link slot, the end button and the sequence stop, and says that the drive may still be in its
 * detection mode. Widgets must exist before the plots, the setting table and the thread are wired,
 * so the constructor's order matters.
 */
#include "functions/compensation/ripple/ReduceRippleAxisFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/records/DriveTaskTable.h"
#include "functions/compensation/ripple/ReduceRippleThread.h"
#include "functions/compensation/ripple/RippleSettingTable.h"
#include "oscilloscope/trace/TriggerTraceTask.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "tasks/core/TaskManager.h"
#include "widgets/ColumnScrollArea.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <qcustomplot.h>

namespace {

constexpr CommuIF::E_DFPriority kAxisPrio = CommuIF::DFPriority_Normal;
// Goes with each Pn read made through readPn. readScales makes up to four of them in a row, so a
// silent drive can cost several of these waits one after another.
constexpr quint16 kAxisWaitMs = 5000;
// Shorter than the Pn wait, because this read runs inside the link state slot and its caller is
// held until it returns.
constexpr quint16 kHeldModeWaitMs = 1000;
// Compared with the first word read back from the axis's Op area at offset 0; a match means the
// axis is still in detection mode.
constexpr quint32 kAxisDetectMode = 0x1212;

// The plots' smallest width: their tick labels and legends stay readable.
constexpr int kRipplePlotMinWidth = 360;

const char *const kSplitterStyle = "QSplitter::handle {"
                                   "   background: #444444; /* 深灰色 */"
                                   "   width: 5px; /* 拖拽条的宽度 */"
                                   "   height: 5px; /* 拖拽条的高度（垂直分割时） */"
                                   "}";

// `valueAxis` is a position in the axis list later handed to scheme(), not an identifier of its
// own: 0 is the first axis of that list. Graph and axis get the same colour name so that a curve
// can be matched to its scale.
LGraphScheme graph(const QString &name, const char *colour, int valueAxis)
{
    LGraphScheme g;
    g.name = name;
    g.penWidth = 2;
    g.lineStyle = 1;
    g.valueAxisIndex = valueAxis;
    g.color = QColor(QString::fromLatin1(colour));
    return g;
}

LAxisScheme valueAxis(const QString &label, const QString &unit, const char *colour, double lo, double hi)
{
    LAxisScheme a;
    a.label = label;
    a.unit = unit;
    a.color = QColor(QString::fromLatin1(colour));
    a.range = QCPRange(lo, hi);
    return a;
}

// One axis type and one coordinate are inserted, both under key 0. That is why the later getGraph
// calls start with 0, 0 and differ in the graph key alone.
LOscScheme scheme(const QString &keyLabel, const QString &keyUnit, const QString &caption, const QString &captionUnit,
                  const QList<LAxisScheme> &axes, const QMap<int, LGraphScheme> &graphs)
{
    LCoordinateScheme coordinate;
    coordinate.keyAxis.label = keyLabel;
    coordinate.keyAxis.unit = keyUnit;
    coordinate.valueAxes = axes;
    coordinate.graphs = graphs;
    LAxisTypeScheme type;
    type.name = QString();
    type.factor = 1;
    type.keyCaption = caption;
    type.keyUnit = captionUnit;
    type.coordinates.insert(0, coordinate);
    LOscScheme s;
    s.useFloatWindow = true; // no tool tip
    s.axisTypes.insert(0, type);
    return s;
}

// The range has to be set before a value: a new QSpinBox ends at 99 and clamps, so a start value
// of 360 would become 99.
QSpinBox *spin(QWidget *parent, const char *name, int lo, int hi)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo, hi);
    return s;
}

QGroupBox *group(QWidget *parent, const char *name, const QString &title)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setMaximumWidth(350);
    return g;
}

// One label and spin box a row, from `first` on.
void addRows(QGridLayout *grid, int first, const QList<std::pair<QString, QSpinBox *>> &rows)
{
    // The grid must have been built on its widget, since the labels take grid->parentWidget() as
    // parent. The row is raised in the second addWidget, after the label has used it: four rows
    // from 0 fill rows 0 to 3 and leave row 4 free.
    for (const auto &r : rows) {
        grid->addWidget(new QLabel(r.first, grid->parentWidget()), first, 0);
        grid->addWidget(r.second, first++, 1);
    }
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The six rows match the six peaks written by calcRippleSpectrum, and the columns follow its order
// of period, amplitude and phase. The cells have no items yet; item() returns null until some are
// set.
QTableWidget *componentTable(QWidget *parent, const char *name)
{
    auto *t = new QTableWidget(6, 3, parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels({QObject::tr("周期[电角度周期]"), QObject::tr("振幅[0.01%]"), QObject::tr("相位[deg]")});
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return t;
}

} // namespace

ReduceRippleAxisFunc::ReduceRippleAxisFunc(int axis_, ZKTW::IFunction *owner_)
    : BaseAxisFunc(uint8_t(axis_), owner_, 300)
{
    m_top = new QWidget;
    m_plotPanel = new QWidget(m_top);
    m_formPanel = new QWidget(m_top);
    // Creates the buttons, boxes and tables that the rest of the constructor dereferences without
    // a check. buildPlots comes next because it moves the finished form panel into the splitter.
    setupForm(m_formPanel);
    buildPlots();

    m_modeGroup = new QButtonGroup(m_formPanel);
    m_modeGroup->setExclusive(true);
    pushButton_jogMode->setCheckable(true);
    pushButton_posMode->setCheckable(true);
    // The ids 0 and 1 are what switchMode receives.
    m_modeGroup->addButton(pushButton_jogMode, 0);
    m_modeGroup->addButton(pushButton_posMode, 1);
    connect(m_modeGroup, &QButtonGroup::idClicked, this, &ReduceRippleAxisFunc::switchMode);
    // idClicked comes from a user's click, so the first view is set by hand here: the constant
    // speed group shown, the positioning group hidden.
    groupBox_jog->show();
    groupBox_pos->hide();

    // These values give a sample every 32 * 62.5 us = 2 ms, so the 500 points asked for cover one
    // second.
    spinBox_SampleFreq->setValue(32);
    spinBox_SampleNum->setValue(500);
    spinBox_triggerSpeed->setValue(12);
    spinBox_repeat->setValue(10);

    ZKapi::IApplication *a = application();
    // Application, device manager and task manager may each be null. The pointers below then stay
    // null as well, and the buttons that need them are disabled further down instead of failing on
    // a click.
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    TaskManager *tasks = devices ? devices->getTaskManager(m_deviceIndex) : nullptr;
    m_jogTask = tasks ? tasks->getTask(Task_Jog) : nullptr;
    // The cast gives null for a task of another type, which is handled like a missing task.
    m_traceTask = tasks ? qobject_cast<TriggerTraceTask *>(tasks->getTask(Task_TriggerTrace)) : nullptr;
    m_node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    unlinkTask();

    updateTheme();
    connect(pushButton_trigger, &QPushButton::clicked, this, &ReduceRippleAxisFunc::slot_trigger);
    connect(pushButton_writeResult, &QPushButton::clicked, this, &ReduceRippleAxisFunc::slot_setResult);
    connect(pushButton_readSetting, &QPushButton::clicked, this, &ReduceRippleAxisFunc::slot_readSetting);
    connect(pushButton_exitTrigger, &QPushButton::clicked, this, &ReduceRippleAxisFunc::exitTrigger);
    label_triggerState->setText(tr("触发空闲"));

    // The table works on these widgets directly, so it has to be made after setupForm. It is a
    // child of this object and goes with it.
    RippleSettingTable::Widgets w{lineEdit_gain, tableWidget_setting, tableWidget_AutoDetect, m_top};
    m_table = new RippleSettingTable(axis, m_node, getDeviceModel(), w, this);
    m_table->initSettingTable();
    connect(pushButton_load, &QPushButton::clicked, this, &ReduceRippleAxisFunc::loadDetectResult);
    pushButton_posReduceStart->setCheckable(true);
    pushButton_posReduceEnd->setCheckable(true);

    m_thread.reset(new ReduceRippleThread(axis, m_node));
    // The thread object's signals are received by this object in the GUI thread. What is emitted
    // from the running thread is queued, so the handlers may touch widgets.
    connect(m_thread.get(), &ReduceRippleThread::signal_StateFlash, this, &ReduceRippleAxisFunc::showThreadState);
    connect(m_thread.get(), &QThread::finished, this, &ReduceRippleAxisFunc::showDetectResult);
    // An end the drive did not confirm: the axis may hold the detection mode, so the stop
    // phase and the end button still take it out. Over a lost link the link-up reads it.
    connect(m_thread.get(), &QThread::finished, this, [this] {
        // With the link down nothing is marked here: slot_commuStateChanged clears the flag at
        // link loss and reads the real mode at the next link-up.
        if (m_thread->endConfirmed() || !m_node || m_node->getCommuState() != CommuState_Online)
            return;
        m_heldDetection = true;
        label_servoState->setText(ReduceRippleThread::unknownStateText());
    });
    connect(pushButton_posReduceEnd, &QPushButton::clicked, this, &ReduceRippleAxisFunc::stopDetect);
    connect(pushButton_posReduceStart, &QPushButton::clicked, this, &ReduceRippleAxisFunc::startDetect);

    // What cannot work without the trace task or the link is not offered.
    const bool linked = !m_node.isNull();
    // A trigger needs both the link and the trace task, while detection and the setting buttons
    // need the link alone.
    const bool capture = linked && m_traceTask;
    pushButton_trigger->setEnabled(capture);
    pushButton_exitTrigger->setEnabled(capture);
    for (QPushButton *b : {pushButton_posReduceStart, pushButton_posReduceEnd, pushButton_readSetting, pushButton_writeResult})
        b->setEnabled(linked);
    // Opened on a drive that is online: its settings as at a link-up, once the window is made.
    QTimer::singleShot(0, this, [this] {
        // The timer has this object as its context, so the call is dropped if the page is closed
        // before the event loop gets to it.
        if (TaskManager::openingReadAllowed(application(), m_deviceIndex, m_node))
            slot_commuStateChanged(CommuState_Online);
    });
}

ReduceRippleAxisFunc::~ReduceRippleAxisFunc()
{
    // A running QThread must never be destroyed; the drive leaves its detection mode first.
    if (m_thread && m_thread->isRunning())
        m_thread->stopDetect();
    // Cut before the widgets go: the handlers of these signals write to labels, tables and plots
    // that are deleted with m_top.
    if (m_thread)
        m_thread->disconnect(this);
    delete m_top; // with it the plots, children of the plot panel
}

QPointer<QWidget> ReduceRippleAxisFunc::widget()
{
    return m_top;
}

QWidget *ReduceRippleAxisFunc::mainWindow() const
{
    // Without an application the result is null, and the dialogs are then given no parent window.
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

// Builds widgets and layouts and sets the positioning start values; signals are connected later in
// the constructor. The object names equal the member names in nearly all cases, so a rename should
// keep the two together.
void ReduceRippleAxisFunc::setupForm(QWidget *panel)
{
    panel->setObjectName(QStringLiteral("ReduceRippleFunc"));
    panel->setWindowTitle(QStringLiteral("Form"));
    panel->resize(486, 968);
    // Narrower, the tables cut their headings.
    panel->setMinimumWidth(460);
    auto *column = new QVBoxLayout(panel);

    auto *modes = new QHBoxLayout;
    pushButton_jogMode = button(panel, "pushButton_jogMode", tr("恒转速触发模式"));
    pushButton_posMode = button(panel, "pushButton_posMode", tr("定位模式"));
    modes->addWidget(pushButton_jogMode);
    modes->addWidget(pushButton_posMode);
    column->addLayout(modes);

    auto *groups = new QHBoxLayout;
    groupBox_jog = group(panel, "groupBox_jog", tr("采样触发开关"));
    auto *jog = new QGridLayout(groupBox_jog);
    spinBox_SampleFreq = spin(groupBox_jog, "spinBox_SampleFreq", 0, 999);
    spinBox_SampleNum = spin(groupBox_jog, "spinBox_SampleNum", 0, 999999);
    spinBox_triggerSpeed = spin(groupBox_jog, "spinBox_triggerSpeed", 0, 10000);
    spinBox_repeat = spin(groupBox_jog, "spinBox_repeat", 1, 1000);
    // Takes rows 0 to 3; the state label and trigger buttons below continue at rows 4 and 5.
    addRows(jog, 0,
            {{tr("采样周期[62.5us]"), spinBox_SampleFreq},
             {tr("采样点数"), spinBox_SampleNum},
             {tr("检测速度设置:"), spinBox_triggerSpeed},
             {tr("采样拓展次数"), spinBox_repeat}});
    label_triggerState = new QLabel(tr("触发未启动"), groupBox_jog);
    label_triggerState->setObjectName(QStringLiteral("label_triggerState"));
    pushButton_trigger = button(groupBox_jog, "pushButton_trigger", tr("等待触发"));
    pushButton_exitTrigger = button(groupBox_jog, "pushButton_exitTrigger", tr("终止触发"));
    for (QWidget *w : {static_cast<QWidget *>(label_triggerState), static_cast<QWidget *>(pushButton_trigger),
                       static_cast<QWidget *>(pushButton_exitTrigger)})
        w->setMinimumHeight(35);
    jog->addWidget(label_triggerState, 4, 0);
    jog->addWidget(pushButton_trigger, 4, 1);
    jog->addWidget(pushButton_exitTrigger, 5, 1);
    groups->addWidget(groupBox_jog);

    groupBox_pos = group(panel, "groupBox_pos", tr("定位模式"));
    auto *pos = new QGridLayout(groupBox_pos);
    spinBox_RiDNumSet = spin(groupBox_pos, "spinBox_RiDNumSet", 0, 500);
    spinBox_RiDWaitTim = spin(groupBox_pos, "spinBox_RiDWaitTim", 0, 800);
    spinBox_RiDSpeed = spin(groupBox_pos, "spinBox_RiDSpeed", 0, 200);
    spinBox_RiDAccTim = spin(groupBox_pos, "spinBox_RiDAccTim", 0, 20);
    // All four start values lie inside the ranges given just above; a value outside would be
    // clamped without notice.
    spinBox_RiDNumSet->setValue(360);
    spinBox_RiDWaitTim->setValue(400);
    spinBox_RiDSpeed->setValue(100);
    spinBox_RiDAccTim->setValue(10);
    // Starts at row 1 and ends at row 4, which is why the state label and start button sit in row
    // 5.
    addRows(pos, 1,
            {{tr("识别点数"), spinBox_RiDNumSet},
             {tr("定位等待时间"), spinBox_RiDWaitTim},
             {tr("移动速度"), spinBox_RiDSpeed},
             {tr("加减速时间"), spinBox_RiDAccTim}});
    label_servoState = new QLabel(tr("状态"), groupBox_pos);
    label_servoState->setObjectName(QStringLiteral("label_servoState"));
    pushButton_posReduceStart = button(groupBox_pos, "pushButton_posReduceStart", tr("开始检测"));
    pushButton_posReduceEnd = button(groupBox_pos, "pushButton_posReduceEnd", tr("终止检测"));
    pos->addWidget(label_servoState, 5, 0);
    pos->addWidget(pushButton_posReduceStart, 5, 1);
    pos->addWidget(pushButton_posReduceEnd, 6, 1);
    groups->addWidget(groupBox_pos);
    column->addLayout(groups);

    groupBox_4 = new QGroupBox(tr("补偿点自动检测"), panel);
    groupBox_4->setObjectName(QStringLiteral("groupBox_4"));
    groupBox_4->setMaximumHeight(400);
    auto *detect = new QVBoxLayout(groupBox_4);
    tableWidget_AutoDetect = componentTable(groupBox_4, "tableWidget_AutoDetect");
    tableWidget_AutoDetect->setFixedHeight(250);
    pushButton_load = button(groupBox_4, "pushButton_load", tr("将检测结果导入设置表"));
    pushButton_load->setMaximumHeight(35);
    detect->addWidget(tableWidget_AutoDetect);
    detect->addWidget(pushButton_load);
    column->addWidget(groupBox_4);

    groupBox_result = new QGroupBox(tr("设置表"), panel);
    groupBox_result->setObjectName(QStringLiteral("groupBox_result"));
    groupBox_result->setMinimumWidth(350);
    auto *result = new QGridLayout(groupBox_result);
    auto *gainLabel = new QLabel(tr("速度脉动补偿增益[%]"), groupBox_result);
    gainLabel->setObjectName(QStringLiteral("label"));
    lineEdit_gain = new QLineEdit(QStringLiteral("80"), groupBox_result);
    lineEdit_gain->setObjectName(QStringLiteral("lineEdit_gain"));
    result->addWidget(gainLabel, 0, 0);
    // The field goes to column 2, leaving column 1 empty, so that it lines up with the right edge
    // of the table, which spans three columns.
    result->addWidget(lineEdit_gain, 0, 2);
    tableWidget_setting = componentTable(groupBox_result, "tableWidget_setting");
    // All six rows, as the detection table shows them: a short dock scrolls the column instead.
    tableWidget_setting->setMinimumHeight(250);
    result->addWidget(tableWidget_setting, 2, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    pushButton_readSetting = button(groupBox_result, "pushButton_readSetting", tr("读取当前配置"));
    pushButton_writeResult = button(groupBox_result, "pushButton_writeResult", tr("写入结果"));
    for (QPushButton *b : {pushButton_readSetting, pushButton_writeResult}) {
        b->setMinimumHeight(35);
        buttons->addWidget(b);
    }
    result->addLayout(buttons, 3, 0, 1, 3);
    column->addWidget(groupBox_result);
}

// Needs m_top and the finished m_formPanel. It lays out the plots, puts plots and form side by
// side, then describes the curves and fetches the graph pointers the other methods draw through.
void ReduceRippleAxisFunc::buildPlots()
{
    auto *plots = new QVBoxLayout(m_plotPanel);
    auto *comparisonBox = new QGroupBox(tr("脉动补偿对比"), m_plotPanel);
    auto *detectionBox = new QGroupBox(tr("脉动检测"), m_plotPanel);
    m_timePlot = new LOscilloscope(m_plotPanel);
    m_spectrumPlot = new LOscilloscope(m_plotPanel);
    (new QVBoxLayout(comparisonBox))->addWidget(m_timePlot->getWidget());
    (new QVBoxLayout(detectionBox))->addWidget(m_spectrumPlot->getWidget());
    plots->addWidget(comparisonBox);
    plots->addWidget(detectionBox);

    m_splitter = new QSplitter(Qt::Horizontal, m_top);
    m_splitter->setStyleSheet(QString::fromUtf8(kSplitterStyle));
    m_splitter->addWidget(m_plotPanel);
    // The plots keep a readable width beside the form, so the window asks for it.
    m_plotPanel->setMinimumWidth(kRipplePlotMinWidth);
    // The form keeps its rows and buttons whole: when the dock is short it scrolls, and the
    // splitter never makes it narrower than its fields.
    auto *formScroll = new ColumnScrollArea(m_splitter);
    formScroll->setObjectName(QStringLiteral("formScroll"));
    formScroll->setFrameShape(QFrame::NoFrame);
    // The scroll area becomes the parent of the form panel, which was made as a child of m_top.
    formScroll->setWidget(m_formPanel);
    m_splitter->addWidget(formScroll);
    // Spare width goes to the plots and the form at about 3 to 1: of 400 extra pixels, roughly 300
    // go to the plots.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);
    (new QHBoxLayout(m_top))->addWidget(m_splitter);

    // The keys 0 to 4 are fixed: the getGraph calls below and comparisonGraph use them. Before and
    // after curves share a value axis so that their heights can be compared directly.
    QMap<int, LGraphScheme> timeGraphs;
    timeGraphs.insert(0, graph(tr("转矩期望 before"), "red", 0));
    timeGraphs.insert(1, graph(tr("转矩期望 after"), "red", 0));
    timeGraphs.insert(2, graph(tr("速度反馈 before"), "blue", 1));
    timeGraphs.insert(3, graph(tr("速度反馈 after"), "blue", 1));
    timeGraphs.insert(4, graph(tr("电角度"), "green", 2));
    m_timePlot->setOscScheme(scheme(QString(), QStringLiteral("ms"), QStringLiteral("Time"), QStringLiteral("s"),
                                    {valueAxis(tr("转矩期望"), QStringLiteral("%"), "red", 0, 100),
                                     valueAxis(tr("速度"), QStringLiteral("rpm"), "blue", 0, 3000),
                                     valueAxis(tr("电角度"), QStringLiteral("°"), "green", 0, 3000)},
                                    timeGraphs));
    // This plot numbers its graphs from 0 again: 0 is the gain on the first axis, 1 the phase on
    // the second.
    QMap<int, LGraphScheme> spectrumGraphs;
    spectrumGraphs.insert(0, graph(tr("Gain"), "red", 0));
    spectrumGraphs.insert(1, graph(tr("Phase"), "blue", 1));
    const QString freq = QStringLiteral("Freqence / ElcFrequence");
    const QString gain = QStringLiteral("[gain]");
    m_spectrumPlot->setOscScheme(scheme(freq, gain, freq, gain,
                                        {valueAxis(tr("Gain"), QString(), "red", -20, 20),
                                         valueAxis(tr("Phase"), QStringLiteral("°"), "blue", -180, 180)},
                                        spectrumGraphs));
    // Fetched after setOscScheme, because the graphs come from the scheme. The keys must match the
    // inserts above: 0 and 1 are torque before and after, 2 and 3 speed before and after, 4 the
    // angle.
    m_angleGraph = m_timePlot->getGraph(0, 0, 4);
    m_torqueBefore = m_timePlot->getGraph(0, 0, 0);
    m_speedBefore = m_timePlot->getGraph(0, 0, 2);
    m_torqueAfter = m_timePlot->getGraph(0, 0, 1);
    m_speedAfter = m_timePlot->getGraph(0, 0, 3);
    m_gainGraph = m_spectrumPlot->getGraph(0, 0, 0);
    m_phaseGraph = m_spectrumPlot->getGraph(0, 0, 1);
}

// `key` is a key of timeGraphs in buildPlots; without a plot the result is a null pointer, which
// callers have to check.
QPointer<LGraph> ReduceRippleAxisFunc::comparisonGraph(int key) const
{
    return m_timePlot ? m_timePlot->getGraph(0, 0, key) : QPointer<LGraph>();
}

QPointer<LGraph> ReduceRippleAxisFunc::detectionGraph(int key) const
{
    return m_spectrumPlot ? m_spectrumPlot->getGraph(0, 0, key) : QPointer<LGraph>();
}

// Uses both plots and three form buttons without a null check on the plots, so it must not run
// before setupForm and buildPlots. A theme name other than Light or Normal gets the third, bluish
// background.
void ReduceRippleAxisFunc::updateTheme()
{
    const QString theme = currentTheme();
    const QColor background = theme == QLatin1String("Light")    ? QColor(172, 177, 182)
                              : theme == QLatin1String("Normal") ? QColor(220, 220, 220)
                                                                 : QColor(111, 140, 161);
    ZKapi::IApplication *a = application();
    const QString tools = themeButtonStyleSheet(appQssTheme(), QStringLiteral("QToolButton"), 12, 0);
    for (LOscilloscope *plot : {m_timePlot, m_spectrumPlot}) {
        // The tool button icons come from the application; without one the background is still
        // set.
        if (a)
            plot->setToolButtonStyle(a->oscilloscopeIcons(), tools);
        if (QCustomPlot *canvas = plot->getCustomPlot())
            canvas->setBackground(QBrush(background));
    }
    const QString buttons = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {pushButton_readSetting, pushButton_trigger, pushButton_writeResult})
        b->setStyleSheet(buttons);
}

void ReduceRippleAxisFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        updateTheme();
}

void ReduceRippleAxisFunc::slot_commuStateChanged(int commuState)
{
    // 4 is taken as link-up and any other value as link lost, so even a state on the way to a
    // connection ends a running detection.
    if (commuState == 4) {
        // The settings are read before the mode, both within this slot. The false sets this
        // automatic read apart from the one the read button asks for.
        m_table->readCompSetting(false);
        showHeldDetection();
    } else {
        // What the axis holds cannot be known without a link, so the flag is dropped and read
        // afresh at the next link-up.
        m_heldDetection = false;
        if (m_thread && m_thread->isRunning())
            m_thread->requestEnd(true); // no drive to follow any more, nothing to write
    }
}

void ReduceRippleAxisFunc::showHeldDetection()
{
    // What the drive reports, both ways: the detection mode a lost link left it in shows (the
    // end button takes it out), any other mode clears what an earlier link-up showed. An
    // unread mode leaves the window as it is and says so. A running detection follows the
    // drive by its own polls.
    const QPointer<CommuNode> node = m_node;
    // With a detection running the mode read would match as well, and the axis would wrongly be
    // marked as left over.
    if (!node || (m_thread && m_thread->isRunning()))
        return;
    const QString held = tr("驱动器仍处于检测模式");
    const QString unknown = ReduceRippleThread::unknownStateText();
    QList<uint32_t> mode;
    if (!node->ReadOneParmBlock(mode, VirtualAddrCell(axis, RegArea_Op, 0), 2, 1, CommuIF::DFPriority_Normal,
                                kHeldModeWaitMs)
        || mode.isEmpty()) {
        // m_heldDetection keeps its earlier value here: a failed read proves neither that the mode
        // is gone nor that it is there.
        label_servoState->setText(unknown);
        return;
    }
    m_heldDetection = mode.first() == kAxisDetectMode;
    // Back to idle only from the two texts that this check itself can have shown; any other text,
    // such as a message from the thread, stays.
    if (m_heldDetection)
        label_servoState->setText(held);
    else if (label_servoState->text() == held || label_servoState->text() == unknown)
        label_servoState->setText(ReduceRippleThread::tr("IDLE"));
}

// A held detection mode counts as running even though no thread is active. The caller thus learns
// that the axis still has something to stop, and requestSequenceStop can deal with it.
QStringList ReduceRippleAxisFunc::runningSequences() const
{
    if (!m_heldDetection && (!m_thread || !m_thread->isRunning()))
        return {};
    return {tr("轴 %1 - %2").arg(int(axis)).arg(tr("速度脉动检测"))};
}

void ReduceRippleAxisFunc::requestSequenceStop()
{
    // Asks and returns at once; waitSequencesStopped does the waiting. The false marks a stop with
    // the drive still linked, unlike the true passed on link loss, where nothing can be written.
    if (m_thread && m_thread->isRunning()) {
        m_thread->requestEnd(false);
    } else if (m_thread && m_heldDetection) {
        // A detection mode found at link-up: the same end sequence, on the detection thread.
        m_heldDetection = false;
        // The flag is cleared first. If the drive does not confirm this end either, the handler of
        // the thread's finished signal sets it again.
        m_thread->startEnd();
    }
}

bool ReduceRippleAxisFunc::waitSequencesStopped(QDeadlineTimer deadline)
{
    // QThread::wait returns true for a thread that has ended or was never started, and false once
    // the deadline passes. The finished handlers are queued, so they have not necessarily run when
    // this returns.
    return !m_thread || m_thread->wait(deadline);
}

// Changes visibility alone; a trigger or detection under way in the hidden group goes on.
void ReduceRippleAxisFunc::switchMode(int id)
{
    groupBox_jog->setVisible(id == 0);
    groupBox_pos->setVisible(id == 1);
}

// Flag 0 replaces the state text, 1 and 2 open a dialog that differs in its title, and other flags
// are ignored.
void ReduceRippleAxisFunc::showThreadState(int flag, QString text)
{
    if (flag == 0)
        label_servoState->setText(text);
    else if (flag == 1)
        ZKapi::Dialogs::critical(mainWindow(), tr("消息"), text);
    else if (flag == 2)
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), text);
}

void ReduceRippleAxisFunc::startDetect()
{
    // Refused before the fields below are written: they belong to the thread object, and a running
    // detection would see them change under it.
    if (m_thread->isRunning()) {
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), tr("任务正在运行！"));
        return;
    }
    // All parameters must be in place before start(). pointCount is used again afterwards, as the
    // number of samples per period in showDetectResult.
    m_thread->accTime = spinBox_RiDAccTim->value();
    m_thread->moveSpeed = spinBox_RiDSpeed->value();
    m_thread->waitTime = spinBox_RiDWaitTim->value();
    m_thread->pointCount = spinBox_RiDNumSet->value();
    // Remembers the run count so that showDetectResult can tell a run with new values from one
    // that failed or was stopped.
    m_runsAtStart = m_thread->resultRuns;
    m_heldDetection = false; // the detection takes the mode over
    m_thread->start(QThread::InheritPriority);
}

void ReduceRippleAxisFunc::stopDetect()
{
    // Idle only once the drive confirmed the end; unconfirmed, the axis is named and stays held
    // (over a lost link the link-up reads what it holds). The end writes are tried until the
    // drive confirms them: off the GUI thread, which keeps painting meanwhile.
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    TaskManager *tasks = devices ? devices->getTaskManager(m_deviceIndex) : nullptr;
    // The lambda captures the plain thread pointer and not this object, because it is run by the
    // task manager away from the GUI code.
    ReduceRippleThread *thread = m_thread.get();
    const QPointer<ReduceRippleAxisFunc> self(this);
    // Without a task manager the end is done directly and blocks the caller until it returns.
    const bool ended = tasks ? tasks->runServed([thread] { return thread->stopDetect() ? 1 : 0; }, 0) == 1
                             : m_thread->stopDetect();
    // The GUI keeps handling events during runServed, so this page can be closed meanwhile; past
    // this point members are touched again.
    if (!self)
        return;
    m_heldDetection = !ended && m_node && m_node->getCommuState() == CommuState_Online;
    if (ended) {
        // Translated in the thread class's context, the same as in showHeldDetection, so both
        // places show the same word.
        label_servoState->setText(ReduceRippleThread::tr("IDLE"));
        return;
    }
    label_servoState->setText(ReduceRippleThread::unknownStateText());
    ZKapi::Dialogs::critical(mainWindow(), tr("错误"), ReduceRippleThread::endUnconfirmedText(axis));
}

// Reads a single value and waits for the reply. On a missing node, a failed read or an empty reply
// it returns false and leaves `value` untouched, so callers can keep what they had.
bool ReduceRippleAxisFunc::readPn(uint index, int dataLen, quint32 &value) const
{
    QList<uint32_t> out;
    if (!m_node || !m_node->ReadOneParmBlock(out, VirtualAddrCell(axis, RegArea_Pn, int(index)), uint8_t(dataLen), 1,
                                             kAxisPrio, kAxisWaitMs)
        || out.isEmpty())
        return false;
    value = out.first();
    return true;
}

// Every requested read is made, but a value is stored only if those before it succeeded too. If
// 0xF09 fails, m_e15 is updated while m_f09, m_f0a and m_speed keep their earlier values.
void ReduceRippleAxisFunc::readScales(bool speedToo)
{
    quint32 e15 = 0, f09 = 0, f0a = 0, speed = 0;
    const bool ok1 = readPn(0xE15, 2, e15);
    const bool ok2 = readPn(0xF09, 2, f09);
    const bool ok3 = readPn(0xF0A, 2, f0a);
    // With speedToo false the read is skipped by the short circuit, and m_speed stays as the last
    // trigger left it.
    const bool ok4 = speedToo && readPn(0x304, 4, speed);
    // Only the low 16 bits count, in tenths: a raw 1234 becomes 123.4. The speed below uses the
    // whole value in hundredths, so 150000 becomes 1500.
    if (ok1)
        m_e15 = (e15 & 0xFFFF) / 10.0;
    if (ok1 && ok2)
        m_f09 = (f09 & 0xFFFF) / 10.0;
    if (ok1 && ok2 && ok3)
        m_f0a = (f0a & 0xFFFF) / 10.0;
    if (ok1 && ok2 && ok3 && ok4)
        m_speed = speed / 100.0;
}

double ReduceRippleAxisFunc::torqueScale() const
{
    // The arguments are all doubles and in another order than they are read, so a swap would
    // compile unnoticed. Call readScales first to work with fresh values.
    return RippleFft::torqueScale(m_f0a, m_e15, m_f09);
}

S_ServoBaseInfo ReduceRippleAxisFunc::servoInfo() const
{
    // Without a node a default-built record is returned, so callers need no null check but must
    // cope with its values.
    return m_node ? m_node->getServoBaseInfo() : S_ServoBaseInfo();
}

void ReduceRippleAxisFunc::setCurve(const QPointer<LGraph> &g, const QVector<double> &keys,
                                    const QVector<double> &values)
{
    // A missing graph is skipped. The false says the keys are not known to be sorted, so the plot
    // sorts them itself. Nothing is redrawn here; callers replot once all curves are set.
    if (g && g->getGraph())
        g->getGraph()->setData(keys, values, false);
}

// Common end of both measuring ways: fills the three output vectors, keeps the peaks in m_peaks
// and shows them. `periodSamples` is the number of samples in one electrical period and need not
// be whole.
void ReduceRippleAxisFunc::calcRippleSpectrum(const QVector<double> &samples, double periodSamples, int repeat,
                                              QVector<double> &orders, QVector<double> &amplitudes,
                                              QVector<double> &phases)
{
    RippleFft::spectrum(samples, periodSamples, repeat, orders, amplitudes, phases);
    m_peaks = RippleFft::peaks(orders, amplitudes, phases);
    for (int r = 0; r < 6; ++r) {
        const S_RipplePeak &p = m_peaks[size_t(r)];
        // The column order of the detection table. The cells show whole numbers cut towards zero,
        // so 12.7 appears as 12 and -3.9 as -3, while m_peaks keeps the full values.
        const double cells[3] = {p.order, p.amplitude, p.phase};
        for (int c = 0; c < 3; ++c)
            if (QTableWidgetItem *item = tableWidget_AutoDetect->item(r, c))
                item->setData(Qt::DisplayRole, QString::number(qint32(cells[c])));
    }
}

void ReduceRippleAxisFunc::showDetectResult()
{
    // Only a run that brought new values is analysed; a failed or stopped one leaves the last
    // spectrum as it was shown.
    if (m_thread->results.isEmpty() || m_thread->resultRuns == m_runsAtStart)
        return;
    // Marks these results as used. A later run of the thread that only ends a held mode then finds
    // the count unchanged and does not analyse them again.
    m_runsAtStart = m_thread->resultRuns;
    // The speed is not needed: these samples are taken per position, so the period follows from
    // the point count and not from time.
    readScales(false);
    const double scale = torqueScale();
    QVector<double> samples, keys;
    samples.reserve(m_thread->results.size());
    for (uint32_t v : m_thread->results) {
        // The key is the sample's index, 0, 1, 2 and so on, since these samples carry no time.
        keys << keys.size();
        // The raw words are unsigned but hold signed values: 0xFFFFFFFF has to count as -1, not as
        // 4294967295.
        samples << qint32(v) * scale;
    }
    // The whole set of points is one period: with 360 points, periodSamples is 360.
    calcRippleSpectrum(samples, double(m_thread->pointCount), 10, m_thread->orders, m_thread->amplitudes,
                       m_thread->phases);
    setCurve(m_torqueBefore, keys, samples);
    setCurve(m_gainGraph, m_thread->orders, m_thread->amplitudes);
    setCurve(m_phaseGraph, m_thread->orders, m_thread->phases);
    m_timePlot->startAdapt(3);
    m_spectrumPlot->startAdapt(3);
    m_timePlot->replot();
    m_spectrumPlot->replot();
    m_timePlot->replot();
}

// Cuts the trace to the part between angle wraps, scales it and computes its spectrum. After a
// false return, `curves` may be partly refilled: the time curves are cleared or new, while the
// spectrum vectors still hold the earlier result.
bool ReduceRippleAxisFunc::analyseTraceData(quint8 ax, const S_ServoBaseInfo &info, const S_TraceSetting &setting,
                                            const S_TraceOriData &data, S_RippleCurveData &curves)
{
    const double full = RippleFft::fullScale(setting.UploadFormat, setting.DataLength);
    // A full-scale sample stands for the axis's maximum speed: with a maximum of 3000, half of
    // full scale becomes 1500. The mask keeps the index within 0 to 3.
    const double speedScale = quint16(info.maxSpeed[ax & 3]) / full;
    const double scale = torqueScale();
    curves.time.clear();
    curves.angle.clear();
    curves.torque.clear();
    curves.speed.clear();
    // The positions 0, 1 and 2 follow the register order in traceSettingFor; changing one means
    // changing the other.
    const QVector<double> &torque = data.values[0];
    const QVector<double> &speed = data.values[1];
    const QVector<double> &angle = data.values[2];
    // The channels may differ in length; the shortest one bounds the indexes used below.
    const int n = qMin(qMin(torque.size(), speed.size()), qMin(angle.size(), data.time.size()));
    // Both start at 0, so if no usable pair of wraps is found the range is empty and the trace is
    // refused.
    int first = 0, last = 0;
    RippleFft::angleWraps(angle.mid(0, n), first, last);
    if (first >= last) {
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), tr("采样点数量不足！1"));
        return false;
    }
    // `last` itself is left out because it already begins the next period. Wraps at 40 and 440
    // give 400 samples, which would then fail a required count of 500.
    for (int i = first; i < last; ++i) {
        curves.time << data.time.at(i);
        curves.torque << torque.at(i) * scale;
        curves.speed << speed.at(i) * speedScale;
        curves.angle << angle.at(i);
    }
    if (curves.torque.size() < spinBox_SampleNum->value()) {
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), tr("采样点数量不足！"));
        return false;
    }
    // Samples per second divided by electrical periods per second. With a sample period setting of
    // 32, 5 pole pairs and 12 rpm: 1000000 / 2000 = 500 samples, 5 * 12 / 60 = 1 period, so 500
    // samples per period.
    const double periodSamples =
        (1000000.0 / (spinBox_SampleFreq->value() * 62.5)) / (m_polePairs * m_speed / 60.0);
    const QVector<double> samples = curves.torque;
    calcRippleSpectrum(samples, periodSamples, spinBox_repeat->value(), curves.orders, curves.amplitudes,
                       curves.phases);
    return true;
}

// Builds the whole setting from its arguments without touching the page or the drive, so the same
// input gives the same setting.
S_TraceSetting ReduceRippleAxisFunc::traceSettingFor(const S_ServoBaseInfo &info, quint8 ax, int sampleMultiple,
                                                     int triggerSpeed)
{
    S_TraceSetting s;
    s.TrcChNum = 4;
    s.DataLength = 2;
    s.UploadFormat = 1;
    s.SampMultiple = qint16(sampleMultiple);
    s.SampTime = info.sampTime;
    s.SampLlim = info.sampLlim;
    s.SampUlim = info.sampLlim;
    s.MaxTrcBuffSize = info.maxTrcBuffSize;
    // The reported buffer is shared by 4 channels of 2 bytes. 8190 bytes give 1023 samples a
    // channel, made even to 1022 by the next step.
    quint16 size = quint16(quint16(info.maxTrcBuffSize) / 4 / 2);
    if (size % 2)
        --size; // the drive's rings hold whole 32-bit samples
    s.TrcBuffSize = qint16(size);
    // Channels 0, 1 and 2 in this order come back as torque, speed and angle in analyseTraceData.
    // The remaining entries, including the fourth active channel, are set to axis 0 and index 0.
    const qint16 registers[3] = {0x81, 0x82, 0xC4};
    for (int i = 0; i < 16; ++i) {
        s.ValChAxis[i] = i < 3 ? qint16(ax) : 0;
        s.ValChIndex[i] = i < 3 ? registers[i] : 0;
        s.IoChAxis[i] = 0;
        s.IoChIndex[i] = 0;
    }
    s.MultiTrigMode = 0;
    s.PreTrigPercent = 0;
    s.TrigCondA = 1;
    // Channel 1 is the one analyseTraceData reads as speed, which is why the level below is
    // derived from a speed.
    s.TrigValChA = 1;
    s.TrigIoChA = -1;
    // A drive that reported no maximum speed has no level to give; 0 instead of a division by 0.
    const quint64 maxSpeed = quint16(info.maxSpeed[ax & 3]);
    // The maximum speed corresponds to 0x1000000. A trigger speed of 12 with a maximum of 3000
    // gives 12 * 16777216 / 3000 = 67108, rounded down. The product needs 64 bits: from a speed of
    // 256 on it no longer fits in 32.
    s.TrigLevelA = maxSpeed ? qint32(quint64(quint32(triggerSpeed)) * 0x1000000ull / maxSpeed) : 0;
    s.TrigValChB = 0;
    s.TrigIoChB = -1;
    return s;
}

void ReduceRippleAxisFunc::slot_trigger()
{
    quint32 f06 = 0;
    // Takes bits 9 to 11: 0x0A00 shifted by 9 is 5. If the read fails, the earlier count stays in
    // use.
    if (readPn(0xF06, 2, f06))
        m_polePairs = double((f06 >> 9) & 7);
    // Done before the trigger starts, because the analysis of the trace relies on these scales and
    // on the speed.
    readScales(true);
    setTriggerPhase(1);
}

// Phase 1 waits for the first trace, and slot_traceOriData moves it to 2 once that is handled.
// Other phases are just stored here; without a trace task nothing is started.
void ReduceRippleAxisFunc::setTriggerPhase(int phase)
{
    m_phase = phase;
    if (phase != 1 || !m_traceTask)
        return;
    // Unique connections, so triggering again before a trace arrives does not call the slots twice
    // per signal. They are made before the setting is sent and the task started: the setting
    // travels over one of them, and early state changes would otherwise be missed.
    connect(m_traceTask, &TriggerTraceTask::signal_traceOriData, this, &ReduceRippleAxisFunc::slot_traceOriData,
            Qt::UniqueConnection);
    connect(m_traceTask, &BaseTaskObj::signal_stateChanged, this, &ReduceRippleAxisFunc::slot_stateChanged,
            Qt::UniqueConnection);
    connect(this, &ReduceRippleAxisFunc::signal_setTraceSetting, m_traceTask.data(),
            &TraceTaskBase::slot_setTraceSetting, Qt::UniqueConnection);
    sendTraceSetting();
    // An empty text means the task started. After an error the connections stay and are reused by
    // the next try, or removed by exitTrigger.
    const QString error = m_traceTask->startTask(0);
    if (!error.isEmpty())
        ZKapi::Dialogs::critical(mainWindow(), tr("错误"), error);
}

void ReduceRippleAxisFunc::sendTraceSetting()
{
    // Kept in a member because slot_traceOriData needs the format and data length that were sent
    // to scale the samples that come back.
    m_traceSetting = traceSettingFor(servoInfo(), axis, spinBox_SampleFreq->value(), spinBox_triggerSpeed->value());
    emit signal_setTraceSetting(m_traceSetting);
}

// Undoes the three connections of setTriggerPhase. The trace task is fetched per device, not per
// axis, so without this traces started elsewhere would reach this page too. Calling it with
// nothing connected does no harm.
void ReduceRippleAxisFunc::unlinkTask()
{
    if (!m_traceTask)
        return;
    disconnect(m_traceTask, &TriggerTraceTask::signal_traceOriData, this, &ReduceRippleAxisFunc::slot_traceOriData);
    disconnect(m_traceTask, &BaseTaskObj::signal_stateChanged, this, &ReduceRippleAxisFunc::slot_stateChanged);
    disconnect(this, &ReduceRippleAxisFunc::signal_setTraceSetting, m_traceTask.data(),
               &TraceTaskBase::slot_setTraceSetting);
}

void ReduceRippleAxisFunc::slot_stateChanged(int ax, int task, int state)
{
    // Axis -1 is accepted as well as this page's own axis; reports for other axes or tasks are
    // dropped.
    if (task != Task_TriggerTrace || (ax != axis && ax != -1))
        return;
    // Indexed by the state, 0 to 3; a state outside that range leaves the label as it is.
    const QString texts[] = {tr("触发空闲"), tr("等待触发"), tr("触发完成 等待采样完毕"), tr("采样完毕")};
    if (state >= 0 && state <= 3)
        label_triggerState->setText(texts[state]);
}

void ReduceRippleAxisFunc::slot_traceOriData(S_TraceOriData data)
{
    if (m_phase == 1) {
        // Stopped and unlinked before the analysis, so no further trace comes in while this one is
        // being worked on.
        if (m_traceTask)
            m_traceTask->stopTask(0);
        unlinkTask();
        analyseTraceData(axis, servoInfo(), m_traceSetting, data, m_curves);
        setCurve(m_angleGraph, m_curves.time, m_curves.angle);
        setCurve(m_torqueBefore, m_curves.time, m_curves.torque);
        setCurve(m_speedBefore, m_curves.time, m_curves.speed);
        setCurve(m_gainGraph, m_curves.orders, m_curves.amplitudes);
        setCurve(m_phaseGraph, m_curves.orders, m_curves.phases);
        m_timePlot->startAdapt(3);
        m_spectrumPlot->startAdapt(3);
        m_timePlot->replot();
        m_spectrumPlot->replot();
        // Set before the message opens, so the phase is already right if something runs while the
        // message is showing.
        m_phase = 2;
        ZKapi::Dialogs::information(m_top, tr("完成"), tr("采样完成"));
    } else if (m_phase == 3) {
        setCurve(m_torqueAfter, m_curves.afterKeys, m_curves.afterTorque);
        setCurve(m_speedAfter, m_curves.afterKeys, m_curves.afterSpeed);
        m_timePlot->replot();
        m_phase = 4;
    }
}

void ReduceRippleAxisFunc::exitTrigger()
{
    // Unlinked before the stop, so a trace still delivered while stopping is not analysed. The
    // next trigger makes the connections again.
    unlinkTask();
    if (m_traceTask)
        m_traceTask->stopTask(-1);
}

void ReduceRippleAxisFunc::slot_readSetting()
{
    // The true tells this read, asked for by the user, from the automatic one at link-up.
    m_table->readCompSetting(true);
}

void ReduceRippleAxisFunc::slot_setResult()
{
    m_table->writeCompSetting();
}

void ReduceRippleAxisFunc::slot_itemChanged(QTableWidgetItem *item)
{
    m_table->slot_itemChanged(item);
}

void ReduceRippleAxisFunc::loadDetectResult()
{
    m_table->loadDetectResult();
}
