/*
 * Turns a scheme into docks, coordinates, graphs and cursors on one canvas, and connects the tool
 * bar to them. setOscScheme checks the scheme, waits for the worker, discards the old objects and
 * builds new ones. startAdapt hands the samples to the worker thread, whose finished signal leads
 * to applyAdaptResult, where the axes take the measured ranges. m_generation ties a result to the
 * build it was measured on, and m_adaptMode says which axes follow it. Apart from the scan,
 * everything runs on the GUI thread.
 */
#include "plot/LOscilloscopePrivate.h"

#include "plot/LAxisType.h"
#include "plot/LAxisTypeDock.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/LNonius.h"
#include "plot/LPlotIcons.h"
#include "plot/Lcalculator.h"
#include "plot/MouseFloatWindow.h"
#include "plot/QCPToolTip.h"

#include <QAction>
#include <QActionGroup>
#include <QLoggingCategory>
#include <QToolBar>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcPlot, "zk.plot")

namespace {

// True while applyAdaptResult sets axis ranges, so handlers of range changes can tell these from
// other changes. One flag serves all widgets.
bool g_applyingAdapt = false;  // GUI thread only

struct ActionSpec
{
    // The name under which the action and its button are found in m_actions and m_toolButtons, so
    // it must be unique.
    const char *key;
    const char *text;
    // A null icon leaves the button with its text alone.
    const char *icon;
    bool checkable;
};

// Tool-bar order.
const ActionSpec kActions[] = {
    {"Oscillogram/Drag", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "拖拽"), ":/icon/source/icon/adapt.png", true},
    {"Oscillogram/ChipSelection", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "片选"), ":/icon/source/icon/adapt.png", true},
    {"Oscillogram/Cursor", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "游标"), ":/icon/source/icon/oscTrigger.png", true},
    {"Oscillogram/Plus", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "数据框选"), ":/icon/source/icon/adapt.png", true},
    {"Oscillogram/HorScaling", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "滚轮水平缩放"), ":/icon/source/icon/hor_unclicked.png", true},
    {"Oscillogram/VerScaling", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "滚轮垂直缩放"), ":/icon/source/icon/ver_unclicked.png", true},
    {"Oscillogram/NoPoint", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "采样点可见"), ":/icon/source/icon/hideSlamp.png", true},
    {"Oscillogram/DulAdapt", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "全域显示"), ":/icon/source/icon/dul_adapt.png", false},
    {"Oscillogram/Legend", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "图例"), nullptr, true},
    {"Oscillogram/FloatWindow", QT_TRANSLATE_NOOP("LOscilloscopePrivate", "悬浮窗"), nullptr, true},
};

} // namespace

// The canvas must exist before the tool bar's actions are switched, because their slots use it at
// once.
LOscilloscopePrivate::LOscilloscopePrivate(QWidget *parent)
    : QMainWindow(parent)
{
    m_canvas = new LCustomPlot(this, this);
    // The cursors' labels follow every range the plot takes, whoever set it.
    connect(m_canvas, &QCustomPlot::beforeReplot, this, [this] {
        for (const QPointer<LAxisType> &axisType : qAsConst(m_axisTypes))
            if (axisType && axisType->nonius())
                axisType->nonius()->placeLabels();
    });
    m_calculator = new Lcalculator(this);
    // The signal comes from the worker thread and is queued, so applyAdaptResult runs later on the
    // GUI thread.
    connect(m_calculator, &QThread::finished, this, &LOscilloscopePrivate::applyAdaptResult);
    m_canvas->setMouseMode(0);

    buildToolBar();
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    setCentralWidget(m_canvas);

    toolAction(QStringLiteral("Oscillogram/Cursor"))->setChecked(false);
    // This changes the check mark and so runs slot_ToggledFloatWindow before m_toolTip is created;
    // that slot tests the pointer.
    toolAction(QStringLiteral("Oscillogram/FloatWindow"))->setChecked(true);
    setStatusBar(nullptr);

    // No axis types exist yet, so the scan has no jobs; the call leaves value scaling as the
    // stored mode.
    startAdapt(2);

    // The group is exclusive, so checking one mode unchecks the others. When that unchecks Cursor,
    // its toggled signal fires and slot_ToggledNonius is told.
    m_modeGroup = new QActionGroup(this);
    const QPair<const char *, const char *> modes[] = {
        {"Oscillogram/Drag", "0"}, {"Oscillogram/ChipSelection", "1"},
        {"Oscillogram/Plus", "3"}, {"Oscillogram/Cursor", "2"}};
    for (const auto &mode : modes) {
        QAction *action = toolAction(QString::fromLatin1(mode.first));
        // The object name carries the mouse mode as text, which onModeTriggered turns back into a
        // number. Renaming an action would break that.
        action->setObjectName(QString::fromLatin1(mode.second));
        m_modeGroup->addAction(action);
    }
    connect(m_modeGroup, &QActionGroup::triggered, this, &LOscilloscopePrivate::onModeTriggered);

    m_toolTip = new QCPToolTip(m_canvas);
}

