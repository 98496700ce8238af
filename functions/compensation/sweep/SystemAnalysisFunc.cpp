/*
 * Builds the window of a frequency sweep and connects it to the device's sweep task, which does
 * the work on the drive. The first widget() call creates the form, looks up the task, fills the
 * choices and creates the two plots. From then on the settings go to the task, a run is started,
 * and the task's finished signal brings the curves back from the axis record into the plots. The
 * state line follows the axes the task reports as held, and is refreshed on opening, at a link-up
 * and after each run. Without a task the window still opens, but its buttons do nothing.
 */
#include "functions/compensation/sweep/SystemAnalysisFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/records/DriveTaskTable.h"
#include "functions/compensation/sweep/TABCMDTask.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "tasks/core/TaskManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <qcustomplot.h>

namespace {

// The plots' smallest width: their tick labels and legends stay readable beside the form.
constexpr int kSweepPlotMinWidth = 360;

LGraphScheme graph(const QString &name, const char *colour)
{
    LGraphScheme g;
    g.name = name;
    g.penWidth = 2;
    g.valueAxisIndex = 0;
    g.color = QColor(QString::fromLatin1(colour));
    return g;
}

// scaleType 0 is used for the plain axes here; the Bode plot passes 1 for its frequency axis,
// which also gets a logarithmic ticker in buildPlots().
LAxisScheme axis(const QString &label, const QString &unit, int scaleType = 0)
{
    LAxisScheme a;
    a.label = label;
    a.unit = unit;
    a.scaleType = scaleType;
    return a;
}

// Replaces the points inside the graph's own container instead of handing over the pointer, so the
// plot and the task's record never share data and a later run cannot change a curve while it is
// drawn. A null graph or source leaves the curve as it is. The source must not be the graph's own
// container, since that is cleared first.
void copyInto(const QPointer<LGraph> &graph, const QSharedPointer<QCPGraphDataContainer> &from)
{
    if (!graph || !from)
        return;
    const QSharedPointer<QCPGraphDataContainer> to = graph->getDataContainer();
    to->clear();
    to->add(*from);
}

} // namespace

SystemAnalysisFunc::SystemAnalysisFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app) {}

// m_window is a QPointer, so deleting it does nothing when the window was never built or has
// already been destroyed by its host. The plots are plain pointers owned by this object and stay
// null until buildPlots() runs.
SystemAnalysisFunc::~SystemAnalysisFunc()
{
    delete m_window;
    delete m_timePlot;
    delete m_bodePlot;
}

S_FuncInfo SystemAnalysisFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Analysis);
}

// Building waits for the first call, so until then the form pointers and both plots are null;
// slots that can run earlier have to test for that.
QPointer<QWidget> SystemAnalysisFunc::widget()
{
    if (!m_window)
        buildWindow();
    return m_window;
}

QWidget *SystemAnalysisFunc::mainWindow() const
{
    ZKapi::IApplication *a = application();
    return a ? a->mainWindow() : nullptr;
}

