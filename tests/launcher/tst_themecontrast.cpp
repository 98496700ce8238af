// The whole application over two simulated drives with every function window of the catalogue
// open: the theme is switched live on the options page, Normal, then Dark, then Light, and every
// text a user sees (labels, buttons, cells, log lines) must stand out from what is rendered behind
// it by 4.5:1: as shown, with the first row of every table selected, and with the window disabled.
#include "app/api/Theme.h"
#include "app/core/AboutDialog.h"
#include "app/core/ZKApplication.h"
#include "app/options/OptionsWidget.h"
#include "device/build/ProjectBuiltWindow.h"
#include "device/catalogue/FuncCatalogue.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "tests/launcher/SimLauncher.h"
#include "tests/support/AppRig.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/ScreenHelpers.h"
#include "tests/support/TextContrast.h"
#include "tests/device/TreeText.h"
#include "device/tree/FuncBoxWin.h"
#include "device/tree/ToolBox.h"

#include <qtadvanceddocking/DockWidget.h>

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr double kMinContrast = 4.5;

// One function window of the open project: the device (-1 for the project-level ones) and
// its catalogue entry.
struct Window
{
    int device;
    int func;
    CDockWidgetCell *cell;
    QString name() const
    {
        const QString what = cell ? cell->info().name : QString::number(func);
        return device < 0 ? what : QStringLiteral("%1 [Node %2]").arg(what).arg(device);
    }
};

} // namespace

class tst_ThemeContrast : public QObject
{
    Q_OBJECT

    DeviceApplication *plugin() const { return qobject_cast<DeviceApplication *>(m_rig->app()->deviceManager()); }

    // Every window of the catalogue the project offers: the project's own, then each drive's.
    QList<Window> windows() const
    {
        QList<Window> out;
        const QMap<int, CDockWidgetCell *> project = plugin()->projectCells();
        for (auto it = project.cbegin(); it != project.cend(); ++it)
            out.append({-1, it.key(), it.value()});
        for (int device : plugin()->getDeviceIndexList()) {
            FuncManager *fm = plugin()->getFuncManager(device);
            for (int id : fm->registrationOrder())
                out.append({device, id, fm->dockCells().value(id)});
        }
        return out;
    }

    static void show(CDockWidgetCell *cell)
    {
        ads::CDockWidget *dock = cell->dockWidget();
        if (!dock) {
            cell->action()->trigger();
            dock = cell->dockWidget();
        }
        if (!dock)
            return;
        if (dock->isClosed())
            dock->toggleView(true);
        dock->setAsCurrentTab();
        dock->raise();
    }

    // Texts of root measured in the picture of its window (the main window unless given).
    QStringList measure(QWidget *root, const QString &where, QWidget *window = nullptr) const
    {
        if (!window)
            window = m_rig->app()->mainWindow();
        const QImage image = window->grab().toImage();
        QStringList bad;
        for (const contrast::TextSpot &spot : contrast::visibleTextSpots(root)) {
            // Spots are in root's coordinates; the picture is the whole window's.
            const QRect inWindow(root->mapTo(window, spot.rect.topLeft()), spot.rect.size());
            const contrast::Measure m = contrast::measureText(image, inWindow);
            if (m.ratio < kMinContrast && !m_shots.isEmpty() && QDir().mkpath(m_shots))
                image.copy(inWindow.adjusted(-30, -20, 30, 20))
                    .scaled(inWindow.size().grownBy(QMargins(30, 20, 30, 20)) * 3)
                    .save(QStringLiteral("%1/spot-%2-%3.png").arg(m_shots).arg(inWindow.x()).arg(inWindow.y()));
            if (m.ratio < kMinContrast)
                bad << QStringLiteral("%1: %2 %3:1 (%4 on %5 at %6,%7)")
                           .arg(where, contrast::describe(spot))
                           .arg(m.ratio, 0, 'f', 2)
                           .arg(m.text.name(), m.background.name())
                           .arg(inWindow.x())
                           .arg(inWindow.y());
        }
        return bad;
    }

    // measure() once the GUI thread has laid out and drawn the latest look.
    QStringList measureSettled(QWidget *root, const QString &where, QWidget *window = nullptr) const
    {
        return screens::settledFaults([&] { return measure(root, where, window); });
    }

