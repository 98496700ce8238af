// The whole application over two simulated drives on a 1366x768 window, started in the theme
// ZK_START_THEME names and then switched live to the two others and back, as a new user does.
// In each: every window opened from the function tree or its tool-bar button takes the keyboard
// and gives it back when closed; tab titles are whole where their row has room and keep "Node N"
// where it has none; the texts in colours of their own (a transfer's verdict, the scope's state
// and cursor read-outs, an axis in RUN, the event log's error line) read at 4.5:1 in the
// rendered pixels, and one the probe cannot find fails; every Tab stop of 试运行 shows its focus;
// 监视面板 looks the same started in a theme or switched to it; no text of the tuning hub's
// pages is cut in any theme. Also: the drives come up in the
// order of their serial texts, and no drive tool bar stays up while a project is being built.
#include "app/api/IActionManager.h"
#include "app/api/Theme.h"
#include "app/core/ZKApplication.h"
#include "device/catalogue/FuncCatalogue.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/docking/DockPlacement.h"
#include "device/functions/FuncManager.h"
#include "device/model/DeviceModel.h"
#include "device/model/PnPrmUserModel.h"
#include "device/project/DeviceApplication.h"
#include "device/tree/FuncBoxWin.h"
#include "device/tree/ToolBox.h"
#include "devicelib/nodes/CommuNode.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/hub/TunningWin.h"
#include "functions/tuning/hub/TuningPages.h"
#include "functions/tuning/pages/onetune/OneParamTunningWin.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tests/launcher/LaunchedDrives.h"
#include "tests/launcher/ThemedShots.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/support/TextContrast.h"

#include <qtadvanceddocking/DockAreaTabBar.h>
#include <qtadvanceddocking/DockAreaTitleBar.h>
#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/DockWidgetTab.h>
#include <qtadvanceddocking/ElidingLabel.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QMainWindow>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QElapsedTimer>
#include <QtTest>

#include <functional>

namespace {

constexpr double kMinContrast = 4.5;

QString focusName(const QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

} // namespace

class tst_ThemedLaunch : public QObject
{
    Q_OBJECT

    DeviceApplication *plugin() const { return m_run.plugin(); }
    QMainWindow *window() const { return m_run.app()->mainWindow(); }
    ads::CDockManager *docks() const { return qobject_cast<ads::CDockManager *>(m_run.app()->dockManager()); }

    QList<CDockWidgetCell *> treeCells() const { return m_run.treeCells(); }

    static QString name(const CDockWidgetCell *c)
    {
        return c->deviceIndex() < 0 ? c->info().name : QStringLiteral("%1 [Node %2]").arg(c->info().name).arg(c->deviceIndex());
    }

    void closeEveryArea()
    {
        for (ads::CDockAreaWidget *area : docks()->openedDockAreas())
            area->closeArea();
        QCoreApplication::processEvents();
    }

    // The function tree's button of a window.
    QToolButton *treeButton(CDockWidgetCell *c) const
    {
        for (QToolButton *b : plugin()->funcBoxWin()->toolBox()->findChildren<QToolButton *>())
            if (b->defaultAction() == c->action())
                return b;
        return nullptr;
    }

    // The tool-bar button of a window in its drive's bar (the scope's: drive 0's).
    QToolButton *barButton(CDockWidgetCell *c) const
    {
        const int device = qMax(0, c->deviceIndex());
        QToolBar *bar = m_run.app()->actionManager()->toolBar(QStringLiteral("Device%1").arg(device));
        return bar ? qobject_cast<QToolButton *>(bar->widgetForAction(c->action())) : nullptr;
    }

    // The combo box above the function tree: where the keyboard was before a window opened.
    QComboBox *treeCombo() const
    {
        for (QComboBox *box : window()->findChildren<QComboBox *>())
            if (box->isVisible() && box->currentText() == QStringLiteral("功能树"))
                return box;
        return nullptr;
    }