// The worker must be idle before its thread object is deleted, since a QThread may not be
// destroyed while running. The axis types go while the canvas, a child widget, still exists.
LOscilloscopePrivate::~LOscilloscopePrivate()
{
    m_calculator->waitIdle();
    delete m_calculator;
    clearAxisTypes();
    qDeleteAll(m_actions);  // the actions have no Qt parent
    m_actions.clear();
}

// Null for an unknown key as well as for an axis type that has been deleted.
LAxisType *LOscilloscopePrivate::axisType(int key) const
{
    return m_axisTypes.value(key).data();
}

// A list of raw pointers for use right away: setOscScheme deletes these objects, so it must not be
// kept across a rebuild.
QList<LCoordinate *> LOscilloscopePrivate::allCoordinates() const
{
    QList<LCoordinate *> result;
    for (const QPointer<LAxisType> &axisType : m_axisTypes) {
        if (!axisType)
            continue;
        for (const QPointer<LCoordinate> &coordinate : axisType->coordinates())
            if (coordinate)
                result.append(coordinate);
    }
    return result;
}

QList<LGraph *> LOscilloscopePrivate::allGraphs() const
{
    QList<LGraph *> result;
    for (LCoordinate *coordinate : allCoordinates())
        for (const QPointer<LGraph> &graph : coordinate->graphs())
            if (graph)
                result.append(graph);
    return result;
}

// Works in passes over the same table, so the order of its rows is the order on the tool bar. Each
// key used in a connection must be in the table, as the lookup gives a null action otherwise.
void LOscilloscopePrivate::buildToolBar()
{
    for (const ActionSpec &spec : kActions) {
        const QString key = QString::fromLatin1(spec.key);
        auto *action = new QAction(tr(spec.text));
        if (spec.icon)
            action->setIcon(LPlotIcons::icon(QString::fromLatin1(spec.icon)));
        action->setCheckable(spec.checkable);
        m_actions.insert(key, action);
    }
    // The triggered signal follows a user's activation but not setChecked, while toggled follows
    // each change of the check mark, including those made by code or by the action group. Changing
    // the kind of connection therefore changes which calls reach a slot.
    auto connectTriggered = [this](const char *key, void (LOscilloscopePrivate::*slot)(bool)) {
        connect(m_actions.value(QString::fromLatin1(key)), &QAction::triggered, this, slot);
    };
    auto connectToggled = [this](const char *key, void (LOscilloscopePrivate::*slot)(bool)) {
        connect(m_actions.value(QString::fromLatin1(key)), &QAction::toggled, this, slot);
    };
    connectTriggered("Oscillogram/Drag", &LOscilloscopePrivate::slot_ToggledDrag);
    connectTriggered("Oscillogram/ChipSelection", &LOscilloscopePrivate::slot_ToggledChip);
    connectToggled("Oscillogram/Cursor", &LOscilloscopePrivate::slot_ToggledNonius);
    connectTriggered("Oscillogram/Plus", &LOscilloscopePrivate::slot_ToggledSelectData);
    connectToggled("Oscillogram/HorScaling", &LOscilloscopePrivate::slot_ToggledHorZoom);
    connectToggled("Oscillogram/VerScaling", &LOscilloscopePrivate::slot_ToggledVerZoom);
    connectToggled("Oscillogram/NoPoint", &LOscilloscopePrivate::slot_ToggledHavePoint);
    connectTriggered("Oscillogram/DulAdapt", &LOscilloscopePrivate::slot_ToggledAllAdaptMenu);
    connectToggled("Oscillogram/Legend", &LOscilloscopePrivate::slot_ToggledLegend);
    connectToggled("Oscillogram/FloatWindow", &LOscilloscopePrivate::slot_ToggledFloatWindow);

    for (const ActionSpec &spec : kActions) {
        const QString key = QString::fromLatin1(spec.key);
        // Created without a parent; the tool bar takes ownership in addWidget.
        auto *button = new QToolButton;
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setDefaultAction(m_actions.value(key));
        m_toolButtons.insert(key, button);
    }

    QToolButton *dataBox = m_toolButtons.value(QStringLiteral("Oscillogram/Plus"));
    dataBox->hide();
    m_toolBar = new QToolBar(tr("示波器工具栏"), this);
    m_toolBar->setObjectName(QStringLiteral("示波器工具栏"));
    m_toolBar->setMovable(false);
    for (const ActionSpec &spec : kActions) {
        QToolButton *button = m_toolButtons.value(QString::fromLatin1(spec.key));
        QAction *holder = m_toolBar->addWidget(button);
        // Within a tool bar, a widget's visibility is ruled by the action that addWidget returns,
        // so hiding the button alone would not keep it away.
        if (button == dataBox)
            holder->setVisible(false);
    }
}