    // Root shown with texts to measure, within a generous bound.
    static QList<contrast::TextSpot> shownSpots(QWidget *root)
    {
        QList<contrast::TextSpot> spots;
        screens::waitFor(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                spots = root && root->isVisible() ? contrast::visibleTextSpots(root) : QList<contrast::TextSpot>();
                return !spots.isEmpty();
            },
            10000);
        return spots;
    }

    // Selects the first row of every table and tree shown under root; how many.
    static int selectFirstRows(QWidget *root)
    {
        int selected = 0;
        for (QAbstractItemView *view : root->findChildren<QAbstractItemView *>()) {
            if (!view->isVisible() || !view->model() || !view->selectionModel() ||
                view->selectionMode() == QAbstractItemView::NoSelection)
                continue;
            const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
            if (!first.isValid())
                continue;
            view->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            ++selected;
        }
        return selected;
    }

    static void clearSelections(QWidget *root)
    {
        for (QAbstractItemView *view : root->findChildren<QAbstractItemView *>())
            if (view->selectionModel())
                view->selectionModel()->clearSelection();
    }

private slots:
    void initTestCase()
    {
        m_dialogs.reset(new DialogAnswers);
        SimLauncher::Options o;
        o.drives = 2;
        o.axes = 2;
        m_launcher.reset(new SimLauncher(o));
        AppRig::Options rig;
        rig.beforeInit = [this](ZKTW::ZKApplication *a) {
            a->settings()->setValue(QStringLiteral("App/Qss"), QStringLiteral("Normal"));
            // The console is offered at the system level only.
            a->settings()->setValue(QStringLiteral("ZKOption/UserLevel"), 4);
            m_launcher->install(a);
        };
        m_rig.reset(new AppRig(rig));
        QVERIFY(plugin());
        QTRY_COMPARE_WITH_TIMEOUT(plugin()->getDeviceIndexList(), (QList<int>{0, 1}), 20000);
        for (int device : {0, 1})
            QTRY_VERIFY_WITH_TIMEOUT(plugin()->getCommuNode(device) &&
                                         plugin()->getCommuNode(device)->getCommuState() == CommuState_Online,
                                     20000);
        // Both drives plugged together make the project by themselves, and the function tree
        // offers both drives' functions.
        QCOMPARE(pageTitles(plugin()->funcBoxWin()->toolBox()->pages()),
                 (QStringList{"通用功能", "Node 0 - SIM-DRIVE", "Node 1 - SIM-DRIVE"}));
        QMainWindow *window = m_rig->app()->mainWindow();
        window->resize(1366, 768); // a common laptop screen
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The dialogs' run leaves the catalogue's windows unopened (see the suite's CMakeLists).
        if (!m_withWindows)
            return;
        // Every window of the catalogue, opened once.
        const QList<Window> all = windows();
        QSet<int> offered;
        for (const Window &w : all) {
            QVERIFY2(w.cell, qPrintable(w.name()));
            show(w.cell);
            QVERIFY2(w.cell->dockWidget(), qPrintable(w.name()));
            QVERIFY2(!w.cell->showsPlaceholder(), qPrintable(w.name()));
            offered.insert(w.func);
        }
        // Each is measured alone, with the room a window has when the user opens it: the
        // others stay built (and follow the theme) while their docks are closed.
        for (const Window &w : all)
            w.cell->dockWidget()->toggleView(false);
        // The catalogue's windows a two-axis drive at the system level offers.
        for (int id : {FuncName_Trace, FuncName_TraceReplay, FuncName_Virtual, FuncName_Commu, FuncName_Watch,
                       FuncName_DeviceInfo, FuncName_UserParam, FuncName_DigitalIO, FuncName_MotorEncoder,
                       FuncName_Feedback, FuncName_Voltage, FuncName_Check, FuncName_Home, FuncName_Trial,
                       FuncName_MultiAxisPJog, FuncName_Tunning, FuncName_GainAdjust, FuncName_MFC, FuncName_PosCor,
                       FuncName_Ripple, FuncName_Error, FuncName_Updata, FuncName_MotorIdentify, FuncName_AlrmClr,
                       FuncName_EncoderClr, FuncName_CurAdj})
            QVERIFY2(offered.contains(id), qPrintable(QString::number(id)));
        QTest::qWait(500);
    }

    void cleanupTestCase()
    {
        m_rig.reset();
        m_launcher.reset();
        m_dialogs.reset();
    }

    // Rows run in order: the themes follow each other live, as a user switches them.
    void everyTextStandsOut_data()
    {
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"Normal", "Dark", "Light"})
            QTest::newRow(theme) << QString::fromLatin1(theme);
    }

    void everyTextStandsOut()
    {
        QFETCH(QString, theme);
        QVERIFY2(m_withWindows, "the catalogue's windows were left unopened (ZK_CONTRAST_WINDOWS=0)");
        ZKTW::ZKApplication *app = m_rig->app();
        screens::setTheme(app, theme);
        QStringList bad;
        int measured = 0;
        int selectedWindows = 0;
        for (const Window &w : windows()) {
            show(w.cell);
            QWidget *content = w.cell->dockWidget() ? w.cell->dockWidget()->widget() : nullptr;
            const QList<contrast::TextSpot> spots = shownSpots(content);
            QVERIFY2(content && content->isVisible(), qPrintable(w.name()));
            QVERIFY2(!spots.isEmpty(), qPrintable(w.name() + QStringLiteral(": no text seen")));
            measured += spots.size();
            QStringList found = measureSettled(content, w.name());
            if (selectFirstRows(content) > 0) {
                ++selectedWindows;
                found << measureSettled(content, w.name() + QStringLiteral(" (row selected)"));
                if (!m_shots.isEmpty() && QDir().mkpath(m_shots))
                    app->mainWindow()->grab().save(
                        QStringLiteral("%1/selected-%2-%3-%4.png").arg(m_shots).arg(w.device + 1).arg(w.func).arg(theme));
                clearSelections(content);
            }
            content->setEnabled(false);
            found << measureSettled(content, w.name() + QStringLiteral(" (disabled)"));
            content->setEnabled(true);
            bad << found;
            if (!m_shots.isEmpty() && QDir().mkpath(m_shots)) {
                const QString name = QStringLiteral("%1-%2-%3.png").arg(w.device + 1).arg(w.func).arg(theme);
                app->mainWindow()->grab().save(m_shots + (found.isEmpty() ? "/" : "/failed-") + name);
            }
            w.cell->dockWidget()->toggleView(false);
        }
        show(windows().constLast().cell);
        // The frame around the windows: tool bar, function tree, status bar, event log.
        QVERIFY(!shownSpots(app->mainWindow()).isEmpty());
        bad << measureSettled(app->mainWindow(), QStringLiteral("main window"));
        if (!m_shots.isEmpty() && QDir().mkpath(m_shots))
            app->mainWindow()->grab().save(QStringLiteral("%1/main-%2.png").arg(m_shots, theme));
        qInfo("%s: %d texts measured, rows selected in %d windows", qPrintable(theme), measured, selectedWindows);
        // The parameter tables and the monitor lists at least.
        QVERIFY(selectedWindows >= 4);
        bad.removeDuplicates();
        // One line each: the failure message alone would be cut short.
        for (const QString &line : qAsConst(bad))
            qInfo("%s | %s", qPrintable(theme), qPrintable(line));
        QVERIFY2(bad.isEmpty(),
                 qPrintable(QStringLiteral("%1 texts below %2:1 in %3").arg(bad.size()).arg(kMinContrast).arg(theme)));
    }

    // The windows of their own after each live switch: every page of the options dialog, the
    // about box and the build window, offline and online.
    void dialogTextsStandOut_data() { everyTextStandsOut_data(); }

    void dialogTextsStandOut()
    {
        QFETCH(QString, theme);
        ZKTW::ZKApplication *app = m_rig->app();
        screens::setTheme(app, theme);
        QStringList bad;
        QStringList seen;
        auto check = [&](QWidget *dialog, const QString &name) {
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY2(!shownSpots(dialog).isEmpty(), qPrintable(name + QStringLiteral(": no text seen")));
            const QStringList found = measureSettled(dialog, name, dialog);
            bad << found;
            seen << name;
            if (!m_shots.isEmpty() && QDir().mkpath(m_shots))
                dialog->grab().save(QStringLiteral("%1/%2%3-%4.png")
                                        .arg(m_shots, found.isEmpty() ? QString() : QStringLiteral("failed-"), name, theme));
        };

        QVERIFY(screens::withOptionsDialog(app, [&](OptionsWidget *options) {
            for (int row = 0; row < options->listWidget()->count(); ++row) {
                options->listWidget()->setCurrentRow(row);
                check(options, QStringLiteral("options-%1").arg(row));
            }
        }));

        AboutDialog about(app, app->mainWindow());
        about.show();
        check(&about, QStringLiteral("about"));
        // The copyright mark between the texts is a picture: it must read as they do.
        QLabel *mark = about.findChild<QLabel *>(QStringLiteral("label"));
        QVERIFY(mark && !mark->pixmap(Qt::ReturnByValue).isNull());
        const contrast::Measure drawn =
            contrast::measureText(about.grab().toImage(), QRect(mark->mapTo(&about, QPoint(0, 0)), mark->size()));
        if (drawn.ratio < kMinContrast)
            bad << QStringLiteral("about: copyright mark %1:1").arg(drawn.ratio, 0, 'f', 2);
        about.close();

        for (bool offline : {true, false}) {
            ProjectBuiltWindow build(offline, app, plugin());
            build.show();
            check(&build, offline ? QStringLiteral("build-offline") : QStringLiteral("build-online"));
            build.close();
        }
        QCOMPARE(seen, (QStringList{"options-0", "options-1", "options-2", "about", "build-offline", "build-online"}));
        bad.removeDuplicates();
        for (const QString &line : qAsConst(bad))
            qInfo("%s | %s", qPrintable(theme), qPrintable(line));
        QVERIFY2(bad.isEmpty(),
                 qPrintable(QStringLiteral("%1 texts below %2:1 in %3").arg(bad.size()).arg(kMinContrast).arg(theme)));
    }

    // Every Tab stop of the options dialog shows that it has the keyboard focus: the pixels on
    // and around it change, at 3:1 or more, when the focus moves on to it.
    void focusShowsOnEveryTabStop_data() { everyTextStandsOut_data(); }

    void focusShowsOnEveryTabStop()
    {
        QFETCH(QString, theme);
        ZKTW::ZKApplication *app = m_rig->app();
        screens::setTheme(app, theme);
        QStringList unseen;
        QStringList stops;
        const bool ran = screens::withOptionsDialog(app, [&](OptionsWidget *options) {
            QApplication::setActiveWindow(options);
            options->listWidget()->setCurrentRow(0);
            auto *tabs = options->stackedWidget()->currentWidget()->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
            QVERIFY(tabs);
            // Each tab of the general page in turn, with the dialog's own controls.
            for (int tab = 0; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                options->listWidget()->setFocus(Qt::TabFocusReason);
                QTRY_COMPARE(QApplication::focusWidget(), options->listWidget());
                QList<QWidget *> chain;
                for (QWidget *w = QApplication::focusWidget(); w && !chain.contains(w) && chain.size() < 40;
                     w = QApplication::focusWidget()) {
                    chain << w;
                    QTest::keyClick(w, Qt::Key_Tab);
                }
                QVERIFY2(chain.size() >= 6, qPrintable(QString::number(chain.size())));
                for (int i = 0; i < chain.size(); ++i) {
                    QWidget *w = chain.at(i);
                    QWidget *other = chain.at((i + 1) % chain.size());
                    const QString name = QStringLiteral("%1 '%2'").arg(
                        QString::fromLatin1(w->metaObject()->className()), w->objectName());
                    stops << name;
                    const int changed = contrast::focusChange(options, w, other);
                    if (changed < 10) {
                        unseen << QStringLiteral("%1 on tab %2 (%3 pixels)").arg(name).arg(tab).arg(changed);
                        const QRect area = QRect(w->mapTo(options, QPoint(0, 0)), w->size()).adjusted(-24, -24, 24, 24);
                        if (!m_shots.isEmpty() && QDir().mkpath(m_shots))
                            options->grab().toImage().copy(area).save(
                                QStringLiteral("%1/focus-%2-%3-%4.png").arg(m_shots, theme).arg(tab).arg(i));
                    }
                }
            }
        });
        QVERIFY(ran);
        stops.removeDuplicates();
        qInfo("%s: Tab stops %s", qPrintable(theme), qPrintable(stops.join(QStringLiteral(", "))));
        QVERIFY2(unseen.isEmpty(), qPrintable(theme + QStringLiteral(": no visible focus on ") +
                                              unseen.join(QStringLiteral("; "))));
    }

private:
    std::unique_ptr<DialogAnswers> m_dialogs;
    std::unique_ptr<SimLauncher> m_launcher;
    std::unique_ptr<AppRig> m_rig;
    // Every window of the catalogue opened at the start, unless ZK_CONTRAST_WINDOWS is 0.
    const bool m_withWindows = qEnvironmentVariable("ZK_CONTRAST_WINDOWS") != QLatin1String("0");
    // Pictures of every window per theme for a look by eye, when ZK_THEME_SHOTS names a folder.
    const QString m_shots = qEnvironmentVariable("ZK_THEME_SHOTS");
};

QTEST_MAIN(tst_ThemeContrast)
#include "tst_themecontrast.moc"