// Creates the bare form: the combo boxes stay empty until buildWindow() fills them, and m_plotArea
// stays empty until buildPlots() puts the splitter in. It must run before either, and before
// applyTheme() styles the buttons.
void SystemAnalysisFunc::setupForm()
{
    m_window = new QWidget;
    m_window->setObjectName(QStringLiteral("SystemAnalysisFunc"));
    m_window->setWindowTitle(QStringLiteral("Form"));
    m_window->resize(1127, 766);
    auto *h = new QHBoxLayout(m_window);
    m_plotArea = new QVBoxLayout;
    m_plotArea->setObjectName(QStringLiteral("verticalLayout_2"));
    // The stretch of 1 gives spare width to the plots; the form column keeps its own size.
    h->addLayout(m_plotArea, 1);
    auto *column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("verticalLayout"));
    h->addLayout(column);
    auto *box = new QGroupBox(tr("扫频配置"), m_window);
    auto *grid = new QGridLayout(box);
    auto combo = [box](const char *name) {
        auto *c = new QComboBox(box);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    // The range has to be set before the value. A new QSpinBox holds 0 to 99, so an amplitude of
    // 2000 set first would be cut to 99.
    auto spin = [box](const char *name, int lo, int hi, int value) {
        auto *s = new QSpinBox(box);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(lo, hi);
        s->setValue(value);
        return s;
    };
    comboBox_axisChoose = combo("comboBox_axisChoose");
    comboBox_ctrlMode = combo("comboBox_ctrlMode");
    comboBox_fbkChoose = combo("comboBox_fbkChoose");
    comboBox_injectPos = combo("comboBox_injectPos");
    spinBox_Limit = spin("spinBox_Limit", 0, 65535, 1);
    spinBox_sampTime = spin("spinBox_sampTime", 1, 1000, 1);
    spinBox_beginFreq = spin("spinBox_beginFreq", 1, 1000, 10);
    spinBox_endFreq = spin("spinBox_endFreq", 1, 10000, 10000);
    // Amplitudes above 32767 would arrive negative in the 16-bit setting.
    spinBox_gain = spin("spinBox_gain", 1, 32767, 2000);
    // Exactly the range of qint16, to which slot_Setting() casts the value.
    spinBox_offset = spin("spinBox_offset", -32768, 32767, 0);
    spinBox_dataLen = spin("spinBox_dataLen", 1024, 4096, 2048);
    checkBox_closeUntun = new QCheckBox(tr("关闭免调整"), box);
    checkBox_closeUntun->setObjectName(QStringLiteral("checkBox_closeUntun"));
    checkBox_closeEGain = new QCheckBox(tr("关闭电子齿轮比"), box);
    checkBox_closeEGain->setObjectName(QStringLiteral("checkBox_closeEGain"));
    checkBox_closePosFilter = new QCheckBox(tr("关闭位置指令滤波器"), box);
    checkBox_closePosFilter->setObjectName(QStringLiteral("checkBox_closePosFilter"));
    for (QCheckBox *c : {checkBox_closeUntun, checkBox_closeEGain, checkBox_closePosFilter})
        c->setChecked(true);

    auto *limitRow = new QHBoxLayout;
    limitRow->addWidget(spinBox_Limit);
    limitRow->addWidget(new QLabel(QStringLiteral("[rev,mm]"), box));
    // The order here is the order on screen. A null widget marks the one row that takes limitRow,
    // a layout with the box and its unit, instead of a single widget.
    const std::pair<QString, QWidget *> rows[] = {
        {tr("目标轴选择："), comboBox_axisChoose}, {tr("激励控制模式："), comboBox_ctrlMode},
        {tr("反馈选择："), comboBox_fbkChoose},    {tr("位置限制："), nullptr},
        {tr("注入位置："), comboBox_injectPos},    {tr("采样时间："), spinBox_sampTime},
        {tr("起始频率："), spinBox_beginFreq},     {tr("终止频率："), spinBox_endFreq},
        {tr("幅值："), spinBox_gain},              {tr("偏置："), spinBox_offset},
        {tr("激励/采样点数："), spinBox_dataLen}};
    int r = 0;
    for (const auto &row : rows) {
        grid->addWidget(new QLabel(row.first, box), r, 0);
        if (row.second)
            grid->addWidget(row.second, r, 1);
        else
            grid->addLayout(limitRow, r, 1);
        ++r;
    }
    // The eleven rows above fill grid rows 0 to 10, so the check boxes start at 11. Adding a row
    // to the table means moving these numbers too.
    grid->addWidget(checkBox_closeUntun, 11, 0);
    grid->addWidget(checkBox_closeEGain, 11, 1);
    grid->addWidget(checkBox_closePosFilter, 12, 0);
    column->addWidget(box);
    pushButton_setting = new QPushButton(tr("生效配置"), m_window);
    pushButton_setting->setObjectName(QStringLiteral("pushButton_setting"));
    pushButton_run = new QPushButton(tr("启动运行"), m_window);
    pushButton_run->setObjectName(QStringLiteral("pushButton_run"));
    for (QPushButton *b : {pushButton_setting, pushButton_run}) {
        b->setMinimumSize(130, 30);
        column->addWidget(b);
    }
    label_sweepState = new QLabel(m_window);
    label_sweepState->setObjectName(QStringLiteral("label_sweepState"));
    label_sweepState->setWordWrap(true);
    column->addWidget(label_sweepState);
    column->addStretch();
}

