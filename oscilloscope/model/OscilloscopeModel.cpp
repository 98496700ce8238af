/*
 * Runs the oscilloscope on the GUI thread: it builds one receive buffer and trace object per
 * drive, lets the user choose channels, starts and stops tracing, and brings calculated curves
 * into the plot. Arriving samples arm a timer, the timer starts a calculation that reads the rings
 * on its own thread, and the finished signal hands the curves to the graphs. The project is shared
 * under a mutex that most methods try for a limited time. That mutex has to be released before
 * startOscCalculate, which takes it itself. Channel edits rebuild the plot scheme first and the
 * setting trees afterwards.
 */
#include "oscilloscope/model/OscilloscopeModel.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "oscilloscope/model/LoscSetBuilder.h"
#include "oscilloscope/model/OscCalculationThread.h"
#include "oscilloscope/model/OscSettingFile.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/settings/OscChSettingItems.h"
#include "devicelib/records/DriveTaskTable.h"
#include "oscilloscope/trace/TraceDeviceObj.h"
#include "plot/LCoordinate.h"
#include "plot/LGraph.h"
#include "plot/LOscilloscope.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"
#include "widgets/TextScroll.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTimer>
#include <QMainWindow>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <qcustomplot.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace {

// Keeps the forms in column 1 of a tree at their preferred size: the column fills the view but
// never gets narrower than its widest form, so a narrow dock scrolls the forms sideways instead
// of squeezing their boxes, and the tree is never lower than one form with the scroll bar under
// it, so its dock shows a whole form. GUI thread; lives as long as the tree.
class FormFit : public QObject
{
public:
    // The tree is the parent, so the filter is deleted with it and needs no other owner.
    explicit FormFit(QTreeWidget *tree) : QObject(tree), m_tree(tree)
    {
        // With the last section stretching, the header would set column 1's width itself and
        // override the one computed in fit().
        tree->header()->setStretchLastSection(false);
        tree->viewport()->installEventFilter(this);
    }

    // Serves the viewport and each form in it. It returns false throughout, so the watched widgets
    // still handle their own events.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // A form set into a row becomes a child of the viewport; its layout requests say
            // when its preferred width changes (a trigger list filled, for one).
            if (watched == m_tree->viewport())
                if (auto *form = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                    form->installEventFilter(this);
            break;
        case QEvent::Resize:
        case QEvent::LayoutRequest:
            fit();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fit()
    {
        int wide = 0, tall = 0;
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
            if (QWidget *form = m_tree->itemWidget(m_tree->topLevelItem(i), 1)) {
                wide = std::max(wide, form->sizeHint().width());
                tall = std::max({tall, form->sizeHint().height(),
                                 m_tree->visualItemRect(m_tree->topLevelItem(i)).height()});
            }
        // With a 500-pixel viewport and a 200-pixel first column, a 260-pixel form gets a
        // 300-pixel column; at 400 pixels the column stays at 260 and the view scrolls.
        const int width = std::max(wide, m_tree->viewport()->width() - m_tree->columnWidth(0));
        // Written only on a change, because setting a width or minimum height can cause further
        // resize and layout events that lead back here.
        if (m_tree->columnWidth(1) != width)
            m_tree->setColumnWidth(1, width);
        // A tree without forms gets a minimum height of 0, which releases the height demanded by
        // forms since removed.
        const int height =
            tall > 0 ? tall + 2 * m_tree->frameWidth() + m_tree->horizontalScrollBar()->sizeHint().height() : 0;
        if (m_tree->minimumHeight() != height)
            m_tree->setMinimumHeight(height);
    }

    QTreeWidget *m_tree;
};

// Both roles are read from the clicked column, not the row, since the axis columns of one row
// stand for different channels.
constexpr int RoleDevice = Qt::UserRole;
constexpr int RoleKey = Qt::UserRole + 1;
constexpr quint32 kModeContinuous = 0x200A;
constexpr quint32 kModeTrigger = 0x2000;

QString axisLetter(int axis)
{
    // Axis 0 gives A and axis 3 gives D, matching the column titles of the channel tree.
    return QString(QChar('A' + axis));
}

// The span of a ring a calculation reads: of its newest `wanted` points the oldest the
// calculation takes.
S_RingSpan newestSpan(const SampleRing *ring, int wanted)
{
    if (!ring || ring->capacity() <= 0)
        return S_RingSpan();
    // Asking for more than the ring holds yields what is there; a negative request yields nothing.
    const int k = std::max(0, std::min(wanted, ring->count()));
    // With 800000 points held, oldest serial 100 and 600000 wanted, the span starts at 100 +
    // 200000 = 200100 and is cut to 500000 points, so the newest 100000 of those wanted are left
    // out.
    return S_RingSpan{ring->oldestSerial() + (ring->count() - k), std::min(k, int(OscCalculationThread::InputCapacity))};
}

QTreeView *makeView(LTreeModel *model, QWidget *parent = nullptr)
{
    auto *view = new QTreeView(parent);
    view->setModel(model);
    view->setColumnWidth(0, 200);
    return view;
}

} // namespace