// An action whose object name is not a number leaves the mode untouched.
void LOscilloscopePrivate::onModeTriggered(QAction *action)
{
    bool ok = false;
    const int mode = action->objectName().toInt(&ok);
    if (!ok || mode == m_canvas->mouseMode())
        return;
    m_canvas->setMouseMode(mode);
    if (mode == 0 || mode == 1)
        setWholeGraphSelection(true);
    else if (mode == 3)
        setWholeGraphSelection(false);
}

// Returns the text of the first problem in key order, or an empty string if none is found. The
// build relies on these rules and does not test them again.
QString LOscilloscopePrivate::checkScheme(const LOscScheme &scheme) const
{
    for (auto at = scheme.axisTypes.cbegin(); at != scheme.axisTypes.cend(); ++at) {
        // Any factor below 1 is refused, not just 0.
        if (at->factor < 1)
            return QStringLiteral("axistype key-%1's factor is 0!").arg(at.key());
        for (auto c = at->coordinates.cbegin(); c != at->coordinates.cend(); ++c) {
            if (c->valueAxes.isEmpty())
                return QStringLiteral("Error! Coordinate key-%1 haven't a valueAxis!").arg(c.key());
            // A graph must sit on one of its coordinate's value axes.
            for (auto g = c->graphs.cbegin(); g != c->graphs.cend(); ++g) {
                // With two value axes the valid indexes are 0 and 1; 2 and -1 are refused.
                if (g->valueAxisIndex < 0 || g->valueAxisIndex >= c->valueAxes.size())
                    return QStringLiteral("Error! Graph key-%1 haven't a valueAxis!").arg(g.key());
            }
        }
    }
    return QString();
}

// The map holds guarded pointers, so an entry already deleted elsewhere reads as null, and
// deleting null does nothing.
void LOscilloscopePrivate::clearAxisTypes()
{
    for (const QPointer<LAxisType> &axisType : qAsConst(m_axisTypes))
        delete axisType.data();
    m_axisTypes.clear();
}

