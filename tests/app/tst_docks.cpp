// Tool-window docks on their own.
#include "app/core/AppMain.h"
#include "app/docking/SplitDockWidget.h"

#include <QComboBox>
#include <QMenu>
#include <QMainWindow>
#include <QSignalSpy>
#include <QToolBar>
#include <QtTest>

// Checks that a dock keeps its checkable window actions, combo box, title and tool bar in step.
// The tests drive it from several sides, by checking an action, choosing a combo index, triggering
// a menu entry or switching to floating, and then look at the other parts. Each one builds a bare
// QMainWindow on the stack with the dock as its child, so both go away together and no state
// passes between tests.
class TestDocks : public QObject
{
    Q_OBJECT
private:
    // The id serves as both text and object name; the dock's combo box returns it as item data.
    // The action must be checkable because its checked state is what makes it current.
    static QAction *toolWindowAction(QObject *parent, const QString &id)
    {
        auto *a = new QAction(id, parent);
        a->setCheckable(true);
        a->setObjectName(id);
        return a;
    }

private slots:
    void initTestCase()
    {
        initAppResources();
        // QSignalSpy stores signal arguments as variants, which needs the enum known to the
        // meta-type system before the spy records a move.
        qRegisterMetaType<Qt::DockWidgetArea>("Qt::DockWidgetArea");
    }

    void selectionRuleAndCombo()
    {
        QMainWindow w;
        auto *dock = new SplitDockWidget(QSize(16, 16), &w);
        dock->setupArea(Qt::BottomDockWidgetArea, false);
        QAction *a = toolWindowAction(&w, "A");
        QAction *b = toolWindowAction(&w, "B");
        dock->addWindowAction(a, "Alpha");
        dock->addWindowAction(b, "Beta");
        dock->addWindowAction(a, "Alpha"); // once only
        QCOMPARE(dock->comboBox()->count(), 2);
        QCOMPARE(dock->comboBox()->itemText(0), QStringLiteral("Alpha"));
        QCOMPARE(dock->comboBox()->itemData(1).toString(), QStringLiteral("B"));

        // Selecting works from the action's side too: checking it makes it current without any
        // call to the dock.
        a->setChecked(true);
        QCOMPARE(dock->currentAction(), a);
        // The index leads to the action, whose check then unchecks the other one, so at most one
        // window is current.
        dock->activeComboBoxIndex(1);
        QVERIFY(b->isChecked());
        QVERIFY(!a->isChecked());
        QCOMPARE(dock->currentAction(), b);
        QCOMPARE(dock->comboBox()->currentIndex(), 1);
        dock->activeComboBoxIndex(7); // out of range: nothing
        QCOMPARE(dock->currentAction(), b);

        dock->setTitle("Beta");
        QCOMPARE(dock->windowTitle(), QStringLiteral("BottomDockWidget  -  Beta"));

        // Unchecking the current action leaves none current; the dock does not fall back to Alpha.
        b->setChecked(false);
        QCOMPARE(dock->currentAction(), nullptr);

        a->setChecked(true);
        // Removing the current action clears the selection and drops its combo entry. Beta stays
        // listed but is not selected in its place, and the title is left alone.
        dock->removeWindowAction(a);
        QCOMPARE(dock->currentAction(), nullptr);
        QCOMPARE(dock->comboBox()->count(), 1);
        QCOMPARE(dock->windowActions(), QList<QAction *>{b});
        QCOMPARE(dock->windowTitle(), QStringLiteral("BottomDockWidget  -  Beta"));

        delete b; // a destroyed current leaves nothing dangling
        QCOMPARE(dock->currentAction(), nullptr);
    }