    static bool focusInside(CDockWidgetCell *c)
    {
        QWidget *focus = QApplication::focusWidget();
        ads::CDockWidget *dock = c->dockWidget();
        return focus && dock && (focus == dock || dock->isAncestorOf(focus));
    }

    // Every window opened from `how` ("tree" or "bar"): it is in front with the keyboard in it.
    // From the bar, each is opened alone and closed again by its button or its tab's close
    // button: the keyboard goes back to the tree's combo box, where it was.
    QStringList focusOnOpen(const QString &how)
    {
        QStringList bad;
        QComboBox *combo = treeCombo();
        if (!combo)
            return {QStringLiteral("no 功能树 combo box")};
        int opened = 0;
        closeEveryArea();
        for (CDockWidgetCell *c : treeCells()) {
            QToolButton *button = how == QLatin1String("tree") ? treeButton(c) : barButton(c);
            if (!button) {
                if (how == QLatin1String("tree"))
                    bad << QStringLiteral("%1: no button in the tree").arg(name(c));
                continue;
            }
            if (how == QLatin1String("bar"))
                closeEveryArea();
            combo->setFocus(Qt::MouseFocusReason);
            if (QApplication::focusWidget() != combo)
                bad << QStringLiteral("%1: the combo box took no focus").arg(name(c));
            button->click();
            QCoreApplication::processEvents();
            ++opened;
            if (!c->dockWidget() || !c->dockWidget()->isCurrentTab() || !c->dockWidget()->isVisible()) {
                bad << QStringLiteral("%1 from the %2: not in front").arg(name(c), how);
                continue;
            }
            if (!focusInside(c))
                bad << QStringLiteral("%1 from the %2: the keyboard is on %3")
                           .arg(name(c), how, focusName(QApplication::focusWidget()));
            if (how == QLatin1String("bar")) {
                // Closed by its button (in front: a second click closes it) or by its tab's X.
                auto *x = c->dockWidget()->tabWidget()->findChild<QAbstractButton *>(QStringLiteral("tabCloseButton"));
                if (opened % 2 == 0 && x)
                    x->click();
                else
                    button->click();
                QCoreApplication::processEvents();
                if (!c->dockWidget()->isClosed())
                    bad << QStringLiteral("%1: the second click left it open").arg(name(c));
                else if (QApplication::focusWidget() != combo)
                    bad << QStringLiteral("%1 closed: the keyboard went to %2, not back to the combo box")
                               .arg(name(c), focusName(QApplication::focusWidget()));
            }
        }
        // Every window of the tree; on the bars each drive's four and the scope's two.
        const int least = how == QLatin1String("tree") ? treeCells().size() : 2 * 4 + 2;
        if (opened < least)
            bad << QStringLiteral("only %1 windows opened from the %2").arg(opened).arg(how);
        return bad;
    }

    // Each tab of the open areas: whole where its row has room for every whole title, else
    // cut before its " - Node N", which stays.
    QStringList tabTitles(int *whole, int *cut) const
    {
        QStringList bad;
        for (ads::CDockAreaWidget *area : docks()->openedDockAreas()) {
            ads::CDockAreaTabBar *row = area->titleBar()->tabBar();
            int needed = 0;
            QList<QPair<ads::CDockWidget *, ads::CElidingLabel *>> tabs;
            for (int i = 0; i < row->count(); ++i) {
                ads::CDockWidgetTab *tab = row->tab(i);
                auto *label = tab ? tab->findChild<ads::CElidingLabel *>() : nullptr;
                if (!tab || !label || !tab->isVisibleTo(row) || tab->dockWidget()->isClosed())
                    continue;
                tabs.append({tab->dockWidget(), label});
                needed += tab->width() - label->width() + label->fontMetrics().horizontalAdvance(label->text());
            }
            const bool room = needed <= row->viewport()->width();
            for (const auto &t : qAsConst(tabs)) {
                const QString title = t.first->windowTitle();
                const QString shown = t.second->QLabel::text();
                if (shown == title) {
                    ++*whole;
                    continue;
                }
                ++*cut;
                const int node = title.lastIndexOf(QStringLiteral(" - Node "));
                if (room)
                    bad << QStringLiteral("'%1' shows '%2' in a row of %3 px that needs %4")
                               .arg(title, shown)
                               .arg(row->viewport()->width())
                               .arg(needed);
                else if (node >= 0 && !shown.endsWith(title.mid(node)))
                    bad << QStringLiteral("'%1' shows '%2': the drive is cut").arg(title, shown);
                else if (!shown.contains(QChar(0x2026)))
                    bad << QStringLiteral("'%1' shows '%2' without an ellipsis").arg(title, shown);
            }
        }
        return bad;
    }