// The order matters: the form first, then the task, whose data fills the choices, then the plots,
// and the signals after them, so that no slot is reached through a signal before its widgets
// exist. The drive's state is asked for last, when the label can show it.
void SystemAnalysisFunc::buildWindow()
{
    setupForm();
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    TaskManager *tasks = devices ? devices->getTaskManager(m_deviceIndex) : nullptr;
    // Null when the application, the device manager, the task manager or the task is absent, or
    // when the task has another type. Later uses of m_task therefore test it.
    m_task = tasks ? qobject_cast<TABCMDTask *>(tasks->getTask(Task_TableRun)) : nullptr;

    const int axes = m_task ? m_task->axisCount() : 0;
    // The first four axes get letters, so index 2 reads as axis C; further ones carry the bare
    // word. The item data holds the index, and that is what the slots read, not the text.
    for (int i = 0; i < axes; ++i)
        comboBox_axisChoose->addItem(i < 4 ? tr("轴") + QChar('A' + i) : tr("轴"), i);
    const std::pair<QString, int> modes[] = {{tr("转矩控制"), 1}, {tr("速度控制"), 2}, {tr("位置控制：YEC控制"), 3},
                                             {tr("位置制御：NCT制御（未实现）"), 4}, {tr("位置控制_转矩扰动"), 5}};
    for (const auto &m : modes)
        comboBox_ctrlMode->addItem(m.first, m.second);
    comboBox_ctrlMode->setCurrentIndex(0);
    if (m_task) {
        const QMap<int, QString> names = m_task->traceValueNames();
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            comboBox_fbkChoose->addItem(it.value(), it.key());
    }
    // Preselects the second trace value. With fewer than two entries nothing is selected, and
    // currentData() then converts to 0.
    comboBox_fbkChoose->setCurrentIndex(comboBox_fbkChoose->count() > 1 ? 1 : -1);
    // The codes 0, 2 and 3 are not the list positions, so the selection must be read through
    // currentData(). Index 2 below selects code 3.
    const std::pair<QString, int> injections[] = {
        {tr("指令滤波器&电流环陷波器&低通滤波器 前"), 0},
        {tr("指令滤波器  后 电流环陷波器&低通滤波器 前"), 2},
        {tr("指令滤波器&电流环陷波器&低通滤波器 后"), 3}};
    for (const auto &i : injections)
        comboBox_injectPos->addItem(i.first, i.second);
    comboBox_injectPos->setCurrentIndex(2);

    const QPointer<CommuNode> node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    // The drive reports tenths of a microsecond: 1250 becomes 125 us. Without a node the period
    // stays 0 and the end frequency keeps its default.
    m_basePeriodUs = node ? node->getServoBaseInfo().sampTime / 10.0 : 0.0;
    spinBox_sampTime->setSuffix(QStringLiteral("   %1[us]").arg(m_basePeriodUs, 0, 'g', 6));
    // Half the sampling rate at one base period per sample, the highest frequency such sampling
    // can represent: 125 us gives 4000 Hz. At 31.25 us the result of 16000 is held at the box's
    // 10000.
    if (m_basePeriodUs > 0)
        spinBox_endFreq->setValue(int(1e6 / m_basePeriodUs * 0.5)); // held in the box's range

    buildPlots();
    connect(pushButton_setting, &QPushButton::clicked, this, &SystemAnalysisFunc::slot_Setting);
    connect(pushButton_run, &QPushButton::clicked, this, &SystemAnalysisFunc::slot_run);
    if (m_task)
        connect(m_task, &TABCMDTask::signal_finished, this, &SystemAnalysisFunc::slot_finished);
    // Opened on a drive that is online: what it reports, as at a link-up.
    if (TaskManager::openingReadAllowed(a, m_deviceIndex, node))
        slot_commuStateChanged(CommuState_Online);
    else
        showHeldAxes();
}

// Writes one line per held axis. An empty list joins to an empty text, so the same call also
// clears a mark that no longer applies, as well as the message about an unknown mode.
void SystemAnalysisFunc::showHeldAxes()
{
    if (!label_sweepState)
        return;
    QStringList lines;
    for (int axis : m_task ? m_task->heldAxes() : QList<int>())
        lines << tr("轴 %1: 驱动器仍处于扫频模式").arg(axis);
    label_sweepState->setText(lines.join(QLatin1Char('\n')));
}

// Does nothing before the window is built or without a task. The tests go from a lost link, which
// needs no drive access, to an online drive, whose modes are read only while the task is idle.
void SystemAnalysisFunc::slot_commuStateChanged(int commuState)
{
    if (!m_window || !m_task)
        return;
    if (commuState == CommuState_Unable || commuState == CommuState_Upgrade) {
        // Nothing is written over a lost link: the mode shows left (the task forgets it).
        label_sweepState->clear();
        return;
    }
    // A run in progress follows the drive by its own polls.
    if (commuState != CommuState_Online || m_task->isBusy())
        return;
    // An unread mode leaves the marks as they are and says so.
    if (!m_task->followDriveModes()) {
        label_sweepState->setText(tr("驱动器未应答，是否处于扫频模式未知"));
        return;
    }
    showHeldAxes();
}

