// The whole application over simulated drives on a 1366x768 window: every function window the
// tree offers is seen when opened, also after every area of the docking area was closed, its
// button says whether it is open, and areas side by side keep the width their forms need.
#include "app/core/ZKApplication.h"
#include "device/catalogue/FuncCatalogue.h"
#include "device/docking/CDockWidgetCell.h"
#include "device/docking/DockPlacement.h"
#include "device/functions/FuncManager.h"
#include "device/project/DeviceApplication.h"
#include "devicelib/nodes/CommuNode.h"
#include "tests/launcher/LaunchedDrives.h"
#include "tests/support/ScreenHelpers.h"

#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/DockWidgetTab.h>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>


class tst_WindowPlacement : public QObject
{
    Q_OBJECT

    DeviceApplication *plugin() const { return m_run.plugin(); }
    ads::CDockManager *docks() const { return qobject_cast<ads::CDockManager *>(m_run.app()->dockManager()); }
    CDockWidgetCell *cell(int device, int func) const
    {
        return device < 0 ? plugin()->projectCells().value(func)
                           : plugin()->getFuncManager(device)->dockCells().value(func);
    }

    QList<CDockWidgetCell *> treeCells() const { return m_run.treeCells(); }

    static QString name(const CDockWidgetCell *c)
    {
        return QStringLiteral("%1 [%2]").arg(c->info().name).arg(c->deviceIndex());
    }

    void closeEveryArea()
    {
        for (ads::CDockAreaWidget *area : docks()->openedDockAreas())
            area->closeArea();
        QCoreApplication::processEvents();
        QVERIFY(docks()->openedDockAreas().isEmpty());
    }

    // Every button says whether its window is open; none is open without being placed.
    QStringList buttonsOffScreen() const
    {
        QStringList out;
        for (CDockWidgetCell *c : treeCells()) {
            const ads::CDockWidget *dock = c->dockWidget();
            const bool open = dock && !dock->isClosed() && dock->dockAreaWidget() &&
                              !dock->dockAreaWidget()->isHidden();
            if (c->action()->isChecked() != open)
                out << QStringLiteral("%1 checked %2 open %3").arg(name(c)).arg(c->action()->isChecked()).arg(open);
        }
        return out;
    }

    // The window is in front in an open area of the main window, its form drawn.
    static QString notShown(CDockWidgetCell *c)
    {
        ads::CDockWidget *dock = c->dockWidget();
        if (!dock)
            return name(c) + QStringLiteral(": no dock");
        if (!dock->isVisible() || !dock->widget() || !dock->widget()->isVisible())
            return name(c) + QStringLiteral(": not visible");
        if (!dock->isCurrentTab())
            return name(c) + QStringLiteral(": behind another tab");
        if (!c->action()->isChecked())
            return name(c) + QStringLiteral(": button off");
        return QString();
    }

    // The form of the window in front of `area` is drawn at least as wide as it needs: its
    // scroll area shows it without scrolling sideways.
    static QString squeezed(ads::CDockAreaWidget *area)
    {
        ads::CDockWidget *dock = area->currentDockWidget();
        QWidget *form = dock ? dock->widget() : nullptr;
        if (!form)
            return QString();
        int shown = form->width();
        for (QWidget *p = form->parentWidget(); p && p != dock; p = p->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
                shown = scroll->viewport()->width();
                break;
            }
        const int need = form->minimumSizeHint().width();
        if (shown >= need)
            return QString();
        return QStringLiteral("%1 shown %2 wide, needs %3").arg(dock->windowTitle()).arg(shown).arg(need);
    }

private slots:
    void initTestCase()
    {
        SimLauncher::Options o;
        // Two drives; the tool-bar test runs with one as well (its second registration).
        if (qEnvironmentVariableIsSet("ZK_PLACEMENT_DRIVES"))
            m_drives = qEnvironmentVariableIntValue("ZK_PLACEMENT_DRIVES");
        o.drives = m_drives;
        o.axes = 2;
        m_run.start(o);
        QVERIFY(plugin());
        QVERIFY(m_run.waitOnline());
        QMainWindow *window = m_run.app()->mainWindow();
        window->resize(1366, 768);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(window->size(), QSize(1366, 768));
    }

    void cleanupTestCase() { m_run.rig.reset(); }