// An object without the application interface leaves m_app null, which is why its uses are
// guarded. The widgets are created without parents, and the destructor deletes those that never
// got one.
OscilloscopeModel::OscilloscopeModel(QObject *app, int mode)
    : m_app(qobject_cast<ZKapi::IApplication *>(app)), m_mode(mode)
{
    m_chChooseModel = new LTreeModel(QStringList{QString(), QStringLiteral("A"), QStringLiteral("B"),
                                                 QStringLiteral("C"), QStringLiteral("D")},
                                     this);
    m_chChooseView = new QTreeView;
    m_chChooseView->setModel(m_chChooseModel);
    m_chChooseView->setIndentation(10);
    const int widths[5] = {200, 5, 5, 5, 5};
    for (int c = 0; c < 5; ++c)
        m_chChooseView->setColumnWidth(c, widths[c]);
    connect(m_chChooseModel, &LTreeModel::signal_itemChecked, this, &OscilloscopeModel::slot_ChChooseClicked);

    m_settingTabs = new QTabWidget;
    // Outside mode 0 the trace configuration tree is never created, so m_traceConfig stays null
    // and its users must allow for that.
    if (m_mode == 0) {
        m_traceConfig = new QTreeWidget;
        m_traceConfig->setColumnCount(2);
        m_traceConfig->setHeaderHidden(true);
        m_traceConfig->setColumnWidth(0, 200);
        new FormFit(m_traceConfig);
        m_settingTabs->addTab(m_traceConfig, tr("跟踪配置"));
    }
    m_valueModel = new LTreeModel(QStringList{tr("名称"), tr("单位"), tr("可见"), tr("颜色"), tr("X轴偏置"),
                                              tr("Y轴偏置"), tr("缩放比")},
                                  this);
    m_ioModel = new LTreeModel(QStringList{tr("名称"), tr("可见"), tr("颜色")}, this);
    m_valueView = makeView(m_valueModel);
    m_ioView = makeView(m_ioModel);
    m_settingTabs->addTab(m_valueView, tr("数值通道配置"));
    m_settingTabs->addTab(m_ioView, tr("IO通道配置"));
    setupChannelTrees();

    m_osc = new LOscilloscope(nullptr);
    applyTheme();
    if (m_app && m_app->optionManager())
        connect(m_app->optionManager(), &ZKapi::IOptionManager::applyOption, this,
                &OscilloscopeModel::slot_applyOption);

    m_refreshTimer = new QTimer(this);
    // Single shot: the next sample batch arms it again, so a trace that delivers nothing causes no
    // wake-ups.
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        if (m_project.setting.state == 0)
            return;
        // Restarted before the refresh, so the period runs from start to start and the time spent
        // refreshing is not added to it.
        m_sinceRefresh.start();
        refresh();
    });
    m_calc = new OscCalculationThread(this);
    connect(m_calc, &QThread::finished, this, &OscilloscopeModel::slot_threadFinished);
    m_builder = new LoscSetBuilder(this);

    m_toolBar = new QToolBar;
    m_toolBar->setMovable(false);
    m_deviceToolBar = new QToolBar;
    m_deviceToolBar->setMovable(false);
    m_triggerDevices = new QComboBox;
    m_actionGroup = new QActionGroup(this);
    // The optional form of exclusivity lets a click uncheck the active action, which is how a
    // running trace is stopped.
    m_actionGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    m_contiAction = new QAction(tr("连续跟踪"), m_actionGroup);
    m_trigAction = new QAction(tr("触发跟踪"), m_actionGroup);
    for (QAction *a : {m_contiAction, m_trigAction}) {
        a->setCheckable(true);
        auto *button = new QToolButton;
        button->setDefaultAction(a);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_toolBar->addWidget(button);
        (a == m_contiAction ? m_contiButton : m_trigButton) = button;
    }
    // Connected to triggered, not toggled: updatePlayMarks sets the check marks from code, and
    // that must not start or stop a task.
    connect(m_contiAction, &QAction::triggered, this, &OscilloscopeModel::slot_ContiPlayClicked);
    connect(m_trigAction, &QAction::triggered, this, &OscilloscopeModel::slot_TrigPlayClicked);

    S_OscSetting setting;
    QString note;
    const OscAutoSaveRead read = readOscAutoSave(autoSavePath(), setting, &note);
    if (read != OscAutoSaveRead::Read)
        qDebug() << "TraceSettingAutoSave Read failed!";
    // A file that could not be kept aside is never written over.
    m_autoSaveHeld = read == OscAutoSaveRead::NotKept;
    if (!note.isEmpty()) {
        // Read while the application starts: named in its start-up notice with the settings.
        qWarning().noquote() << "OscilloscopeModel:" << note;
        if (m_app)
            m_app->noteSettingsReset(QStringLiteral("Oscilloscope"), note);
    }
    // Applying the setting also saves it, so the hold flag has to be decided beforehand or a file
    // that could not be moved aside would be overwritten.
    setTraceSetting(setting);
    applyToolStyle();
}

OscilloscopeModel::~OscilloscopeModel()
{
    // Waits without a limit: the calculation thread is a child object and must have ended before
    // the members it works with go.
    m_calc->wait();
    qDeleteAll(m_deviceObjs);
    m_deviceObjs.clear();
    delete m_builder;
    // Fetched before the oscilloscope is deleted, as it cannot be asked for its widget afterwards.
    QWidget *plot = m_osc->getWidget();
    delete m_osc;
    if (plot && !plot->parent())
        delete plot;
    // A widget that was placed in a window belongs to its Qt parent and is left to it.
    for (QWidget *w : std::initializer_list<QWidget *>{m_chChooseView, m_settingTabs, m_toolBar, m_deviceToolBar,
                                                       m_triggerDevices})
        if (w && !w->parent())
            delete w;
}

QString OscilloscopeModel::autoSavePath() const
{
    return (m_app ? m_app->localSetPath() : QString()) + QStringLiteral("/TraceSettingAutoSave.bin");
}

// Waits at most m_lockTimeoutMs, so a busy mutex costs the GUI a skipped action and not a freeze.
// After true the caller must unlock on each way out.
bool OscilloscopeModel::lock(const char *who)
{
    if (m_mutex.tryLock(m_lockTimeoutMs))
        return true;
    qDebug() << who << "mutex timeout!";
    return false;
}

void OscilloscopeModel::warn(const QString &text)
{
    ZKapi::Dialogs::warning(m_app ? m_app->mainWindow() : nullptr, tr("错误"), text, QMessageBox::Ok);
}