// Fills m_scheme twice, first for the time plot and then for the Bode plot. The graph pointers of
// the time plot are fetched before the scheme is cleared for the second use.
void SystemAnalysisFunc::buildPlots()
{
    m_timePlot = new LOscilloscope(nullptr);
    m_bodePlot = new LOscilloscope(nullptr);
    applyTheme();

    LAxisTypeScheme time;
    time.name = tr("指令数据");
    time.keyCaption = QStringLiteral("Time");
    time.keyUnit = QStringLiteral("ms");
    // Each curve gets a coordinate system of its own, so that excitation and feedback scale
    // separately.
    for (int c = 0; c < 2; ++c) {
        LCoordinateScheme coordinate;
        coordinate.keyAxis.label = QString();
        coordinate.keyAxis.unit = QStringLiteral("ms");
        coordinate.valueAxes = {axis(QString(), QStringLiteral("Q24"))};
        coordinate.graphs.insert(0, c == 0 ? graph(tr("激励"), "red") : graph(tr("反馈"), "blue"));
        time.coordinates.insert(c, coordinate);
    }
    m_scheme.axisTypes.insert(0, time);
    m_scheme.useFloatWindow = true; // no tool tip: the curves are replaced whole
    m_timePlot->setOscScheme(m_scheme);
    // The indexes are axis type, coordinate and graph, matching the insert keys above: 0, 1, 0 is
    // the one graph of the second coordinate.
    m_excitation = m_timePlot->getGraph(0, 0, 0);
    m_feedback = m_timePlot->getGraph(0, 1, 0);

    m_scheme.axisTypes.clear();
    LAxisTypeScheme bode;
    bode.name = tr("Bode图");
    bode.keyCaption = QStringLiteral("Frequence");
    bode.keyUnit = QStringLiteral("Hz");
    for (int c = 0; c < 2; ++c) {
        LCoordinateScheme coordinate;
        coordinate.keyAxis = axis(QStringLiteral("Freq"), QStringLiteral("Hz"), 1);
        coordinate.keyAxis.type = 8;
        coordinate.valueAxes = {c == 0 ? axis(QStringLiteral("Gain"), QString())
                                       : axis(QStringLiteral("Phase"), QStringLiteral("°"))};
        coordinate.graphs.insert(0, c == 0 ? graph(tr("增益"), "red") : graph(tr("相位"), "blue"));
        bode.coordinates.insert(c, coordinate);
    }
    m_scheme.axisTypes.insert(0, bode);
    m_scheme.keyFillRatio = 1.0;
    m_scheme.useFloatWindow = true;
    m_bodePlot->setOscScheme(m_scheme);
    m_gain = m_bodePlot->getGraph(0, 0, 0);
    m_phase = m_bodePlot->getGraph(0, 1, 0);

    // A logarithmic axis needs its own ticker in QCustomPlot, as the default one spaces ticks
    // evenly by value. With base 10 the major ticks fall on 10, 100, 1000. Both key axes share
    // this ticker through the shared pointer.
    QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
    ticker->setLogBase(10);
    for (const QPointer<LGraph> &g : {m_gain, m_phase})
        if (g && g->getGraph())
            g->getGraph()->keyAxis()->setTicker(ticker);

    // addWidget() reparents both plot widgets to the splitter, which makes them part of the
    // window.
    auto *splitter = new QSplitter(Qt::Vertical, m_window);
    splitter->addWidget(m_timePlot->getWidget());
    splitter->addWidget(m_bodePlot->getWidget());
    // The plots keep a readable width beside the form: the window's smallest width says so,
    // and the docking area keeps it.
    splitter->setMinimumWidth(kSweepPlotMinWidth);
    m_plotArea->addWidget(splitter);
}