    // The spots of `text` under root measured in the picture of root's window; a text the
    // probe cannot find counts as a failure.
    QStringList measured(QWidget *root, const QString &text, const QString &where, int least = 1) const
    {
        QWidget *top = root->window();
        const QImage image = top->grab().toImage();
        const QList<contrast::TextSpot> spots =
            text.isEmpty() ? contrast::visibleTextSpots(root) : contrast::spotsWith(root, text);
        QStringList bad;
        if (spots.size() < least)
            bad << QStringLiteral("%1: '%2' not reached (%3 found)").arg(where, text).arg(spots.size());
        for (const contrast::TextSpot &spot : spots) {
            const QRect inTop(root->mapTo(top, spot.rect.topLeft()), spot.rect.size());
            const contrast::Measure m = contrast::measureText(image, inTop);
            if (m.ratio < kMinContrast)
                bad << QStringLiteral("%1: %2 %3:1 (%4 on %5)")
                           .arg(where, contrast::describe(spot))
                           .arg(m.ratio, 0, 'f', 2)
                           .arg(m.text.name(), m.background.name());
        }
        return bad;
    }

    // A look's faults once the GUI thread has laid out and drawn it.
    static QStringList settled(const std::function<QStringList()> &faults) { return screens::settledFaults(faults); }

    // The plot's own text items (the cursors' key labels) of the scope.
    QStringList plotItems(QWidget *root) const
    {
        QList<contrast::TextSpot> items;
        for (const contrast::TextSpot &spot : contrast::visibleTextSpots(root))
            if (qobject_cast<QCustomPlot *>(spot.widget.data()))
                items << spot;
        QStringList bad;
        if (items.size() < 2)
            bad << QStringLiteral("scope: %1 cursor labels on the plot reached").arg(items.size());
        const QImage image = root->window()->grab().toImage();
        for (const contrast::TextSpot &spot : qAsConst(items)) {
            const QRect inTop(root->mapTo(root->window(), spot.rect.topLeft()), spot.rect.size());
            const contrast::Measure m = contrast::measureText(image, inTop);
            if (m.ratio < kMinContrast)
                bad << QStringLiteral("scope plot: %1 %2:1").arg(contrast::describe(spot)).arg(m.ratio, 0, 'f', 2);
        }
        return bad;
    }