// Gives how many samples fit into a window of seconds. SampTime 625 with SampMultiple 2 is 125
// microseconds per sample, so 5 seconds give 40000 points.
int OscilloscopeModel::pointsInWindow(double windowS, const S_TraceSetting &trace)
{
    const double periodUs = double(quint16(trace.SampTime)) * double(quint16(trace.SampMultiple)) / 10.0;
    // Written as a negated comparison so that a zero sample time or multiple ends here before the
    // division.
    if (!(periodUs > 0))
        return 0;
    const double u = windowS * 1000000.0 / periodUs;
    if (!std::isfinite(u) || u <= 0)
        return 0;
    // Compared while still a double, because converting a value beyond int's range would be
    // undefined.
    return u >= double(MaxPointsCap) ? MaxPointsCap : int(u);
}

// ---- project life --------------------------------------------------------------------------

namespace {
// One limit for the whole process. It is read when a project is built, so changing it leaves
// existing rings at their size.
std::atomic<int> g_ringPointsLimit{OscilloscopeModel::MaxPointsCap};
}

int OscilloscopeModel::ringPointsLimit()
{
    return g_ringPointsLimit.load();
}

void OscilloscopeModel::setRingPointsLimit(int points)
{
    // Zero, a negative number or anything from the cap upwards restores the cap.
    g_ringPointsLimit = points > 0 && points < MaxPointsCap ? points : int(MaxPointsCap);
}

// Returns an empty text on success and in mode 1, where nothing is built, or a message when there
// are no devices. A failed buffer allocation is reported by a dialog instead and does not end the
// build.
QString OscilloscopeModel::builtRealTimeProject()
{
    if (m_mode == 1)
        return QString();
    ZKTW::IDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    const QList<int> indexes = devices ? devices->getDeviceIndexList() : QList<int>();
    if (indexes.isEmpty())
        return QStringLiteral("No Device!");
    QElapsedTimer timer;
    timer.start();
    m_project.setting.state = 0;
    // A negative maxPoints counts as 0; the process-wide limit then bounds the memory of each
    // ring.
    const int capacity = std::min(std::max(m_project.setting.maxPoints, 0), ringPointsLimit());

    QString failure;
    for (int index : indexes) {
        QSharedPointer<S_OscReceive> receive;
        try {
            receive.reset(new S_OscReceive(capacity));
        } catch (const std::bad_alloc &) {
            // The drive stays in the project with empty rings, for which newestSpan returns an
            // empty span, so later code still finds a receive object.
            failure += tr("设备%1的接收缓存分配失败！").arg(index) + QLatin1Char('\n');
            receive.reset(new S_OscReceive(0));
        }
        // A plain lock and not the timed one: skipping this step would leave a trace object
        // without its device set and receive.
        m_mutex.lock();
        m_project.deviceSets.insert(index, S_OscDeviceSet());
        m_project.receives.insert(index, receive);
        m_mutex.unlock();

        auto *obj = new TraceDeviceObj(index, m_app, this);
        // A drive without a node or device model still gets its trace object, just without the
        // data that would come from there.
        if (QPointer<CommuNode> node = devices->getCommuNode(index))
            obj->setBaseInfo(node->getServoBaseInfo());
        if (DeviceModel *dm = devices->getDeviceModel(index)) {
            const S_DatabaseEntry &entry = dm->getDatabaseEntry();
            obj->setTraceDefinitions(entry.TraceValueTable, entry.TraceBitTable, entry.GroupDefine);
            if (dm->servoModel) {
                const S_TraceRegCells cells = dm->servoModel->getTraceRegCells();
                obj->setStateCells(cells.op0006, cells.op0205);
            }
        }
        obj->addTreeItems(m_chChooseModel, m_traceConfig);
        m_deviceObjs.insert(index, obj);
        connect(obj, &TraceDeviceObj::signal_TraceStateChanged, this, &OscilloscopeModel::slot_TraceStateChanged);
        // The mode register's new value can land after the task's state report; the marks
        // follow it then (acquisition itself is judged on state reports only).
        if (obj->modeCell())
            connect(obj->modeCell(), &RegisterCell::signal_regCellChanged, this, [this](int mode) {
                if (mode == 0 && m_project.setting.state != 0)
                    updatePlayMarks();
            });
        // The device index travels as item data; slot_TrigPlayClicked reads it back to know which
        // drive to arm.
        m_triggerDevices->addItem(obj->displayName(), index);
    }
    placeBanners();
    m_chChooseView->expandAll();
    m_valueView->expandAll();
    m_ioView->expandAll();
    // The state is still stopped here, so this only permits refreshing; it begins once a play
    // action changes the state.
    m_tickWanted = true;
    syncTick();
    qDebug() << "OscilloscopeModel::builtRealTimeProject" << "cost(secs):" << timer.elapsed() / 1000.0;
    // Shown once for the whole build, after the project is complete, with one line per drive whose
    // buffer failed.
    if (!failure.isEmpty())
        warn(failure.trimmed());
    return QString();
}