// Called while the plots are being built and again at a theme change, which may come before the
// window exists; hence the tests on the plots and on m_window. Theme names other than the two
// listed get the last background colour.
void SystemAnalysisFunc::applyTheme()
{
    const QString theme = currentTheme();
    const QColor background = theme == QLatin1String("Light")    ? QColor(172, 177, 182)
                              : theme == QLatin1String("Normal") ? QColor(220, 220, 220)
                                                                 : QColor(111, 140, 161);
    ZKapi::IApplication *a = application();
    const QString sheet = themeButtonStyleSheet(appQssTheme(), QStringLiteral("QToolButton"), 12, 0);
    for (LOscilloscope *plot : {m_timePlot, m_bodePlot}) {
        if (!plot)
            continue;
        if (a)
            plot->setToolButtonStyle(a->oscilloscopeIcons(), sheet);
        if (QCustomPlot *canvas = plot->getCustomPlot())
            canvas->setBackground(QBrush(background));
    }
    if (m_window) {
        const QString buttons = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
        pushButton_setting->setStyleSheet(buttons);
        pushButton_run->setStyleSheet(buttons);
    }
}

void SystemAnalysisFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        applyTheme();
}

// Collects the form into one setting, lets the task check and write it, and then shows the
// excitation the task has prepared, so the user sees the signal before starting a run.
void SystemAnalysisFunc::slot_Setting()
{
    if (!m_task)
        return;
    S_SweepSetting s;
    s.axis = comboBox_axisChoose->currentData().toInt();
    s.ctrlMode = comboBox_ctrlMode->currentData().toUInt();
    s.feedbackCode = comboBox_fbkChoose->currentData().toUInt();
    s.posLimit = spinBox_Limit->value();
    s.injectPos = comboBox_injectPos->currentData().toUInt();
    s.sampMultiple = quint32(spinBox_sampTime->value());
    s.beginFreq = quint32(spinBox_beginFreq->value());
    s.endFreq = quint32(spinBox_endFreq->value());
    // The casts to 16 bits lose nothing, because the ranges set in setupForm() already fit.
    s.amplitude = qint16(spinBox_gain->value());
    s.offset = qint16(spinBox_offset->value());
    s.closeUntune = checkBox_closeUntun->isChecked();
    s.closeEGear = checkBox_closeEGain->isChecked();
    s.closePosFilter = checkBox_closePosFilter->isChecked();
    s.dataLen = spinBox_dataLen->value();
    // The writes are served while this thread handles events: a close meanwhile deletes this
    // window and the task.
    const QPointer<SystemAnalysisFunc> self(this);
    const QPointer<TABCMDTask> task(m_task);
    const QString refused = m_task->setSweepConfig(s);
    // Tested before anything else: after the call, even reading a member or opening the message
    // box could touch a deleted object. The refusal text is a local copy and outlives both.
    if (!self || !task)
        return;
    if (!refused.isEmpty()) {
        // On a refusal the previous curve stays in the plot.
        ZKapi::Dialogs::information(mainWindow(), QStringLiteral("Error"), refused);
        return;
    }
    if (S_SweepAxisRecord *r = m_task->record(s.axis)) {
        copyInto(m_excitation, r->excitation);
        m_timePlot->startAdapt(3);
        m_timePlot->replot();
    }
}

// Only starts the run. A refusal is shown at once; success is silent, and the curves arrive later
// through slot_finished(). Without a task the text is empty and nothing happens.
void SystemAnalysisFunc::slot_run()
{
    const QString error = m_task ? m_task->startRun(comboBox_axisChoose->currentData().toInt()) : QString();
    if (!error.isEmpty())
        ZKapi::Dialogs::information(mainWindow(), QStringLiteral("Error"), error);
}

// The state line comes first, so it is current while the message box is open and also when the
// error path returns early. After an error the earlier curves remain.
void SystemAnalysisFunc::slot_finished(QString error)
{
    // An end the drive did not confirm keeps its axis shown.
    showHeldAxes();
    if (!error.isEmpty()) {
        ZKapi::Dialogs::information(mainWindow(), QStringLiteral("Error"), error);
        return;
    }
    S_SweepAxisRecord *r = m_task ? m_task->record(comboBox_axisChoose->currentData().toInt()) : nullptr;
    if (!r)
        return;
    {
        // One lock covers all four copies, so the curves shown belong to the same state of the
        // record. It is released before the plots redraw, which keeps the slow part from holding
        // up a thread that needs the record.
        QMutexLocker lock(&r->lock);
        copyInto(m_excitation, r->excitation);
        copyInto(m_feedback, r->feedback);
        copyInto(m_gain, r->gain);
        copyInto(m_phase, r->phase);
    }
    // No null test is needed on this path: the signal is connected only after buildPlots() has
    // created both plots.
    for (LOscilloscope *plot : {m_timePlot, m_bodePlot}) {
        plot->startAdapt(3);
        plot->replot();
    }
}