    // The named texts of the windows, each brought about as a user does.
    QStringList namedTexts(const QString &tag)
    {
        QStringList bad;
        bool dialogSeen = false;
        QImage dialogShot;
        const QImage params = m_scenes->readAllParameters(&dialogShot, [&](QDialog *dialog) {
            dialogSeen = true;
            bad << settled([&] { return measured(dialog, QStringLiteral("操作完成！"), QStringLiteral("transfer")); });
            bad << settled([&] { return measured(dialog, QString(), QStringLiteral("transfer"), 10); });
        });
        if (!dialogSeen)
            bad << QStringLiteral("the transfer's dialog never showed");
        shoot(params, QStringLiteral("params-") + tag);
        shoot(dialogShot, QStringLiteral("params-dialog-") + tag);

        // The event log of an earlier row would take the scope's room.
        if (m_run.app()->outputAction()->isChecked())
            m_run.app()->outputAction()->trigger();
        const QImage scope = m_scenes->recordWithCursors();
        QWidget *scopeForm = m_scenes->cell(FuncName_Trace, -1)->dockWidget()->widget();
        bad << settled([&] {
            return measured(scopeForm, QStringLiteral("连续跟踪中"), QStringLiteral("scope state")) +
                   measured(scopeForm, QStringLiteral("游标A:"), QStringLiteral("scope cursor A")) +
                   measured(scopeForm, QStringLiteral("游标B:"), QStringLiteral("scope cursor B")) +
                   measured(scopeForm, QStringLiteral("游标A值"), QStringLiteral("scope cursor A column")) +
                   measured(scopeForm, QStringLiteral("游标B值"), QStringLiteral("scope cursor B column")) +
                   plotItems(scopeForm);
        });
        shoot(scope, QStringLiteral("scope-") + tag);
        m_scenes->stopRecording();

        shoot(m_scenes->trialRun(), QStringLiteral("trial-") + tag);
        const QImage run = m_scenes->runningAxis();
        bad << settled([&] { return measured(window()->statusBar(), QStringLiteral("电机通电中RUN"), QStringLiteral("status row")); });
        shoot(run, QStringLiteral("run-") + tag);
        m_scenes->servoOff();

        const QString error = QStringLiteral("测试错误行 %1").arg(tag);
        m_run.app()->slot_addLogMsg(QStringLiteral("ThemedLaunch"), error, true);
        QWidget *log = m_run.app()->outputWindow();
        screens::waitFor([log] { return log && log->isVisible(); }, 10000);
        if (!log || !log->isVisible())
            bad << QStringLiteral("the event log is not shown after an error line");
        else
            bad << settled([&] { return measured(log, error, QStringLiteral("event log")); });
        return bad;
    }

    // Tab through a window opened alone from its first stop: each stop's pixels change at 3:1
    // when the keyboard comes to it.
    QStringList tabStops(CDockWidgetCell *c, int *stops)
    {
        QStringList bad;
        closeEveryArea();
        c->action()->trigger();
        QCoreApplication::processEvents();
        ads::CDockWidget *dock = c->dockWidget();
        if (!focusInside(c))
            return {QStringLiteral("%1 shown without the keyboard, which is on %2")
                        .arg(name(c), focusName(QApplication::focusWidget()))};
        // Scrolled back afterwards: the rows after this one find the window as a user left it.
        QList<QPair<QPointer<QScrollBar>, int>> scrolled;
        for (QScrollBar *bar : dock->findChildren<QScrollBar *>())
            scrolled.append({bar, bar->value()});
        const auto unscroll = qScopeGuard([&scrolled] {
            for (const auto &s : qAsConst(scrolled))
                if (s.first)
                    s.first->setValue(s.second);
        });
        QList<QWidget *> chain;
        for (QWidget *w = QApplication::focusWidget(); w && dock->isAncestorOf(w) && !chain.contains(w) && chain.size() < 80;
             w = QApplication::focusWidget()) {
            chain << w;
            QTest::keyClick(w, Qt::Key_Tab);
        }
        *stops = chain.size();
        for (int i = 0; i < chain.size(); ++i) {
            QWidget *w = chain.at(i);
            QWidget *other = chain.at((i + 1) % chain.size());
            if (other == w)
                other = treeCombo();
            const int changed = contrast::focusChange(window(), w, other);
            if (changed < 10)
                bad << QStringLiteral("%1: no visible focus on %2 (%3 pixels)").arg(name(c), focusName(w)).arg(changed);
        }
        return bad;
    }

    // The fills and text colours of 监视面板's value cells on drive 0 as they are now. Values
    // read again show fresh for a while and then settle, the whole table at once: a look is
    // compared with another once both had time to reach the same phase.
    QStringList watchLook() const
    {
        CDockWidgetCell *watch = m_scenes->cell(FuncName_Watch);
        auto *view = watch->dockWidget() ? watch->dockWidget()->widget()->findChild<QTreeView *>() : nullptr;
        if (!view || !view->model())
            return {QStringLiteral("no table")};
        QStringList look;
        QAbstractItemModel *m = view->model();
        for (int row = 0; row < m->rowCount() && row < 30; ++row)
            for (int column = 3; column < 5; ++column) {
                const QModelIndex i = m->index(row, column);
                look << QStringLiteral("%1,%2 %3/%4")
                            .arg(row)
                            .arg(column)
                            .arg(i.data(Qt::BackgroundRole).value<QColor>().name(),
                                 i.data(Qt::ForegroundRole).value<QColor>().name());
            }
        return look;
    }