    void toolWidgetsReplaceToolActions()
    {
        QMainWindow w;
        auto *dock = new SplitDockWidget(QSize(16, 16), &w);
        dock->setupArea(Qt::LeftDockWidgetArea, true);
        auto *act = new QAction("x", dock);
        dock->setToolActions({act});
        QVERIFY(dock->titleToolBar()->actions().contains(act));
        auto *label = new QWidget();
        // Widgets take the place of the earlier actions instead of joining them. act still exists,
        // as the dock is its parent, so looking it up in the tool bar is valid.
        dock->setToolWidgets({label});
        QVERIFY(!dock->titleToolBar()->actions().contains(act));
        QCOMPARE(dock->toolActions().size(), 1);
        QCOMPARE(dock->titleToolBar()->widgetForAction(dock->toolActions().first()), label);
    }

    void moveMenuAsksForMove()
    {
        QMainWindow w;
        auto *dock = new SplitDockWidget(QSize(16, 16), &w);
        dock->setupArea(Qt::TopDockWidgetArea, false);
        QStringList texts;
        for (QAction *a : dock->moveMenu()->actions())
            texts << a->text();
        // The dock's own area, Top, is left out; the three others appear plain and split, 3 * 2 =
        // 6 entries, which puts "Left (Split)" at index 3.
        QCOMPARE(texts, (QStringList{"Bottom", "Bottom (Split)", "Left", "Left (Split)", "Right", "Right (Split)"}));
        QAction *tw = toolWindowAction(&w, "T");
        dock->addWindowAction(tw, "T");
        // The signal carries the current action, so one has to be checked before the menu entry is
        // triggered.
        tw->setChecked(true);
        QSignalSpy spy(dock, &SplitDockWidget::moveActionTo);
        dock->moveMenu()->actions().at(3)->trigger(); // Left (Split)
        QCOMPARE(spy.count(), 1);
        // Argument order: area left, area wanted, the action to move, and whether to split.
        QCOMPARE(spy.at(0).at(0).toInt(), int(Qt::TopDockWidgetArea));
        QCOMPARE(spy.at(0).at(1).toInt(), int(Qt::LeftDockWidgetArea));
        QCOMPARE(spy.at(0).at(2).value<QAction *>(), tw);
        QCOMPARE(spy.at(0).at(3).toBool(), true);
    }

    void floatRoundTrip()
    {
        QMainWindow w;
        auto *dock = new SplitDockWidget(QSize(16, 16), &w);
        dock->setupArea(Qt::BottomDockWidgetArea, false);
        w.addDockWidget(Qt::BottomDockWidgetArea, dock);
        w.show();
        dock->setFloatingWindow(true);
        QVERIFY(dock->isFloating());
        QVERIFY(!dock->hideAction()->isVisible());
        // While floating, the tool bar sits inside the dock's content instead of serving as its
        // title bar; docking again has to reverse that.
        QCOMPARE(dock->titleBarWidget(), nullptr);
        QCOMPARE(dock->titleToolBar()->parentWidget(), dock->widget());
        QVERIFY(dock->floatAction()->isChecked());
        dock->setFloatingWindow(false);
        QVERIFY(!dock->isFloating());
        QVERIFY(dock->hideAction()->isVisible());
        QCOMPARE(dock->titleBarWidget(), dock->titleToolBar());
        QVERIFY(!dock->floatAction()->isChecked());
        // Without this feature the user cannot detach the dock by Qt's own title bar handling, so
        // floating goes through the dock's own switch, which also moves the tool bar.
        QVERIFY(!(dock->features() & QDockWidget::DockWidgetFloatable));
    }

    void paintsGrayFrame()
    {
        QMainWindow w;
        auto *dock = new SplitDockWidget(QSize(16, 16), &w);
        // The fixed size places the two samples: (0, 30) is halfway down the left edge and (50, 0)
        // is halfway along the top one.
        dock->resize(100, 60);
        const QImage img = dock->grab().toImage();
        QCOMPARE(img.pixelColor(0, 30), QColor("darkGray"));
        QCOMPARE(img.pixelColor(50, 0), QColor("darkGray"));
    }
};

QTEST_MAIN(TestDocks)
#include "tst_docks.moc"