// Rebuilds the whole display. The result is empty on success and otherwise the error text from
// checkScheme.
QString LOscilloscopePrivate::setOscScheme(LOscScheme scheme)
{
    m_floatSwitch = scheme.useFloatWindow;
    if (!m_floatSwitch)
        m_toolTip->setTipEnabled(toolAction(QStringLiteral("Oscillogram/FloatWindow"))->isChecked());

    // Checked before anything is torn down, so a refused scheme leaves the present axis types and
    // graphs standing.
    const QString error = checkScheme(scheme);
    if (!error.isEmpty())
        return error;

    // The scan reads the objects about to go.
    waitCalculator();
    // Outdates a scan whose finished signal is still queued. If it started with generation 4, the
    // counter now says 5, and applyAdaptResult drops its result.
    ++m_generation;

    // Stored before any object is built, because the objects look up their part through the owner,
    // as LNonius::getAxisTypeScheme does.
    m_scheme = std::move(scheme);
    clearAxisTypes();

    // The axis types are gone by now, so the plottables and cursor items they used can be deleted.
    // Clearing the layout removes the remaining axis rects.
    m_canvas->clearPlottables();
    m_canvas->clearItems();
    m_canvas->plotLayout()->clear();

    m_canvas->setBackground(m_scheme.background, m_scheme.backgroundScaled,
                            Qt::AspectRatioMode(m_scheme.backgroundScaledMode));
    m_canvas->setAntialiasedElements(QCP::AntialiasedElements(m_scheme.antialiasedElements));
    m_canvas->setAutoAddPlottableToLegend(false);
    m_canvas->setNoAntialiasingOnDrag(m_scheme.noAntialiasingOnDrag);
    m_canvas->setPlottingHint(QCP::phFastPolylines, m_scheme.fastPolylines);
    // Only ask when it can change something: a build without OpenGL support logs every call.
    if (m_scheme.openGl != m_canvas->openGl())
        m_canvas->setOpenGl(m_scheme.openGl, 16);

    qCDebug(lcPlot) << "LOscilloscopePrivate::setOscScheme"
                    << QStringLiteral("There are %1 AxisType").arg(m_scheme.axisTypes.size());

    QAction *legendAction = toolAction(QStringLiteral("Oscillogram/Legend"));
    for (auto at = m_scheme.axisTypes.cbegin(); at != m_scheme.axisTypes.cend(); ++at) {
        auto *axisType = new LAxisType(this, at.key());
        // Registered at once, since the cursors find their axis type by key through axisType().
        // Without the entry, builtObject would find no coordinates.
        m_axisTypes.insert(at.key(), axisType);
        addDockWidget(Qt::DockWidgetArea(at->dockArea), axisType->getDock());
        qCDebug(lcPlot) << QStringLiteral("There are %1 Coordinate").arg(at->coordinates.size());
        for (auto c = at->coordinates.cbegin(); c != at->coordinates.cend(); ++c) {
            auto *coordinate = new LCoordinate(this, at.key(), c.key());
            legendAction->setChecked(coordinate->legend()->visible());
            if (m_floatSwitch && coordinate->floatWindow())
                coordinate->floatWindow()->setFloatEnabled(toolAction(QStringLiteral("Oscillogram/FloatWindow"))->isChecked());
            qCDebug(lcPlot) << QStringLiteral("There are %1 Grapgh").arg(c->graphs.size());
            for (auto g = c->graphs.cbegin(); g != c->graphs.cend(); ++g) {
                auto *graph = new LGraph(this, at.key(), c.key(), g.key());
                graph->setIO(g->isIO);
                coordinate->graphs().insert(g.key(), graph);
            }
        }
        // Comes after the coordinates and graphs of this axis type, because placing the cursors
        // reads the axes and computes statistics over the graphs.
        axisType->nonius()->builtObject();
    }

    m_canvas->replot(QCustomPlot::rpQueuedReplot);
    // setChecked reports only a change, so the canvas flags are also cleared directly below.
    toolAction(QStringLiteral("Oscillogram/HorScaling"))->setChecked(false);
    toolAction(QStringLiteral("Oscillogram/VerScaling"))->setChecked(false);
    m_canvas->setHorizontalZoom(false);
    m_canvas->setVerticalZoom(false);
    qCDebug(lcPlot) << "LOscilloscopePrivate::setOscScheme" << "end";
    return QString();
}