    void shoot(const QImage &image, const QString &name) const
    {
        if (!image.isNull() && QDir().mkpath(QStringLiteral(ZK_SHOT_DIR)))
            image.save(QStringLiteral(ZK_SHOT_DIR "/themed-%1.png").arg(name));
    }

private slots:
    void initTestCase()
    {
        m_start = qEnvironmentVariable("ZK_START_THEME", QStringLiteral("Normal"));
        SimLauncher::Options o;
        o.drives = 2;
        o.axes = 2;
        m_run.start(o, m_start);
        QVERIFY(plugin());
        QVERIFY(m_run.waitOnline(60000));
        QMainWindow *w = window();
        w->resize(1366, 768);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTRY_COMPARE(w->size(), QSize(1366, 768));
        m_scenes.reset(new themedshots::Scenes(m_run));
    }

    void cleanupTestCase()
    {
        m_scenes.reset();
        m_run.rig.reset();
    }

    // Node n is the launcher's drive n, whose serial texts run in order, on every start.
    void drivesInSerialOrder()
    {
        QCOMPARE(plugin()->getDeviceIndexList(), (QList<int>{0, 1}));
        for (int device : {0, 1}) {
            const QString serial = plugin()->getCommuNode(device)->getServoBaseInfo().serialNumber;
            QCOMPARE(serial, m_run.launcher->drives().at(device)->serial());
            QCOMPARE(serial, QStringLiteral("SIM-%1").arg(device + 1, 4, 10, QLatin1Char('0')));
        }
    }

    // The start theme as started, then each theme switched to live, the start theme last.
    void themed_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("live");
        QTest::newRow(qPrintable(m_start + QStringLiteral(" started"))) << m_start << false;
        for (const char *theme : {"Normal", "Dark", "Light"})
            if (m_start != QLatin1String(theme))
                QTest::newRow(qPrintable(QStringLiteral("%1 live").arg(QLatin1String(theme))))
                    << QString::fromLatin1(theme) << true;
        QTest::newRow(qPrintable(m_start + QStringLiteral(" live"))) << m_start << true;
    }

