// The side-bar window style on a window of its own, with the application's
// settings and action registry behind it.
#include "app/api/ActionInfo.h"
#include "app/core/AppMain.h"
#include "app/api/IActionManager.h"
#include "app/docking/RotationToolButton.h"
#include "app/docking/SplitActionToolBar.h"
#include "app/docking/SplitDockWidget.h"
#include "app/docking/SplitWindowStyle.h"
#include "app/core/SystemHooks.h"
#include "app/api/ToolWindowInfo.h"
#include "app/core/ZKApplication.h"
#include "tests/support/AppRig.h"

#include <QMainWindow>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

#include <memory>

// Checks the side-bar window style by building short-lived windows around one application object
// that lives for the whole run. Each test builds a Frame, adds tool windows to it, drives them
// through their actions or the style's own calls, then looks at the bars, docks and stored
// settings. Settings and the action registry outlive a Frame, so two Frames in a row, with
// saveState() between them, stand for a program restart. init() clears the stored keys first,
// which keeps one test's layout out of the next.
class TestWindowStyle : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<AppRig> m_rig;
    // Borrowed from the rig, so it is set once in initTestCase() and must not be used after
    // cleanupTestCase().
    ZKTW::ZKApplication *m_app = nullptr;
    QSettings *settings() { return m_app->settings(); }

    // The window is declared before the style because the constructor hands the window's address
    // to the new style.
    struct Frame
    {
        QMainWindow window;
        SplitWindowStyle *style;
        explicit Frame(ZKapi::IApplication *app) : style(new SplitWindowStyle(app, &window))
        {
            window.setCentralWidget(new QWidget());
            window.resize(800, 600);
            window.show();
        }
        // The destructor body runs before the members are destroyed, so the style goes while its
        // window still exists.
        ~Frame() { delete style; }
        // The id also ends up in settings keys such as split_area/Gone, so two frames using the
        // same id share a stored placement.
        QAction *add(ZKapi::IApplication *app, const QString &id, Qt::DockWidgetArea area = Qt::BottomDockWidgetArea)
        {
            return style->addToolWindow(app, area, new QWidget(&window), id, id, false, {}, {});
        }
    };