// The mode is a set of bits: 1 scales the keys, 2 the values, 3 both. It is stored even if a scan
// is running, and applyAdaptResult uses the latest one. If a scan began with 2 and 3 is asked for
// meanwhile, no second scan starts, but its result scales both.
void LOscilloscopePrivate::startAdapt(int mode)
{
    m_adaptMode = mode;
    if (m_calculator->isRunning())
        return;
    QVector<Lcalculator::CoordinateJob> jobs;
    for (LCoordinate *coordinate : allCoordinates()) {
        // A job carries keys and plain settings rather than object pointers, so the result is
        // matched to a coordinate by looking its keys up again.
        Lcalculator::CoordinateJob job;
        job.axisTypeKey = coordinate->axisTypeKey();
        job.coordinateKey = coordinate->coordinateKey();
        job.valueAxisCount = coordinate->valueAxes().size();
        job.ioCoordinate = coordinate->getCoordinateScheme().ioCoordinate;
        for (const QPointer<LGraph> &graph : coordinate->graphs()) {
            if (!graph || !graph->getGraph())
                continue;
            Lcalculator::GraphJob g;
            g.valueAxisIndex = graph->getGraphScheme().valueAxisIndex;
            g.visible = graph->getGraph()->visible();
            // If the host refills the container during the scan, its write detaches a copy of its
            // own, and the worker goes on reading the samples as they were at this call.
            g.data = *graph->getGraph()->data();  // shares the samples, copies nothing
            job.graphs.append(g);
        }
        jobs.append(job);
    }
    m_calculator->setJobs(jobs, m_scheme.keyFillRatio, m_scheme.valueFillRatio, m_generation);
    // Set before the start, so that isCalculating has no gap between the request and the applied
    // result.
    m_resultPending = true;
    m_calculator->start(QThread::InheritPriority);
}

void LOscilloscopePrivate::waitCalculator() const
{
    m_calculator->waitIdle();
}

// The thread can have ended while its result still waits in the event queue; the pending flag
// covers that time.
bool LOscilloscopePrivate::isCalculating() const
{
    return m_calculator->isRunning() || m_resultPending;
}

bool LOscilloscopePrivate::isApplyingAdapt()
{
    return g_applyingAdapt;
}

// If startAdapt began another scan before this call was delivered, nothing is taken here, and the
// finished signal of that newer scan brings the result.
void LOscilloscopePrivate::applyAdaptResult()
{
    // A finished scan can be queued behind a rebuild; its results then describe objects that are gone.
    if (m_calculator->isRunning())
        return;
    m_resultPending = false;
    const bool current = m_calculator->generation() == m_generation;
    const QVector<Lcalculator::CoordinateJob> results = m_calculator->takeResults();
    if (!current)
        return;

    // setRange emits its signals directly, so their handlers see the flag set. The replot is only
    // queued and runs after the flag is cleared.
    g_applyingAdapt = true;
    for (const Lcalculator::CoordinateJob &job : results) {
        LAxisType *axisType = this->axisType(job.axisTypeKey);
        LCoordinate *coordinate = axisType ? axisType->coordinates().value(job.coordinateKey).data() : nullptr;
        if (!coordinate)
            continue;
        QList<S_AdaptRange> &ranges = coordinate->adaptRanges();
        // Copies as many entries as both lists have; with three results and two stored ranges, the
        // third is ignored. This happens before the autoScale test, so coordinates that do not
        // follow automatically still receive the measured ranges.
        for (int i = 0; i < job.result.size() && i < ranges.size(); ++i)
            ranges[i] = job.result.at(i);
        if (!coordinate->getCoordinateScheme().autoScale)
            continue;
        // A coordinate has one key axis, so the first entry's key bounds serve for it, while each
        // value axis below has its own entry.
        if ((m_adaptMode & 1) && !ranges.isEmpty())
            coordinate->keyAxis()->setRange(ranges.first().keyLower, ranges.first().keyUpper);
        if (m_adaptMode & 2) {
            for (int i = 0; i < ranges.size() && i < coordinate->valueAxes().size(); ++i)
                coordinate->valueAxes().at(i)->setRange(ranges.at(i).valueLower, ranges.at(i).valueUpper);
        }
    }
    m_canvas->replot(QCustomPlot::rpQueuedReplot);
    g_applyingAdapt = false;
}

// Reaches the graphs that exist at the call; graphs built later are not affected by it.
void LOscilloscopePrivate::setWholeGraphSelection(bool whole)
{
    for (LGraph *graph : allGraphs())
        graph->setWholeGraphSelection(whole);
}