    void themed()
    {
        QFETCH(QString, theme);
        QFETCH(bool, live);
        if (live)
            screens::setTheme(m_run.app(), theme);
        QCOMPARE(appQssTheme(), theme);
        QApplication::setActiveWindow(window());
        QVERIFY(QTest::qWaitForWindowActive(window()));
        const QString tag = QStringLiteral("%1-%2").arg(theme, live ? QStringLiteral("live") : QStringLiteral("started"));

        // 监视面板 as started, and again once the theme came back live: the same look is
        // reached (its cells settle and turn fresh again as their values are read anew).
        m_scenes->show(m_scenes->cell(FuncName_Watch));
        QStringList look;
        if (!live) {
            // The look once its cells have settled: the same over three reads a second apart
            // (each a round of the panel's reads), however long a busy machine takes to get there.
            QStringList last;
            int same = 0;
            QElapsedTimer settling;
            settling.start();
            while (same < 3 && settling.elapsed() < 60000) {
                QTest::qWait(1000);
                const QStringList now = watchLook();
                same = now == last ? same + 1 : 1;
                last = now;
            }
            m_startLook = last;
        } else if (theme == m_start) {
            screens::waitFor([&] { return (look = watchLook()) == m_startLook; }, 30000);
        }

        QStringList bad;
        bad << focusOnOpen(QStringLiteral("tree"));
        bad << focusOnOpen(QStringLiteral("bar"));

        // Two drives' 驱动器信息 side by side in the centre: room for both whole titles.
        closeEveryArea();
        for (int device : {0, 1})
            m_scenes->show(m_scenes->cell(FuncName_DeviceInfo, device));
        // The titles are judged once the row is laid out for them (the tabs elide on resize).
        int whole = 0;
        int cut = 0;
        bad << screens::settledFaults([&] {
            whole = cut = 0;
            QStringList found = tabTitles(&whole, &cut);
            if (whole < 2)
                found << QStringLiteral("%1 whole titles with room for them").arg(whole);
            return found;
        });
        // Every centre window of both drives: no room; each keeps its drive.
        for (CDockWidgetCell *c : treeCells())
            if (c->deviceIndex() >= 0 && c->info().dockArea == FuncDock_Center)
                m_scenes->show(c);
        bad << screens::settledFaults([&] {
            whole = cut = 0;
            QStringList found = tabTitles(&whole, &cut);
            if (cut == 0)
                found << QStringLiteral("every title whole in a full row");
            return found;
        });
        shoot(window()->grab().toImage(), QStringLiteral("tabs-") + tag);

        closeEveryArea();
        bad << namedTexts(tag);
        // The transfer's dialog was the active window; the main window is again.
        QApplication::setActiveWindow(window());
        QVERIFY(QTest::qWaitForWindowActive(window()));
        // 试运行 in every row; every window's Tab stops in the theme as started.
        int stops = 0;
        bad << tabStops(m_scenes->cell(FuncName_Trial), &stops);
        if (stops < 5)
            bad << QStringLiteral("试运行: %1 Tab stops").arg(stops);
        if (!live) {
            int all = 0;
            for (CDockWidgetCell *c : treeCells()) {
                if (c->deviceIndex() > 0 || c->info().key == QLatin1String("func/Trial"))
                    continue;
                int n = 0;
                bad << tabStops(c, &n);
                all += n;
            }
            qInfo("%s: %d Tab stops looked at in every window of drive 0 and the project", qPrintable(tag), all);
        }

        if (live && theme == m_start && look != m_startLook) {
            for (int i = 0; i < qMin(look.size(), m_startLook.size()); ++i)
                if (look.at(i) != m_startLook.at(i))
                    bad << QStringLiteral("监视面板 cell %1 live, %2 as started").arg(look.at(i), m_startLook.at(i));
        }
        bad.removeDuplicates();
        for (const QString &line : qAsConst(bad))
            qInfo("%s | %s", qPrintable(tag), qPrintable(line));
        QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("%1 faults in %2").arg(bad.size()).arg(tag)));
    }

    // The tuning function in its dock on the 1366x768 window: on each of the hub's eight pages
    // (one-parameter tuning in both its modes), in each theme, no label or button is drawn
    // smaller than its text.
    void tuningPagesUncut_data()
    {
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"Normal", "Dark", "Light"})
            QTest::newRow(theme) << QString::fromLatin1(theme);
    }

    void tuningPagesUncut()
    {
        QFETCH(QString, theme);
        if (appQssTheme() != theme)
            screens::setTheme(m_run.app(), theme);
        QCOMPARE(appQssTheme(), theme);
        closeEveryArea();
        auto *tuning = qobject_cast<AATFunc *>(m_scenes->show(m_scenes->cell(FuncName_Tunning)));
        QVERIFY(tuning && !tuning->hubs().isEmpty());
        TunningWin *hub = tuning->hubs().first();
        QWidget *top = tuning->widget();
        QVERIFY(QTest::qWaitFor([top] { return top->isVisible(); }, 10000));
        // Run conditions met, one tuning level, first gain set: every page's task starts.
        for (int axis = 0; axis < 2; ++axis) {
            SimDrive *drive = m_run.launcher->drives().at(0).get();
            drive->setValue(axis, RegArea_Pn, 0x170, 0x1400);
            drive->setValue(axis, RegArea_Op, 0x050, 1);
            drive->setValue(axis, RegArea_Mon, 0x01D, 1);
        }
        m_run.dialogs->messages.clear();
        m_run.dialogs->onExec = [](QDialog *d) {
            if (auto *s = qobject_cast<FunctionSetting *>(d))
                s->confirm();
            return int(QDialog::Accepted);
        };
        auto leave = qScopeGuard([&] {
            hub->on_pushButton_clicked();
            m_run.dialogs->onExec = nullptr;
        });
        QStringList bad;
        // A page is judged once it is shown and laid out: a GUI thread the host starves gets to
        // the layout late, and a text squeezed until then is not cut. One still cut after the
        // wait is.
        auto look = [&](const QString &name, ZKTW::IFunction *page) {
            QWidget *shown = page ? page->widget().data() : nullptr;
            const QStringList cuts = screens::settledFaults(
                [&] {
                    if (!shown || !shown->isVisible())
                        return QStringList{QStringLiteral("not shown")};
                    return screens::cutTexts(top);
                },
                10000);
            for (const QString &cut : cuts)
                bad << QStringLiteral("%1, %2: %3").arg(theme, name, cut);
            shoot(window()->grab().toImage(), QStringLiteral("tuning-%1-%2").arg(theme, name));
        };
        for (const TuningPages::Entry &e : TuningPages::table()) {
            hub->pageButton(e.page)->click();
            QVERIFY2(QTest::qWaitFor([hub, &e] { return hub->currentPage() == e.page; }, 10000),
                     qPrintable(m_run.dialogs->shown().join(QLatin1Char('\n'))));
            look(QStringLiteral("page%1").arg(e.page), hub->pageWindow(e.page));
            if (auto *one = qobject_cast<OneParamTunningWin *>(hub->pageWindow(e.page))) {
                one->button("toolButton_autoMode")->click();
                look(QStringLiteral("page%1-auto").arg(e.page), one);
                one->button("toolButton_manualMode")->click();
                look(QStringLiteral("page%1-manual").arg(e.page), one);
            }
            hub->on_pushButton_clicked();
            TaskManager *tasks = plugin()->getTaskManager(0);
            QVERIFY(QTest::qWaitFor([hub, tasks] { return hub->currentPage() == 0 && !tasks->hasRunningTask(nullptr); },
                                    20000));
        }
        bad.removeDuplicates();
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
    }

    // While a project is being built, the last project's drive tool bars are gone, not left up
    // empty; the new project brings them back.
    void noDriveBarWhileBuilding_data()
    {
        QTest::addColumn<bool>("online");
        QTest::newRow("离线构建") << false;
        QTest::newRow("在线构建") << true;
    }

    void noDriveBarWhileBuilding()
    {
        QFETCH(bool, online);
        QStringList shownBars;
        bool asked = false;
        m_run.dialogs->onExec = [&](QDialog *) {
            asked = true;
            for (QToolBar *bar : window()->findChildren<QToolBar *>())
                if (bar->objectName().startsWith(QLatin1String("Device")) && bar->isVisible())
                    shownBars << bar->objectName();
            // Online: the drives found, all chosen; offline: cancelled.
            return online ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        (online ? plugin()->buildOnlineAction() : plugin()->buildOfflineAction())->trigger();
        m_run.dialogs->onExec = nullptr;
        QVERIFY(asked);
        QCOMPARE(shownBars, QStringList());
        if (online) {
            QVERIFY(m_run.waitOnline(60000));
            QTRY_VERIFY(m_run.app()->actionManager()->toolBar(QStringLiteral("Device1")));
            QTRY_VERIFY(m_run.app()->actionManager()->toolBar(QStringLiteral("Device1"))->isVisible());
        } else {
            QTRY_COMPARE(plugin()->getDeviceIndexList(), QList<int>());
        }
    }

private:
    LaunchedDrives m_run;
    std::unique_ptr<themedshots::Scenes> m_scenes;
    QString m_start;
    QStringList m_startLook;
};

QTEST_MAIN(tst_ThemedLaunch)
#include "tst_themedlaunch.moc"