private slots:
    void initTestCase()
    {
        AppRig::Options o;
        // An empty handler keeps the test process running if the application calls it.
        o.endProcess = [](int) {};
        m_rig = std::make_unique<AppRig>(o);
        m_app = m_rig->app();
    }

    void cleanupTestCase()
    {
        m_rig.reset();
    }

    // Qt Test calls this before every test function and again before each data row, so a value set
    // for one row does not reach the next.
    void init()
    {
        for (const char *group : {"split_area", "split_split", "split_check", "keybord_shortcuts"})
            settings()->remove(group);
        // With this key absent the side bars start hidden, which barsAndStatusBar() relies on.
        settings()->remove("split_side_hide");
        settings()->remove("App/ToolWindowShortcuts");
        settings()->remove("General/ToolBarIconSize");
    }

    void barsAndStatusBar()
    {
        Frame f(m_app);
        // These are the Qt::DockWidgetArea values: left 1, right 2, top 4 and bottom 8. Area 4,
        // for example, must give tool_4, dock_4 and dock_4_split.
        for (int area : {1, 2, 4, 8}) {
            SplitActionToolBar *bar = f.style->areaBar(area);
            QVERIFY(bar);
            QCOMPARE(bar->toolBar()->objectName(), QStringLiteral("tool_%1").arg(area));
            QCOMPARE(bar->dock1()->objectName(), QStringLiteral("dock_%1").arg(area));
            QCOMPARE(bar->dock2()->objectName(), QStringLiteral("dock_%1_split").arg(area));
        }
        QCOMPARE(f.window.statusBar()->maximumHeight(), 35);
        QCOMPARE(f.style->areaBar(8)->toolBar()->parentWidget(), f.window.statusBar());
        QVERIFY(f.style->areaBar(1)->isSideHidden());

        QAction *left = f.add(m_app, "L", Qt::LeftDockWidgetArea);
        QVERIFY(f.style->areaBar(1)->toolBar()->isHidden()); // side hidden from the start
        QCOMPARE(f.style->areaBar(1)->button(left)->rotation(), 270);
        QAction *right = f.add(m_app, "R", Qt::RightDockWidgetArea);
        QCOMPARE(f.style->areaBar(2)->button(right)->rotation(), 90);
        f.add(m_app, "T", Qt::TopDockWidgetArea);
        f.add(m_app, "B");
        // The bottom bar sits in the status bar and shows even while the side bars are hidden.
        QVERIFY(f.style->areaBar(8)->toolBar()->isVisible());

        f.style->hideSideBarAction()->setChecked(true);
        QVERIFY(f.style->areaBar(2)->toolBar()->isHidden());
        QVERIFY(f.style->areaBar(4)->toolBar()->isHidden());
        QVERIFY(!f.style->areaBar(8)->toolBar()->isHidden());
        f.style->hideSideBarAction()->setChecked(false);
        QVERIFY(!f.style->areaBar(1)->toolBar()->isHidden()); // the left one included
        QVERIFY(!f.style->areaBar(2)->toolBar()->isHidden());
    }

    void shortcutNumbering_data()
    {
        QTest::addColumn<bool>("shortcutsOn");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void shortcutNumbering()
    {
        QFETCH(bool, shortcutsOn);
        // Written before the frame exists, so the choice is in place when the tool windows are
        // added.
        settings()->setValue("App/ToolWindowShortcuts", shortcutsOn);
        Frame f(m_app);
        QList<QAction *> actions;
        // Ids differ per row: the registry outlives each frame.
        const QString prefix = QString::fromLatin1(QTest::currentDataTag());
        // Eleven windows are one more than the digits 0 to 9 can number, so the last one tests the
        // limit.
        for (int i = 0; i < 11; ++i)
            actions << f.add(m_app, QStringLiteral("%1W%2").arg(prefix).arg(i));
        ZKapi::IActionManager *registry = m_app->actionManager();
        for (int i = 0; i < 11; ++i) {
            const QString id = QStringLiteral("ToolWindow_%1W%2").arg(prefix).arg(i);
            // In the "on" row, window 3 gets Alt+3 and the registry entry ToolWindow_onW3, while
            // window 10 gets neither. In the "off" row none of them do.
            if (shortcutsOn && i < 10) {
                QCOMPARE(actions[i]->shortcut(), QKeySequence(QStringLiteral("Alt+%1").arg(i)));
                QVERIFY(registry->actionInfo(id));
            } else {
                QVERIFY(actions[i]->shortcut().isEmpty());
                QVERIFY(!registry->actionInfo(id));
            }
        }
        QCOMPARE(f.style->toolWindowInfo(actions[0])->area, int(Qt::BottomDockWidgetArea));
        QVERIFY(!actions[0]->isChecked());
    }

    void movedToolWindowComesBackAfterRestart()
    {
        {
            // The inner scope destroys the first frame before the second is built, so the
            // placement can only come back through the settings.
            Frame f(m_app);
            QAction *a = f.add(m_app, "Mover");
            // The final true selects the split half of the area, which is dock2; the move also
            // checks the action.
            f.style->moveToolWindow(Qt::BottomDockWidgetArea, Qt::TopDockWidgetArea, a, true);
            QVERIFY(a->isChecked());
            QVERIFY(f.style->areaBar(4)->dock2()->isVisible());
            QCOMPARE(f.style->areaBar(4)->dock2()->currentAction(), a);
            f.style->saveState();
        }
        Frame f(m_app);
        QAction *a = f.add(m_app, "Mover");
        // add() asked for the bottom area again, so finding the top one shows that the stored area
        // wins over the argument.
        QCOMPARE(f.style->toolWindowInfo(a)->area, int(Qt::TopDockWidgetArea));
        QVERIFY(f.style->toolWindowInfo(a)->split);
        QVERIFY(a->isChecked());
        QVERIFY(f.style->areaBar(4)->dock2()->isVisible());
        QCOMPARE(f.style->areaBar(4)->dock2()->toolWidget(), f.style->toolWindowInfo(a)->widget);
    }

    void badStoredAreaFallsBack_data()
    {
        // None of these is a single area: 3 is left and right combined, 15 is all four, and 0 and
        // -8 name none. The area passed to add() must be used instead.
        QTest::addColumn<int>("stored");
        QTest::newRow("zero") << 0;
        QTest::newRow("three") << 3;
        QTest::newRow("all areas") << 15;
        QTest::newRow("negative") << -8;
    }
    void badStoredAreaFallsBack()
    {
        QFETCH(int, stored);
        settings()->setValue("split_area/Odd", stored);
        Frame f(m_app);
        QAction *a = f.add(m_app, "Odd", Qt::RightDockWidgetArea);
        QVERIFY(a);
        QCOMPARE(f.style->toolWindowInfo(a)->area, int(Qt::RightDockWidgetArea));
        a->setChecked(true);
        QVERIFY(f.style->areaBar(2)->dock1()->isVisible());
        // A move with a code outside the four areas changes nothing.
        f.style->moveToolWindow(Qt::RightDockWidgetArea, Qt::DockWidgetArea(3), a, false);
        QCOMPARE(f.style->toolWindowInfo(a)->area, int(Qt::RightDockWidgetArea));
    }

    void hideButtonUnchecksAndStaysHidden()
    {
        {
            Frame f(m_app);
            QAction *a = f.add(m_app, "Closer");
            a->setChecked(true);
            SplitDockWidget *dock = f.style->areaBar(8)->dock1();
            QVERIFY(dock->isVisible());
            // Hiding through the dock's own action must also uncheck the tool window's action, or
            // the saved state would bring the dock back.
            dock->hideAction()->trigger();
            QVERIFY(!dock->isVisible());
            QVERIFY(!a->isChecked());
            f.style->saveState();
        }
        Frame f(m_app);
        QAction *a = f.add(m_app, "Closer");
        QVERIFY(!a->isChecked());
        QVERIFY(!f.style->areaBar(8)->dock1()->isVisible());
    }

    void hideAllAndRestore()
    {
        Frame f(m_app);
        QAction *top = f.add(m_app, "Top", Qt::TopDockWidgetArea);
        QAction *bottom = f.add(m_app, "Bottom");
        QAction *right = f.add(m_app, "Right", Qt::RightDockWidgetArea);
        top->setChecked(true);
        right->setChecked(true);
        // The first call unchecks everything and remembers what was open; the second reopens just
        // that set, so the bottom window stays closed.
        f.style->showOrHideToolWindow();
        QVERIFY(!top->isChecked() && !right->isChecked() && !bottom->isChecked());
        f.style->showOrHideToolWindow();
        QVERIFY(top->isChecked() && right->isChecked());
        QVERIFY(!bottom->isChecked());

        bottom->setChecked(true);
        // This closes the top and bottom windows but leaves those at the side open.
        f.style->hideOutputWindow();
        QVERIFY(!top->isChecked());
        QVERIFY(!bottom->isChecked());
        QVERIFY(right->isChecked());
        QVERIFY(f.style->areaBar(2)->dock1()->isVisible());
    }

    void sideDocksAre180Wide()
    {
        Frame f(m_app);
        QAction *a = f.add(m_app, "Side", Qt::RightDockWidgetArea);
        a->setChecked(true);
        // The width settles only once the event loop has run the layout, so the comparison is
        // retried until it holds or times out.
        QTRY_COMPARE(f.style->areaBar(2)->dock1()->width(), 180);
    }

    void iconSizeSetting_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("px");
        QTest::newRow("0") << 0 << 16;
        QTest::newRow("2") << 2 << 20;
        QTest::newRow("4") << 4 << 24;
        // The other rows fit 16 plus twice the setting, but 7 falls back to 16 rather than giving
        // 30.
        QTest::newRow("7") << 7 << 16;
    }
    void iconSizeSetting()
    {
        QFETCH(int, setting);
        QFETCH(int, px);
        settings()->setValue("General/ToolBarIconSize", setting);
        Frame f(m_app);
        QCOMPARE(f.style->areaBar(4)->dock1()->titleToolBar()->iconSize(), QSize(px, px));
    }

    void removeToolWindowKeepsSettingsRecord()
    {
        Frame f(m_app);
        QAction *a = f.add(m_app, "Gone");
        a->setChecked(true);
        // Fetched before the removal, while the action still has its tool window info.
        QWidget *w = f.style->toolWindowInfo(a)->widget;
        QCOMPARE(f.style->findToolWindow(w), a);
        f.style->removeToolWindow(a);
        QVERIFY(!a->isChecked());
        QVERIFY(f.style->areaBar(8)->dock1()->windowActions().isEmpty());
        // The bar hides once its last tool window has gone.
        QVERIFY(f.style->areaBar(8)->toolBar()->isHidden());
        f.style->saveState();
        // Saving after the removal must leave the area on record (8 here), so a window added later
        // under the same id can find its place.
        QCOMPARE(settings()->value("split_area/Gone").toInt(), int(Qt::BottomDockWidgetArea));
    }
};

QTEST_MAIN(TestWindowStyle)
#include "tst_windowstyle.moc"