// setChecked does not emit triggered, so the mouse mode has to be set here as well. The exclusive
// group unchecks the former mode.
void LOscilloscopePrivate::setDragMode()
{
    toolAction(QStringLiteral("Oscillogram/Drag"))->setChecked(true);
    m_canvas->setMouseMode(0);
}

// Keys are the full action names, such as "Oscillogram/Drag", and unknown ones are skipped. The
// style sheet reaches only the buttons named in icons, so an empty map changes nothing.
void LOscilloscopePrivate::setToolButtonStyle(const QMap<QString, QIcon> &icons, const QString &styleSheet)
{
    for (auto it = icons.cbegin(); it != icons.cend(); ++it) {
        QToolButton *button = m_toolButtons.value(it.key());
        if (!button)
            continue;
        button->setStyleSheet(styleSheet);
        // Set on the action, from which the button takes its icon.
        if (button->defaultAction())
            button->defaultAction()->setIcon(it.value());
    }
}

void LOscilloscopePrivate::slot_ToggledDrag(bool)
{
    m_canvas->setMouseMode(0);
}

void LOscilloscopePrivate::slot_ToggledChip(bool)
{
    m_canvas->setMouseMode(1);
}

void LOscilloscopePrivate::slot_ToggledSelectData(bool)
{
    m_canvas->setMouseMode(3);
}

void LOscilloscopePrivate::slot_ToggledHorZoom(bool checked)
{
    m_canvas->setHorizontalZoom(checked);
}

void LOscilloscopePrivate::slot_ToggledVerZoom(bool checked)
{
    m_canvas->setVerticalZoom(checked);
}

// Applies to the present graphs only.
void LOscilloscopePrivate::slot_ToggledHavePoint(bool checked)
{
    for (LGraph *graph : allGraphs())
        graph->setPointVisible(checked);
    m_canvas->replot(QCustomPlot::rpQueuedReplot);
}

void LOscilloscopePrivate::slot_ToggledKeyAdaptMenu(bool)
{
    startAdapt(1);
}

void LOscilloscopePrivate::slot_ToggledValueAdaptMenu(bool)
{
    startAdapt(2);
}

void LOscilloscopePrivate::slot_ToggledAllAdaptMenu(bool)
{
    startAdapt(3);
}

void LOscilloscopePrivate::slot_ToggledNonius(bool checked)
{
    for (const QPointer<LAxisType> &axisType : qAsConst(m_axisTypes))
        if (axisType)
            axisType->slot_NoniusClicked(checked);
}

// Every axis type gets the event, and each LNonius tests whether the position lies in one of its
// own rects, so no choice is made here.
void LOscilloscopePrivate::cursorRelease(QMouseEvent *event)
{
    for (const QPointer<LAxisType> &axisType : qAsConst(m_axisTypes))
        if (axisType)
            axisType->nonius()->mouseRelease(event);
}

// Each coordinate asks for a queued replot, and these merge into a single one.
void LOscilloscopePrivate::updateCursorLabels()
{
    for (const QPointer<LAxisType> &axisType : qAsConst(m_axisTypes))
        if (axisType)
            axisType->nonius()->updateLabels();
}

void LOscilloscopePrivate::slot_ToggledPlus(bool)
{
}

void LOscilloscopePrivate::slot_ToggledMinus(bool)
{
}

void LOscilloscopePrivate::slot_ToggledLegend(bool checked)
{
    for (LCoordinate *coordinate : allCoordinates())
        if (coordinate->legend())
            coordinate->legend()->setVisible(checked);
    m_canvas->replot(QCustomPlot::rpQueuedReplot);
}

// The scheme decides what the button controls: the float windows of the coordinates, or the one
// tool tip of the canvas.
void LOscilloscopePrivate::slot_ToggledFloatWindow(bool checked)
{
    if (m_floatSwitch) {
        for (LCoordinate *coordinate : allCoordinates())
            if (coordinate->floatWindow())
                coordinate->floatWindow()->setFloatEnabled(checked);
    } else if (m_toolTip) {
        m_toolTip->setTipEnabled(checked);
    }
    m_canvas->replot(QCustomPlot::rpQueuedReplot);
}