    // All closed before any window was opened but the drive information, then every window
    // opened in turn: each shows in front as it opens, and every button keeps saying what is open.
    void windowsOpenedInTurnAfterTheAreasClosed()
    {
        closeEveryArea();
        QStringList hidden;
        for (CDockWidgetCell *c : treeCells()) {
            c->action()->trigger();
            QCoreApplication::processEvents();
            const QString missing = notShown(c);
            if (!missing.isEmpty())
                hidden << missing;
            hidden << buttonsOffScreen();
        }
        hidden.removeDuplicates();
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral("; "))));
    }

    // With every area closed, each window the tree offers is shown by one click of its button,
    // whether it was never opened or opened and closed before.
    void everyWindowShowsAfterTheAreasClosed()
    {
        const QList<CDockWidgetCell *> all = treeCells();
        QVERIFY(all.size() > 40);
        QStringList hidden;
        for (int round = 0; round < 2; ++round) {
            for (CDockWidgetCell *c : all) {
                closeEveryArea();
                c->action()->trigger();
                QCoreApplication::processEvents();
                const QString missing = notShown(c);
                if (!missing.isEmpty())
                    hidden << QStringLiteral("round %1: %2").arg(round).arg(missing);
            }
        }
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral("; "))));
        const QStringList off = buttonsOffScreen();
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("; "))));
    }

    // A second click on the window in front closes it; on a window behind another tab it
    // brings that window forward instead. The button follows.
    void secondClickClosesOrBringsForward()
    {
        closeEveryArea();
        CDockWidgetCell *params = cell(0, FuncName_UserParam);
        CDockWidgetCell *watch = cell(0, FuncName_Watch);
        params->action()->trigger();
        watch->action()->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(params->dockWidget()->dockAreaWidget(), watch->dockWidget()->dockAreaWidget());
        QCOMPARE(notShown(watch), QString());
        QVERIFY(params->action()->isChecked());
        QVERIFY(!params->dockWidget()->isCurrentTab());

        params->action()->trigger(); // behind 监视面板: comes forward, stays open
        QCoreApplication::processEvents();
        QCOMPARE(notShown(params), QString());

        params->action()->trigger(); // in front: closes
        QCoreApplication::processEvents();
        QVERIFY(params->dockWidget()->isClosed());
        QVERIFY(!params->action()->isChecked());
        QCOMPARE(notShown(watch), QString());
        const QStringList off = buttonsOffScreen();
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("; "))));
    }

    // 试运行 and 调谐 open an area beside the centre one; both keep the width their forms need,
    // and the centre windows opened afterwards go to the centre area, not the side strip. With
    // 机械特性分析 in the centre first there is no room for both side by side at 1366 px: the
    // side windows then join the centre area rather than squeeze it.
    void sideAreaKeepsFormsWhole_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<bool>("wideFirst");
        QTest::newRow("drive 0") << 0 << false;
        QTest::newRow("drive 1") << 1 << false;
        QTest::newRow("drive 0, 机械特性分析 first") << 0 << true;
    }

    void sideAreaKeepsFormsWhole()
    {
        QFETCH(int, device);
        QFETCH(bool, wideFirst);
        closeEveryArea();
        cell(device, FuncName_DeviceInfo)->action()->trigger();
        ads::CDockAreaWidget *centre = cell(device, FuncName_DeviceInfo)->dockWidget()->dockAreaWidget();
        QList<int> ids{FuncName_Trial, FuncName_Tunning, FuncName_UserParam, FuncName_Watch, FuncName_Error};
        if (wideFirst)
            ids.prepend(FuncName_MFC);
        QStringList cut;
        for (int id : qAsConst(ids)) {
            CDockWidgetCell *c = cell(device, id);
            c->action()->trigger();
            QCoreApplication::processEvents();
            QCOMPARE(notShown(c), QString());
            const bool side = c->info().dockArea == FuncDock_Right;
            ads::CDockAreaWidget *area = c->dockWidget()->dockAreaWidget();
            if (!side || wideFirst)
                QVERIFY2(area == centre, qPrintable(name(c)));
            else
                QVERIFY2(area != centre, qPrintable(name(c)));
            for (ads::CDockAreaWidget *open : docks()->openedDockAreas())
                cut << squeezed(open);
        }
        QCOMPARE(docks()->openedDockAreas().size(), wideFirst ? 1 : 2);
        cut.removeAll(QString());
        cut.removeDuplicates();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        // The other drive's side windows join the same area.
        CDockWidgetCell *other = cell(1 - device, FuncName_Trial);
        ads::CDockAreaWidget *sideArea = cell(device, FuncName_Trial)->dockWidget()->dockAreaWidget();
        other->action()->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(notShown(other), QString());
        QCOMPARE(other->dockWidget()->dockAreaWidget(), sideArea);
        QCOMPARE(squeezed(sideArea), QString());
    }

    // With the suite's drives at 1366 px, in every theme switched to live through the options
    // page, every button of the tool bars is on screen: the bars that do not fit go to a row
    // below, and no bar shows an overflow arrow (not even one with nothing behind it).
    void noButtonBehindTheOverflowArrow_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("width");
        for (const char *theme : {"Normal", "Dark", "Light"})
            QTest::newRow(theme) << QString() << QString::fromLatin1(theme) << 1366;
        QTest::newRow("Normal, wide window") << QString() << QStringLiteral("Normal") << 2400;
        // The drives' bars go back from the rows below to the main tool bar.
        QTest::newRow("Normal after Dark") << QStringLiteral("Dark") << QStringLiteral("Normal") << 1366;
    }

    void noButtonBehindTheOverflowArrow()
    {
        QFETCH(QString, before);
        QFETCH(QString, theme);
        QFETCH(int, width);
        QMainWindow *window = m_run.app()->mainWindow();
        if (!before.isEmpty())
            screens::setTheme(m_run.app(), before);
        screens::setTheme(m_run.app(), theme);
        window->resize(width, 768);
        QTRY_COMPARE(window->width(), width);
        // The general bar, each drive's bar and the right-hand bar with 选项.
        const int drives = plugin()->getDeviceIndexList().size();
        QCOMPARE(drives, m_drives);
        auto hiddenButtons = [&] {
            QStringList hidden;
            int buttons = 0;
            for (QToolBar *bar : window->findChildren<QToolBar *>()) {
                if (!bar->isVisible() || bar->window() != window)
                    continue;
                // An arrow in a row hides bars, in a drive's bar buttons; one shown over nothing
                // still says something is hidden.
                const auto arrows = bar->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"),
                                                                     Qt::FindDirectChildrenOnly);
                for (QToolButton *arrow : arrows)
                    if (arrow->isVisible())
                        hidden << QStringLiteral("%1: overflow arrow shown, %2 px wide of %3 asked")
                                      .arg(bar->objectName())
                                      .arg(bar->width())
                                      .arg(bar->sizeHint().width());
                for (QAction *a : bar->actions()) {
                    if (a->isSeparator() || !a->isVisible() || a->text().isEmpty())
                        continue;
                    QWidget *button = bar->widgetForAction(a);
                    ++buttons;
                    if (!button || !button->isVisible() || button->visibleRegion().boundingRect() != button->rect())
                        hidden << QStringLiteral("%1: %2").arg(bar->objectName(), a->text());
                }
            }
            if (buttons < 4 + drives * 9 + 4)
                hidden << QStringLiteral("%1 buttons shown").arg(buttons);
            return hidden;
        };
        QStringList hidden;
        QTRY_VERIFY2((hidden = hiddenButtons()).isEmpty(), qPrintable(hidden.join(QStringLiteral("; "))));
        QVERIFY(window->rect().contains(window->centralWidget()->geometry()));
        window->resize(1366, 768);
        QTRY_COMPARE(window->width(), 1366);
        if (theme != QLatin1String("Normal"))
            screens::setTheme(m_run.app(), QStringLiteral("Normal"));
    }

    // What a tab shows of its title in a given width: whole where it fits, else the function's
    // name cut after whole characters before the drive's part, which stays whole; a window of
    // the project has no drive's part and is cut at its end.
    void titleFitsBeforeItsEnd_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("fits");  // the text whose width is given
        QTest::addColumn<QString>("shown"); // exactly, when given; else the longest start that fits
        const QString e(QChar(0x2026));
        QTest::newRow("room") << "驱动器信息 - Node 0" << 9 << "驱动器信息 - Node 0" << "驱动器信息 - Node 0";
        QTest::newRow("a little short") << "驱动器信息 - Node 1" << 9 << "驱动器信 - Node 1" << "";
        QTest::newRow("the first character only") << "驱动器信息 - Node 1" << 9 << "驱" + e + " - Node 1"
                                                   << "驱" + e + " - Node 1";
        QTest::newRow("less than the drive's part") << "参数编辑 - Node 12" << 10 << "Node 12" << "";
        QTest::newRow("project window") << "软件示波器" << 0 << "软件示" << "";
    }

    void titleFitsBeforeItsEnd()
    {
        QFETCH(QString, title);
        QFETCH(int, end);
        QFETCH(QString, fits);
        QFETCH(QString, shown);
        const QFontMetrics fm(QApplication::font());
        const int width = fm.horizontalAdvance(fits);
        const QString got = DockPlacement::fittedTitle(title, end, fm, width);
        QVERIFY2(fm.horizontalAdvance(got) <= width, qPrintable(got));
        if (!shown.isEmpty()) {
            QCOMPARE(got, shown);
            return;
        }
        const QChar e(0x2026);
        const QString tail = title.right(end);
        if (got.startsWith(e)) {
            // Not even the first character of the name: the end alone, cut at its start.
            QVERIFY2(fm.horizontalAdvance(title.left(1) + e + tail) > width, qPrintable(got));
            QVERIFY2(tail.endsWith(got.mid(1)) && got.size() > 2, qPrintable(got));
            return;
        }
        QVERIFY2(got.endsWith(e + tail), qPrintable(got));
        const QString start = got.chopped(tail.size() + 1);
        QVERIFY2(!start.isEmpty() && title.startsWith(start), qPrintable(got));
        // One character more would not fit.
        QVERIFY2(fm.horizontalAdvance(title.left(start.size() + 1) + e + tail) > width, qPrintable(got));
    }

    // Every centre window of both drives in one area: the tab row has no room for every whole
    // title, and a title is shortened after a whole character with "…" before its drive's part,
    // never cut through a character by its tab or the row; the tab of the window in front is
    // wholly in view.
    void tabTitlesElideWholeCharacters()
    {
        closeEveryArea();
        QList<CDockWidgetCell *> centre;
        for (CDockWidgetCell *c : treeCells())
            if (c->deviceIndex() >= 0 && c->info().dockArea == FuncDock_Center) {
                c->action()->trigger();
                centre << c;
            }
        QTest::qWait(50);
        QCoreApplication::processEvents();
        QCOMPARE(docks()->openedDockAreas().size(), 1);
        QStringList cut;
        int elided = 0;
        int whole = 0;
        for (CDockWidgetCell *c : qAsConst(centre)) {
            ads::CDockWidgetTab *tab = c->dockWidget()->tabWidget();
            QWidget *row = tab->parentWidget();
            // Tabs scrolled out of the row are listed in its menu; only those shown count.
            if (!tab->isVisible() || !row || !row->visibleRegion().boundingRect().contains(tab->geometry()))
                continue;
            for (QLabel *label : tab->findChildren<QLabel *>()) {
                const QString shown = label->QLabel::text();
                if (shown.isEmpty())
                    continue;
                const QString title = c->dockWidget()->windowTitle();
                // The drive's part stays whole; the function's name is cut before it.
                const int node = title.lastIndexOf(QStringLiteral(" - Node "));
                const QString tail = node >= 0 ? title.mid(node) : QString();
                const QString head = shown.endsWith(tail) ? shown.chopped(tail.size()) : QString();
                if (shown == title) {
                    ++whole;
                } else if (head.endsWith(QChar(0x2026)) && title.startsWith(head.chopped(1))) {
                    ++elided;
                } else {
                    cut << QStringLiteral("'%1' shows '%2'").arg(title, shown);
                }
                if (label->visibleRegion().boundingRect().width() < label->fontMetrics().horizontalAdvance(shown))
                    cut << QStringLiteral("'%1' drawn narrower than its text: %2 of %3 px for '%4'")
                               .arg(title)
                               .arg(label->visibleRegion().boundingRect().width())
                               .arg(label->fontMetrics().horizontalAdvance(shown))
                               .arg(shown);
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        QVERIFY2(elided + whole >= 4, qPrintable(QStringLiteral("%1 %2").arg(elided).arg(whole)));
        QVERIFY2(elided > 0, "every title fits: the row is not full");

        // The window in front shows its whole tab, the one opened last at the row's end as each
        // one brought forward after it: the row scrolls to it.
        auto tabCut = [](CDockWidgetCell *c) {
            ads::CDockWidgetTab *tab = c->dockWidget()->tabWidget();
            QWidget *row = tab->parentWidget();
            const QRect shown = row ? row->visibleRegion().boundingRect() : QRect();
            if (tab->isVisible() && shown.contains(tab->geometry()))
                return QString();
            return QStringLiteral("'%1' tab at %2..%3, the row shows %4..%5")
                .arg(c->dockWidget()->windowTitle())
                .arg(tab->geometry().left())
                .arg(tab->geometry().right())
                .arg(shown.left())
                .arg(shown.right());
        };
        QString cutTab;
        QVERIFY(centre.last()->dockWidget()->isCurrentTab());
        QTRY_VERIFY2((cutTab = tabCut(centre.last())).isEmpty(), qPrintable(cutTab));
        for (CDockWidgetCell *c : centre.mid(0, centre.size() - 1)) {
            c->action()->trigger();
            QVERIFY(c->dockWidget()->isCurrentTab());
            QTRY_VERIFY2((cutTab = tabCut(c)).isEmpty(), qPrintable(cutTab));
        }
    }

private:
    LaunchedDrives m_run;
    int m_drives = 2;
};

QTEST_MAIN(tst_WindowPlacement)
#include "tst_windowplacement.moc"