// The drives' state banners stand one under the other in a band kept free above the plot, so
// that they cover neither the legend nor the curves.
void OscilloscopeModel::placeBanners()
{
    constexpr int top = 15;
    int bottom = top;
    for (TraceDeviceObj *obj : qAsConst(m_deviceObjs)) {
        if (TextScroll *banner = obj->banner()) {
            banner->setTopOffset(bottom);
            bottom += banner->height();
        }
    }
    QCustomPlot *plot = m_osc->getCustomPlot();
    // Two banners 20 high stand at 15 and 35 and end at 55, so the plot starts at 57; without
    // banners the margin returns to 0.
    plot->plotLayout()->setMinimumMargins(QMargins(0, bottom > top ? bottom + 2 : 0, 0, 0));
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// Takes the project down in dependency order: refreshing and tasks stop first, the calculation
// gets a limited time to end, then the trace objects, trees and rings go. The scheme is rebuilt
// last, from the emptied project.
void OscilloscopeModel::clearProject()
{
    m_tickWanted = false;
    syncTick();
    // The trace objects must still exist here, since stopping a task goes through them.
    slot_ContiPlayClicked(false);
    slot_TrigPlayClicked(false);
    m_calc->wait(FinalWaitMs);
    qDeleteAll(m_deviceObjs);
    m_deviceObjs.clear();
    placeBanners();
    m_chChooseModel->clear();
    m_valueModel->clear();
    m_ioModel->clear();
    if (m_traceConfig)
        m_traceConfig->clear();
    m_triggerDevices->clear();
    m_deviceToolBar->clear();
    // Blocks until it gets the mutex, because a timeout here would keep the old drives in the
    // project.
    m_mutex.lock();
    m_project.deviceSets.clear();
    m_project.receives.clear();
    m_mutex.unlock();
    // The last run's rings go with the project (a run still going lets go of them at the next).
    if (!m_calc->isRunning())
        m_calc->inputs().clear();
    m_builder->builtScheme();
}

void OscilloscopeModel::getProject(S_OscProject &out)
{
    // Cleared before the lock is tried, so after a timeout the caller holds no device sets instead
    // of outdated ones. Receives are not handed out by this copy.
    out.deviceSets.clear();
    if (!lock("OscilloscopeModel::getProject"))
        return;
    out.setting = m_project.setting;
    for (auto it = m_project.deviceSets.cbegin(); it != m_project.deviceSets.cend(); ++it)
        out.deviceSets.insert(it.key(), it.value());
    m_mutex.unlock();
}

// ---- accessors -----------------------------------------------------------------------------

S_OscSetting OscilloscopeModel::getTraceSetting()
{
    if (!lock("OscilloscopeModel::getTraceSetting"))
        return m_project.setting;
    const S_OscSetting s = m_project.setting;
    m_mutex.unlock();
    return s;
}

QMap<int, S_OscDeviceSet> OscilloscopeModel::getDeviceSetMap()
{
    // A timeout returns an empty map, which looks the same as a project without drives.
    if (!lock("OscilloscopeModel::getDeviceSetMap"))
        return {};
    const QMap<int, S_OscDeviceSet> sets = m_project.deviceSets;
    m_mutex.unlock();
    return sets;
}

bool OscilloscopeModel::setDeviceObjMap(const QMap<int, S_OscDeviceSet> &sets)
{
    if (!lock("OscilloscopeModel::setDeviceObjMap"))
        return false;
    m_project.deviceSets = sets;
    m_mutex.unlock();
    return true;
}

bool OscilloscopeModel::getDeviceObj(int device, S_OscDeviceSet &out)
{
    if (!lock("OscilloscopeModel::getDeviceObj"))
        return false;
    if (!m_project.deviceSets.contains(device)) {
        // Released before the calculation is started, which tries the same mutex and would
        // otherwise time out.
        m_mutex.unlock();
        startOscCalculate();
        return false;
    }
    out = m_project.deviceSets.value(device);
    m_mutex.unlock();
    return true;
}

bool OscilloscopeModel::setDeviceObj(int device, const S_OscDeviceSet &set)
{
    if (!lock("OscilloscopeModel::setDeviceObj"))
        return false;
    if (!m_project.deviceSets.contains(device)) {
        m_mutex.unlock();
        startOscCalculate();
        // True although nothing was stored: the result tells whether the lock was obtained, not
        // whether the device is known.
        return true;
    }
    m_project.deviceSets.insert(device, set);
    m_mutex.unlock();
    return true;
}

S_OscReceive *OscilloscopeModel::getDeviceReceive(int device)
{
    if (!lock("OscilloscopeModel::getDeviceReceive"))
        return nullptr;
    // The raw pointer does not keep the rings alive; the caller must not use it after clearProject
    // has dropped the project's share.
    S_OscReceive *r = m_project.receives.value(device).data();
    m_mutex.unlock();
    return r;
}

QWidget *OscilloscopeModel::plotCanvas()
{
    return m_osc->getCustomPlot();
}

bool OscilloscopeModel::isReceiveEmpty()
{
    for (const QSharedPointer<S_OscReceive> &r : qAsConst(m_project.receives)) {
        for (const SampleRing *ring : r->valueRings)
            if (ring->count() != 0)
                return false;
        for (const SampleRing *ring : r->ioRings)
            if (ring->count() != 0)
                return false;
    }
    return true;
}

bool OscilloscopeModel::hasDeviceSet()
{
    return !m_project.deviceSets.isEmpty();
}

void OscilloscopeModel::clearScreen()
{
    if (!lock("OscilloscopeModel::clearScreen"))
        return;
    // The rings are emptied but kept, so tracing goes on into the same buffers.
    for (const QSharedPointer<S_OscReceive> &r : qAsConst(m_project.receives))
        r->reset();
    m_mutex.unlock();
    // Without a new calculation the plot would go on showing the curves of the erased samples.
    startOscCalculate();
}

void OscilloscopeModel::replot()
{
    m_osc->replot();
}

// ---- plot binding --------------------------------------------------------------------------

void OscilloscopeModel::effectLOscilloscope()
{
    // Has to come first: the lookups below use the placement keys of the new scheme, and links to
    // the previous scheme's graphs would be stale.
    m_builder->builtScheme();
    if (!lock("OscilloscopeModel::effectLOscilloscope"))
        return;
    const int coordMode = m_project.setting.coordMode;
    // With several drives the legend names the drive, as the channel tree does.
    const bool several = m_project.deviceSets.size() > 1;
    for (auto d = m_project.deviceSets.begin(); d != m_project.deviceSets.end(); ++d) {
        const QString drive = several ? QStringLiteral("%1-%2 ").arg(d.key()).arg(d->info.controllerName) : QString();
        for (auto c = d->valueChannels.begin(); c != d->valueChannels.end(); ++c) {
            S_OscValueChannel &ch = c.value();
            ch.timeGraph = m_osc->getGraph(ch.timeAxisTypeKey, ch.timeCoordKey, ch.timeGraphKey);
            // An unplaced channel has no graph, and its container is then set to null so that
            // slot_threadFinished skips it.
            ch.timeData = ch.timeGraph ? ch.timeGraph->getDataContainer() : nullptr;
            ch.freqGraph = m_osc->getGraph(ch.freqAxisTypeKey, ch.freqCoordKey, ch.freqGraphKey);
            ch.freqData = ch.freqGraph ? ch.freqGraph->getDataContainer() : nullptr;
            ch.timeCoordinate = m_osc->getCoordinate(ch.timeAxisTypeKey, ch.timeCoordKey);
            const QString name = drive + QStringLiteral("%1:%2[%3]").arg(axisLetter(ch.axis), ch.Names.getName(), ch.Unit);
            if (ch.timeGraph) {
                ch.timeGraph->setName(name);
                ch.timeGraph->setColor(ch.color);
                if ((coordMode == 1 || coordMode == 2) && ch.timeCoordinate) {
                    // With channel axes each curve has its own value axis, numbered by its graph
                    // key; in a tiled layout each coordinate's first axis is used.
                    const int axisIndex = coordMode == 1 ? ch.timeGraphKey : 0;
                    ch.timeCoordinate->setValueAxisLabel(axisIndex, QString());
                    ch.timeCoordinate->setValueAxisColor(axisIndex, ch.color);
                    ch.timeCoordinate->setValueAxisRange(ch.timeGraph, ch.valueRange);
                }
            }
            if (ch.freqGraph) {
                ch.freqGraph->setName(name);
                ch.freqGraph->setColor(ch.color);
            }
        }
        for (auto c = d->ioChannels.begin(); c != d->ioChannels.end(); ++c) {
            S_OscIOChannel &ch = c.value();
            ch.graph = m_osc->getGraph(ch.axisTypeKey, ch.coordKey, ch.graphKey);
            ch.data = ch.graph ? ch.graph->getDataContainer() : nullptr;
            if (ch.graph) {
                ch.graph->setName(drive + QStringLiteral("%1:%2").arg(axisLetter(ch.axis), ch.Names.getName()));
                ch.graph->setColor(ch.color);
            }
        }
    }
    m_osc->setDragMode();
    m_mutex.unlock();
}

// ---- refresh -------------------------------------------------------------------------------

void OscilloscopeModel::syncTick()
{
    // Only a running trace refreshes, and only when samples arrived: the GUI thread wakes once
    // per refresh period while batches come, not 100 times a second on the application's tick.
    const bool want = m_tickWanted && m_project.setting.state != 0;
    // Acting only on a change lets callers invoke this after any state assignment without
    // restarting the period each time.
    if (want == m_tickConnected)
        return;
    m_tickConnected = want;
    if (want) {
        // The first refresh is due one period after the start.
        m_sinceRefresh.start();
        return;
    }
    m_refreshTimer->stop();
    m_refreshAcc = 0; // what a tick in the stopped state does
}

int OscilloscopeModel::refreshPeriodMs() const
{
    // The tick's accumulator starts a calculation every ceil(refreshMs / 10) + 1 ticks.
    const int ms = std::max(0, m_project.setting.refreshMs);
    // A refreshMs of 50 gives (5 + 1) * 10 = 60 ms, 45 also gives 60, and 0 gives the shortest
    // period of 10 ms.
    return ((ms + 9) / 10 + 1) * 10;
}

// Arms the refresh for what is left of the current period. Batches that come while the timer is
// pending are covered by that one refresh.
void OscilloscopeModel::samplesArrived(int device)
{
    Q_UNUSED(device)
    if (!m_tickConnected || m_refreshTimer->isActive())
        return;
    // With a 60 ms period, a batch after 25 ms waits another 35; after 90 ms the remainder is
    // negative and the timer fires at the next turn of the event loop.
    const qint64 left = refreshPeriodMs() - m_sinceRefresh.elapsed();
    m_refreshTimer->start(int(std::max<qint64>(0, left)));
}

void OscilloscopeModel::slot_timeout(int ms)
{
    const S_OscSetting &s = m_project.setting;
    if (s.state == 0) {
        m_refreshAcc = 0;
        return;
    }
    // With refreshMs 50 and ticks of 10 ms, five ticks fill the accumulator and the sixth
    // refreshes, the same 60 ms as refreshPeriodMs gives.
    if (m_refreshAcc < s.refreshMs) {
        m_refreshAcc += ms;
        return;
    }
    m_refreshAcc = 0;
    refresh();
}

void OscilloscopeModel::refresh()
{
    const S_OscSetting &s = m_project.setting;
    startOscCalculate();
    if (s.zoomMode == 1) {
        if (m_zoomAcc < s.autoZoomMs) {
            // Counts nominal periods, not measured time: with refreshMs 50 and autoZoomMs 1000,
            // twenty refreshes add up and the next one asks for the scaling.
            m_zoomAcc += s.refreshMs;
            return;
        }
        // Only noted here; slot_threadFinished carries it out, so that the scaling is based on the
        // new curves and not on those being replaced.
        m_adaptPending = true;
    }
    m_zoomAcc = 0;
}

// Hands setting, device sets and ring spans to the idle thread and starts it. A request during a
// run is remembered in m_calcAgain and repeated when that run finishes. Returns true only when a
// run was started.
bool OscilloscopeModel::startOscCalculate()
{
    if (!lock("OscilloscopeModel::startOscCalculate"))
        return false;
    // An edit made while a calculation runs is shown by the next one, also when no tick
    // follows (a stopped scope).
    if (m_calc->isRunning()) {
        m_calcAgain = true;
        m_mutex.unlock();
        return false;
    }
    m_calc->setOscSetting(m_project.setting, m_project.deviceSets);
    const S_OscSetting &s = m_project.setting;
    // The calculation reads the rings itself; the GUI only names what it reads.
    QMap<int, S_OscCalcInput> &inputs = m_calc->inputs();
    // Dropping the old inputs also lets go of receives that have since been replaced in the
    // project.
    inputs.clear();
    for (auto d = m_project.deviceSets.begin(); d != m_project.deviceSets.end(); ++d) {
        const int device = d.key();
        QSharedPointer<S_OscReceive> &receive = m_project.receives[device];
        if (!receive)
            receive.reset(new S_OscReceive);
        S_OscCalcInput &input = inputs[device];
        input.receive = receive;
        // A running trace shows its time window, a stopped one up to maxPoints, so stopping can
        // reveal more history than was visible before.
        const int wanted = s.state != 0 ? pointsInWindow(s.timeWindowS, d->traceSetting)
                                        : std::min(std::max(s.maxPoints, 0), int(MaxPointsCap));
        for (int i = 0; i < S_OscReceive::RingsPerKind; ++i) {
            // Index i is the channel's place in ascending key order; the calculation and
            // slot_threadFinished count in the same order, and that alone ties a ring to its
            // curve.
            input.spans[size_t(i)] = newestSpan(receive->valueRings.value(i), wanted);
            input.spans[size_t(S_OscCalcInput::IoBase + i)] = newestSpan(receive->ioRings.value(i), wanted);
        }
    }
    m_mutex.unlock();
    const bool started = m_calc->startCalc();
    // A start refused by the thread is kept as an open request, and one already noted is not lost
    // by a successful start.
    m_calcAgain = m_calcAgain || !started;
    return started;
}

bool OscilloscopeModel::calculating() const
{
    // A noted repeat counts as calculating too, because the curves on screen are then not yet the
    // final ones.
    return m_calcAgain || m_calc->isRunning();
}

// Moves the finished curves into the containers the graphs draw from, then scales if asked,
// replots and starts a noted repeat. Runs on the finished signal and is also called directly after
// the last calculation of a trace.
void OscilloscopeModel::slot_threadFinished()
{
    if (!lock("OscilloscopeModel::slot_threadFinished"))
        return;
    QMap<int, S_OscCalcResult> &results = m_calc->results();
    for (auto d = m_project.deviceSets.begin(); d != m_project.deviceSets.end(); ++d) {
        S_OscCalcResult &result = results[d.key()];
        int n = 0;
        // The counter advances for channels without a graph as well; skipping them would shift
        // each later channel to its neighbour's curve.
        for (auto c = d->valueChannels.cbegin(); c != d->valueChannels.cend() && n < S_OscCalcResult::CurveCount;
             ++c, ++n) {
            // Container copies share the points; the thread's next clear detaches its own.
            if (c->timeGraph && c->timeData)
                *c->timeData = result.time[n];
            if (c->freqData)
                *c->freqData = result.fft[n];
        }
        n = 0;
        for (auto c = d->ioChannels.cbegin(); c != d->ioChannels.cend() && n < S_OscCalcResult::CurveCount;
             ++c, ++n)
            if (c->data)
                *c->data = result.io[n];
    }
    m_mutex.unlock();
    if (m_adaptPending) {
        m_adaptPending = false;
        // Comes after the containers are filled and before the replot, so that one redraw shows
        // the data and the adapted ranges.
        m_osc->startAdapt(3);
    }
    m_osc->replot();
    if (m_calcAgain) {
        // Cleared before starting, since the start may set it again and clearing it afterwards
        // would lose that request.
        m_calcAgain = false;
        startOscCalculate();
    }
}

// ---- play control --------------------------------------------------------------------------

void OscilloscopeModel::slot_ContiPlayClicked(bool isChecked)
{
    QString joined;
    bool failed = false;
    // Each drive is asked even after one has failed, so the warning can name the troubles of all
    // of them together.
    for (TraceDeviceObj *obj : qAsConst(m_deviceObjs)) {
        const QString message = obj->startStopTask(Task_ContinuousTrace, isChecked);
        failed = failed || !message.isEmpty();
        joined += message + QLatin1Char('\n');
    }
    if (!isChecked) {
        // Set before the calculation starts, because the state decides whether the time window or
        // maxPoints is read.
        m_project.setting.state = 0;
        syncTick();
        startOscCalculate();
        m_osc->startAdapt(3);
        return;
    }
    if (!failed) {
        m_project.setting.state = 1;
        syncTick();
        return;
    }
    warn(joined);
    // A trace runs on all drives or on none: those that did start are stopped again when any of
    // them refused.
    for (TraceDeviceObj *obj : qAsConst(m_deviceObjs))
        obj->startStopTask(Task_ContinuousTrace, false);
    m_project.setting.state = 0;
    syncTick();
}

// Arms the drive chosen in the trigger list. Unchecking only asks the tasks to stop; the state
// returns to 0 in slot_TraceStateChanged, once the drives report no further acquisition.
void OscilloscopeModel::slot_TrigPlayClicked(bool isChecked)
{
    if (!isChecked) {
        for (TraceDeviceObj *obj : qAsConst(m_deviceObjs))
            obj->startStopTask(Task_TriggerTrace, false);
        return;
    }
    const int trigger = m_triggerDevices->currentData().toInt();
    QString joined;
    bool failed = false;
    for (auto it = m_deviceObjs.cbegin(); it != m_deviceObjs.cend(); ++it) {
        // The other drives receive a stop, so at most the selected one is armed; their messages
        // count as failures as well.
        const QString message = it.value()->startStopTask(Task_TriggerTrace, it.key() == trigger);
        failed = failed || !message.isEmpty();
        joined += message + QLatin1Char('\n');
    }
    if (!failed) {
        m_project.setting.state = 2;
        syncTick();
        return;
    }
    warn(joined);
    for (TraceDeviceObj *obj : qAsConst(m_deviceObjs))
        obj->startStopTask(Task_TriggerTrace, false);
    m_project.setting.state = 0;
    syncTick();
}

// Derives both check marks from the drives' mode and last reported state, so they show what the
// drives do and not what was clicked. Returns whether any drive is still acquiring.
bool OscilloscopeModel::updatePlayMarks()
{
    bool continuous = false;
    bool trigger = false;
    for (TraceDeviceObj *obj : qAsConst(m_deviceObjs)) {
        // A drive without a mode cell counts as mode 0, which matches neither trace kind.
        const quint32 mode = obj->modeCell() ? obj->modeCell()->getRegValue(0) : 0;
        continuous = continuous || (mode == kModeContinuous && obj->lastState() != 0);
        trigger = trigger || (mode == kModeTrigger && obj->lastState() < 3);
    }
    m_contiAction->setChecked(continuous);
    m_trigAction->setChecked(trigger);
    return continuous || trigger;
}

void OscilloscopeModel::slot_TraceStateChanged()
{
    // While one drive is still tracing the scope keeps running; the closing steps below wait until
    // the last has stopped.
    if (updatePlayMarks())
        return;
    qDebug() << "OscilloscopeModel::slot_TraceStateChanged" << "STOP";
    m_project.setting.state = 0;
    syncTick();
    // A run still in progress would make the final calculation a skipped refresh.
    m_calc->wait(FinalWaitMs);
    // The state is 0 by now, so this run covers up to maxPoints and not just the time window.
    startOscCalculate();
    if (!m_calc->wait(FinalWaitMs))
        qDebug() << "OscilloscopeModel::slot_TraceStateChanged" << "final calculation still running";
    // Called directly because the thread's finished signal is queued to this thread and would
    // arrive only after the scaling below.
    slot_threadFinished();
    m_osc->startAdapt(3);
}

void OscilloscopeModel::setRowCheck(LTreeItem *item, int column, int state)
{
    // Written on the item itself: through the model it would announce a click again.
    item->setData(column, Qt::CheckStateRole, state);
}

// Handles a click on a check box of the channel tree. Drive and group rows can only clear what is
// below them; a channel cell adds or removes one channel and takes its mark back when the trace
// object refuses.
void OscilloscopeModel::slot_ChChooseClicked(LTreeItem *item, int column, int checkstate)
{
    if (!item)
        return;
    if (m_project.setting.state != 0) {
        // The view has already changed the mark, so it is set back to what it was before the
        // click.
        setRowCheck(item, column, checkstate == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        warn(tr("请停止示波器后再变更通道!"));
        return;
    }
    if (item->type == 0) {
        // Checking such a row by hand is refused; its mark appears when a channel below it is
        // chosen.
        if (checkstate == Qt::Checked) {
            setRowCheck(item, column, Qt::Unchecked);
            return;
        }
        // Held in a std::function so that it can call itself for nested groups. Each checked
        // channel goes through this slot again and is removed just as by a single click.
        std::function<void(LTreeItem *)> uncheckAll = [&](LTreeItem *row) {
            for (LTreeItem *child : row->childList) {
                if (child->type == 1) {
                    for (int c = 1; c < 5; ++c)
                        if (child->data(c, Qt::CheckStateRole).toInt() == Qt::Checked)
                            slot_ChChooseClicked(child, c, Qt::Unchecked);
                }
                uncheckAll(child);
            }
        };
        uncheckAll(item);
        setRowCheck(item, column, Qt::Unchecked);
        return;
    }
    if (item->type != 1)
        return;

    setRowCheck(item, column, checkstate == Qt::Checked ? Qt::Checked : Qt::Unchecked);
    qDebug() << item->data(0, Qt::DisplayRole).toString() << checkstate;
    // The cell, not the row, names the channel: the same row in columns A to D leads to four
    // different keys.
    const int device = item->data(column, RoleDevice).toInt();
    const uint key = item->data(column, RoleKey).toUInt();
    TraceDeviceObj *obj = m_deviceObjs.value(device);
    if (!obj)
        return;
    const QString message = checkstate == Qt::Checked ? obj->addChannel(key) : obj->removeChannel(key);
    if (!message.isEmpty()) {
        // An error text means the channel set did not change as asked, so the box must not claim
        // that it did.
        setRowCheck(item, column, checkstate == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        warn(message);
        return;
    }
    LTreeItem *deviceRow = item;
    // Climbs until the parent is the tree's root, which has no parent itself; that row carries the
    // drive's own mark.
    while (deviceRow->parentItem && deviceRow->parentItem->parentItem)
        deviceRow = deviceRow->parentItem;
    if (checkstate == Qt::Checked) {
        setRowCheck(deviceRow, 0, Qt::Checked);
    } else {
        bool any = false;
        std::function<void(LTreeItem *)> scan = [&](LTreeItem *row) {
            for (LTreeItem *child : row->childList) {
                for (int c = 1; c < 5 && child->type == 1; ++c)
                    any = any || child->data(c, Qt::CheckStateRole).toInt() == Qt::Checked;
                scan(child);
            }
        };
        // Looks through the whole drive, so the mark goes only with the last channel on any of its
        // axes.
        scan(deviceRow);
        if (!any)
            setRowCheck(deviceRow, 0, Qt::Unchecked);
    }
    // The graphs are bound before the setting rows are rebuilt, so both follow the changed channel
    // set; the replot then shows the new scheme.
    effectLOscilloscope();
    reflashChSettingTree();
    m_osc->replot();
}

// ---- setting and theme ---------------------------------------------------------------------

void OscilloscopeModel::setTraceSetting(const S_OscSetting &setting)
{
    if (!lock("OscilloscopeModel::setTraceSetting"))
        return;
    m_project.setting = setting;
    m_mutex.unlock();
    syncTick();
    effectLOscilloscope();
    // Taken after the scheme was rebuilt, so the thread gets the current device sets. The ring
    // spans are not renewed here; that is left to startOscCalculate.
    m_calc->setOscSetting(setting, getDeviceSetMap());
    m_calc->startCalc();
    writeAutoSave(setting);
}

void OscilloscopeModel::writeAutoSave(const S_OscSetting &setting)
{
    // The file on disk could not be kept aside at start-up, so the settings of this session stay
    // in memory only.
    if (m_autoSaveHeld)
        return;
    // The result only affects logging; the new setting stays in force when the save fails.
    const bool written = writeOscSettingFile(autoSavePath(), setting);
    // A plain line: the event log is not opened over the window for a setting kept in force.
    if (!written && !m_autoSaveFailed)
        logAutoSave(QStringLiteral("TraceSettingAutoSave Write failed!"), false);
    else if (!written)
        qDebug() << "TraceSettingAutoSave Write failed!";
    // Said once until a save goes through again.
    m_autoSaveFailed = !written;
}

// Goes to the debug output in any case and to the application's log when there is one.
void OscilloscopeModel::logAutoSave(const QString &text, bool error)
{
    qWarning().noquote() << "OscilloscopeModel:" << text;
    if (m_app)
        m_app->slot_addLogMsg(QStringLiteral("Oscilloscope"), text, error);
}

void OscilloscopeModel::slot_applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        applyTheme();
}

void OscilloscopeModel::applyTheme()
{
    const QString theme = m_app && m_app->settings() ? m_app->settings()->value(QStringLiteral("App/Qss")).toString()
                                                     : QString();
    // This colour stays when there is no application, no stored theme or a theme name not tested
    // below.
    QColor background(111, 140, 161);
    if (theme == QLatin1String("Light"))
        background = QColor(172, 177, 182);
    else if (theme == QLatin1String("Normal"))
        background = QColor(220, 220, 220);
    m_plotBackground = background;
    if (QCustomPlot *plot = m_osc->getCustomPlot())
        plot->setBackground(QBrush(background));
    // No trace objects exist yet during construction, so the loop matters for later theme changes.
    for (TraceDeviceObj *obj : qAsConst(m_deviceObjs))
        obj->recolourText();
}

void OscilloscopeModel::applyToolStyle()
{
    const QString sheet = themeButtonStyleSheet(appQssTheme(), QStringLiteral("QToolButton"), 12, 0);
    if (m_app) {
        m_contiAction->setIcon(m_app->icon(QStringLiteral("Trace/Continuous")));
        m_trigAction->setIcon(m_app->icon(QStringLiteral("Trace/TriggerCapture")));
    }
    // The buttons may have been deleted with a toolbar that another window owned, so each pointer
    // is tested.
    for (QToolButton *b : {m_contiButton.data(), m_trigButton.data()})
        if (b)
            b->setStyleSheet(sheet);
    // Without an application the tools get an empty icon map but still the same style sheet as the
    // play buttons.
    m_osc->setToolButtonStyle(m_app ? m_app->oscilloscopeIcons() : QMap<QString, QIcon>(), sheet);
}

// ---- channel setting trees -----------------------------------------------------------------

void OscilloscopeModel::setupChannelTrees()
{
    auto *valueDelegate = new OscChSettingDelegate(0, m_valueView);
    // Walks the columns by number, so the item's column constants from Colour to Scale must stay
    // consecutive.
    for (int c = OscValueItem::Colour; c <= OscValueItem::Scale; ++c)
        m_valueView->setItemDelegateForColumn(c, valueDelegate);
    m_ioView->setItemDelegateForColumn(OscIOItem::Colour, new OscChSettingDelegate(1, m_ioView));
    for (QTreeView *v : {m_valueView.data(), m_ioView.data()})
        v->setEditTriggers(QAbstractItemView::DoubleClicked);
}

// Rebuilds both channel setting trees from the current device sets, one group per drive with a row
// per chosen channel. Existing rows are discarded, so pointers to them must not be kept across a
// call.
void OscilloscopeModel::reflashChSettingTree()
{
    m_valueModel->clear();
    m_ioModel->clear();
    // Working on a copy means the mutex is free while rows are created and given the model.
    const QMap<int, S_OscDeviceSet> sets = getDeviceSetMap();
    for (auto d = sets.cbegin(); d != sets.cend(); ++d) {
        const QString caption = QStringLiteral("%1-%2").arg(d.key()).arg(d->info.controllerName);
        auto *valueGroup = new LTreeItem(m_valueModel, caption);
        auto *ioGroup = new LTreeItem(m_ioModel, caption);
        m_valueModel->appendItem(valueGroup);
        m_ioModel->appendItem(ioGroup);
        for (auto k = d->valueChannels.cbegin(); k != d->valueChannels.cend(); ++k) {
            // The row gets the device and channel keys, not a reference into the copied map, which
            // ends with this method.
            auto *row = new OscValueItem(m_valueModel, d.key(), k.key(), this);
            qDebug() << "OscilloscopeModel::reflashChSettingTree" << "OscValueItem" << d.key();
            // A change reported by a row rebinds the plot but does not come back here, so the row
            // is not deleted while it is still signalling.
            connect(row, &OscValueItem::signal_groupSetChanged, this, &OscilloscopeModel::effectLOscilloscope);
            valueGroup->appendChild(row);
        }
        for (auto k = d->ioChannels.cbegin(); k != d->ioChannels.cend(); ++k)
            ioGroup->appendChild(new OscIOItem(m_ioModel, d.key(), k.key(), this));
    }
    // Clearing the models lost the expanded state, so the groups are opened again after each
    // rebuild.
    m_valueView->expandAll();
    m_ioView->expandAll();
}
