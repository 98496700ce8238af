// The frame as start-up builds it: actions, menus, tool bars, the event log.
#include "app/api/ActionInfo.h"
#include "app/docking/ActionManager.h"
#include "app/core/AppMain.h"
#include "app/api/IActionContext.h"
#include "app/docking/SplitActionToolBar.h"
#include "app/docking/SplitDockWidget.h"
#include "app/docking/SplitWindowStyle.h"
#include "app/core/SystemHooks.h"
#include "app/log/TextOutput.h"
#include "app/docking/ToolMainWindow.h"
#include "app/core/ZKApplication.h"
#include "tests/support/AppRig.h"

#include <QMainWindow>
#include <QTextBlock>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

class TestAppFrame : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<AppRig> m_rig;
    ZKTW::ZKApplication *m_app = nullptr;
    ActionManager *registry() { return static_cast<ActionManager *>(m_app->actionManager()); }
    SplitWindowStyle *style()
    {
        return static_cast<SplitWindowStyle *>(static_cast<ToolMainWindow *>(m_app->mainWindow())->windowStyle());
    }

private slots:
    void initTestCase()
    {
        AppRig::Options o;
        o.endProcess = [](int) {};
        o.beforeInit = [](ZKTW::ZKApplication *app) {
            // A user key stored before start-up wins over the default.
            app->settings()->setValue("keybord_shortcuts/action/About", "F1");
        };
        m_rig = std::make_unique<AppRig>(o);
        m_app = m_rig->app();
    }

    void cleanupTestCase()
    {
        m_rig.reset(); // everything built here must go with it (leak-checked build)
    }

    void registeredActions()
    {
        QCOMPARE(m_app->exitAction()->shortcut(), QKeySequence("Ctrl+Q"));
        QCOMPARE(m_app->fullScreenAction()->shortcut(), QKeySequence("Ctrl+Shift+F11"));
        ActionInfo *about = registry()->actionInfo("action/About");
        QVERIFY(about);
        QVERIFY(about->defaultShortcuts.isEmpty());
        QCOMPARE(about->shortcuts, QStringLiteral("F1"));
        ActionInfo *toggle = registry()->actionInfo("toolbar_visable");
        QVERIFY(toggle);
        QCOMPARE(toggle->action->shortcut(), QKeySequence("Ctrl+T"));
        QCOMPARE(toggle->action->toolTip(), toggle->action->text() + " (Ctrl+T)");
        QCOMPARE(registry()->actionInfo("ToolWindow_EventLog")->action->shortcut(), QKeySequence("Alt+0"));
        QVERIFY(registry()->findActionContext("app"));
        QCOMPARE(registry()->actionContextNames(), QStringList{"App"});
        // Exit and tool-bar toggle fire although the menu bar is hidden.
        QVERIFY(m_app->mainWindow()->actions().contains(m_app->exitAction()));
        QVERIFY(m_app->mainWindow()->actions().contains(toggle->action));
        QCOMPARE(registry()->menuIds(), (QStringList{"menu/help", "menu/tools", "menu/view"}));
        QVERIFY(registry()->menu("menu/tools")->actions().contains(m_app->outputAction()));
    }

    void userShortcutsStoredOnlyWhileDifferent()
    {
        QSettings *s = m_app->settings();
        registry()->setActionShortcuts("action/FullScreen", "F11");
        QCOMPARE(s->value("keybord_shortcuts/action/FullScreen").toString(), QStringLiteral("F11"));
        QCOMPARE(m_app->fullScreenAction()->shortcut(), QKeySequence("F11"));
        registry()->setActionShortcuts("action/FullScreen", "ctrl+shift+f11");
        QVERIFY(!s->contains("keybord_shortcuts/action/FullScreen"));
        const QString tip = m_app->fullScreenAction()->toolTip();
        registry()->setActionShortcuts("action/FullScreen", "");
        QVERIFY(m_app->fullScreenAction()->shortcut().isEmpty());
        QCOMPARE(m_app->fullScreenAction()->toolTip(), tip);
        QCOMPARE(s->value("keybord_shortcuts/action/FullScreen").toString(), QString());
        QVERIFY(s->contains("keybord_shortcuts/action/FullScreen"));
        registry()->setActionShortcuts("action/FullScreen", "Ctrl+Shift+F11");
        registry()->setActionShortcuts("no/such/id", "F2"); // ignored
        QVERIFY(!s->contains("keybord_shortcuts/no/such/id"));
    }

    void contextsFollowTheirOwners()
    {
        auto *owner = new QObject;
        auto *action = new QAction("probe", owner);
        registry()->regAction(owner, "Probe", action, "probe/id", "Ctrl+9", false);
        QCOMPARE(action->shortcut(), QKeySequence("Ctrl+9"));
        QCOMPARE(action->data().toString(), QStringLiteral("probe/id"));
        QVERIFY(registry()->findActionContext("PROBE"));
        delete owner;
        QVERIFY(!registry()->findActionContext("Probe"));
        QVERIFY(!registry()->actionInfo("probe/id"));
    }

    void toolBarOrder()
    {
        QToolBar *main = registry()->mainToolBar();
        QToolBar *general = registry()->toolBar("toolbar/General");
        QToolBar *right = registry()->toolBar("toolbar/General_Right");
        QToolBar *extra = registry()->insertToolBar("toolbar/Extra", "x", QString(), QString());
        QVERIFY(general && right && extra);
        QList<QWidget *> order;
        for (QAction *a : main->actions())
            order << main->widgetForAction(a);
        QCOMPARE(order, (QList<QWidget *>{general, extra, right}));
        QCOMPARE(registry()->insertToolBar("toolbar/Extra", "other", QString(), QString()), extra);

        auto *one = new QAction("one", extra);
        auto *two = new QAction("two", extra);
        QAction *sep1 = registry()->addToolBarAction("toolbar/Extra", one);
        QAction *sep2 = registry()->addToolBarAction("toolbar/Extra", two);
        QVERIFY(sep1->isSeparator() && sep2->isSeparator());
        QCOMPARE(extra->actions(), (QList<QAction *>{one, sep1, two, sep2}));
        QCOMPARE(registry()->addToolBarAction("toolbar/None", one), nullptr);

        QStringList texts;
        for (QAction *a : right->actions())
            if (!right->widgetForAction(a) || qobject_cast<QToolButton *>(right->widgetForAction(a)))
                texts << a->text();
        QCOMPARE(texts, (QStringList{"选项", "全屏", "关于软件", "帮助"}));
        QCOMPARE(main->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }

    void startUpLineIsBlue()
    {
        TextOutput *log = m_app->outputWindow();
        QVERIFY(log);
        QTRY_VERIFY(log->toPlainText().contains("App: Finished loading"));
        const QString line = log->document()->firstBlock().text();
        QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d App: Finished loading$").match(line).hasMatch(),
                 qPrintable(line));
        QTextCursor c(log->document()->firstBlock());
        c.movePosition(QTextCursor::EndOfBlock);
        QCOMPARE(c.charFormat().foreground().color().rgb(), QColor("#0055ff").rgb());
        QVERIFY(!m_app->outputAction()->isChecked());
        QCOMPARE(style()->areaBar(8)->dock1()->windowActions(), QList<QAction *>{m_app->outputAction()});
    }

    void errorLineOpensTheLogInRed()
    {
        SplitDockWidget *dock = style()->areaBar(8)->dock1();
        QVERIFY(!dock->isVisible());
        m_app->slot_addLogMsg("Drive", "link lost", true);
        QVERIFY(m_app->outputAction()->isChecked());
        QVERIFY(dock->isVisible());
        QCOMPARE(dock->toolWidget(), m_app->outputWindow());
        QCOMPARE(dock->windowTitle(), QStringLiteral("BottomDockWidget  -  事件日志"));
        QTextCursor c(m_app->outputWindow()->document()->lastBlock().previous());
        c.movePosition(QTextCursor::EndOfBlock);
        QCOMPARE(c.charFormat().foreground().color().rgb(), QColor(Qt::red).rgb());
        QVERIFY(c.block().text().endsWith("Drive: link lost"));

        // The side button of the status bar hides it again.
        dock->hideAction()->trigger();
        QVERIFY(!m_app->outputAction()->isChecked());
        m_app->slot_addLogMsg("App", "plain", false);
        QVERIFY(!m_app->outputAction()->isChecked());
    }

    void themeChangeResetsIcons()
    {
        m_app->settings()->setValue("App/Qss", "Dark");
        m_app->slot_applyOption("option/app");
        const QImage img = m_app->exitAction()->icon().pixmap(32, 32).toImage();
        int white = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                white += img.pixelColor(x, y).alpha() == 255 && img.pixel(x, y) == qRgb(255, 255, 255);
        QVERIFY(white > 50);
        m_app->settings()->setValue("App/Qss", "Normal");
    }
};

QTEST_MAIN(TestAppFrame)
#include "tst_appframe.moc"
