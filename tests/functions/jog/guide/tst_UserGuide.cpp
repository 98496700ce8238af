/*
 * Tests the guide function as the application's function registry builds it, with one step view
 * for each of the two axes of the test rig. make() creates a fresh function per test, and the
 * tests reach the views through its axis parts. They cover how it is registered, how views and
 * panels belong together, the walk driven by real timers, and pictures saved per theme. The rig,
 * its theme and the walk's counters outlive a single test, so tests put the Light theme back and
 * init() resets the counters.
 */
#include "device/functions/FuncManager.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "functions/jog/guide/FSMConfigWidget.h"
#include "functions/jog/guide/UserGuideAxisFunc.h"
#include "functions/jog/guide/UserGuideFunc.h"
#include "tests/functions/jog/JogShots.h"
#include "tests/functions/parameters/ParamAppRig.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <memory>

class tst_UserGuide : public QObject
{
    Q_OBJECT

    ParamAppRig r;

    // The registry hands back a plain interface pointer that the caller owns. An object of another
    // class is deleted here and the result is null, so callers that check it fail cleanly.
    std::unique_ptr<UserGuideFunc> make()
    {
        ZKTW::IFunction *fn = r.plugin()->functionRegistry().createDeviceFunction(FuncName_UserGuide, 0, r.app());
        auto *guide = qobject_cast<UserGuideFunc *>(fn);
        if (!guide)
            delete fn;
        return std::unique_ptr<UserGuideFunc>(guide);
    }

private slots:
    void initTestCase()
    {
        // The rig is started with two axes, which the tests below rely on. If either check fails,
        // QtTest runs none of the test functions.
        QVERIFY(r.start(2));
        QVERIFY(r.stopMonitor());
    }

    void init() { FSMConfigWidget::resetDemoStepper(); }

    // The family builds the class, but the device offers no way to open it.
    void factoryCaseWithoutDock()
    {
        // The function manager must not hold, dock or list the function, while the registry can
        // still build it on request.
        FuncManager *fm = r.plugin()->getFuncManager(0);
        QVERIFY(!fm->getIFunction(FuncName_UserGuide));
        QVERIFY(!fm->dockCells().contains(FuncName_UserGuide));
        QVERIFY(!fm->registrationOrder().contains(FuncName_UserGuide));
        std::unique_ptr<UserGuideFunc> f = make();
        QVERIFY(f);
        QCOMPARE(f->info().key, QStringLiteral("func/UserGuide"));
        QCOMPARE(f->info().name, QStringLiteral("用户向导"));
    }

    void oneViewPerAxis()
    {
        std::unique_ptr<UserGuideFunc> f = make();
        auto *multi = qobject_cast<BaseMutiAxisWidget *>(f->widget().data());
        QVERIFY(multi);
        QCOMPARE(multi->axisPanels().size(), 2);
        QVERIFY(!multi->pushButton_all->isHidden());
        QList<QPointer<FSMConfigWidget>> views;
        for (int a = 0; a < 2; ++a) {
            UserGuideAxisFunc *part = f->axisFuncs().at(a);
            QCOMPARE(part->info().key, QStringLiteral("func/UserGuide"));
            FSMConfigWidget *v = part->view();
            // The axis part's widget, the panel in the multi-axis window and the view are one and
            // the same object, not wrappers around each other.
            QCOMPARE(part->widget().data(), static_cast<QWidget *>(v));
            QCOMPARE(multi->axisPanels().at(a), static_cast<QWidget *>(v));
            QVERIFY(multi->isAncestorOf(v));
            QCOMPARE(v->currentStep(), 0);
            QVERIFY(v->blinkTimer()->isActive());
            // The arrows are in the application's resources.
            for (QLabel *arrow : v->arrows())
                QCOMPARE(arrow->pixmap(Qt::ReturnByValue).size(), QSize(36, 37));
            views << v;
        }
        QVERIFY(views.at(0) != views.at(1));
        // The view keeps its own theme whatever the application's.
        screens::setTheme(r.app(), QStringLiteral("Dark"));
        // The title label taking the Dark axis colour proves that the theme change reached the
        // window, so the view staying Light is not just a missed update.
        f->applyOption(QStringLiteral("option/app"));
        QVERIFY(multi->titleLabels().at(0)->styleSheet().contains(multi->axisColor(QStringLiteral("Dark"), 0)));
        QCOMPARE(views.at(0)->theme(), QStringLiteral("Light"));
        QCOMPARE(views.at(0)->lamps().at(3)->styleSheet(),
                 FSMConfigWidget::lampStyleSheet(FSMConfigWidget::stateColor(3, QStringLiteral("Light"))));
        screens::setTheme(r.app(), QStringLiteral("Light"));
        // Destroying the function must take the window and both views with it; the guarded
        // pointers show whether it did.
        f.reset();
        for (const QPointer<FSMConfigWidget> &v : views)
            QVERIFY(v.isNull());
    }

    // With both views running, their timers share the walk's counters: the first advance
    // comes after ten blinks in all, 2.5 s of the two 500 ms timers.
    void walksByItself()
    {
        std::unique_ptr<UserGuideFunc> f = make();
        FSMConfigWidget *a = f->axisFuncs().at(0)->view();
        FSMConfigWidget *b = f->axisFuncs().at(1)->view();
        // Two timers give four blinks a second. Blink 10 comes at about 2.5 s and sets demoStep()
        // to 1, blink 19 at about 4.75 s sets it to 2, and the 12 s limit leaves room for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(FSMConfigWidget::demoStep() >= 2, 12000);
        // Which view receives the 19th blink depends on the order in which the timers fire, so
        // either may have moved.
        const bool moved = a->currentStep() == 1 || b->currentStep() == 1;
        QVERIFY(moved);
        QVERIFY(a->textBrowser->toPlainText().contains(QStringLiteral("FSMConfigWidget::slot_show"))
                || b->textBrowser->toPlainText().contains(QStringLiteral("FSMConfigWidget::slot_show")));
    }

    // Both axes mid-walk per theme: axis A on step 2 (yellow, page "button3"), axis B on step 4.
    // Written for a person to look at.
    void shots_data()
    {
        jogshots::addThemeRows();
    }

    void shots()
    {
        QFETCH(QString, theme);
        screens::setTheme(r.app(), theme);
        std::unique_ptr<UserGuideFunc> f = make();
        QWidget *w = f->widget();
        jogshots::showAllAxes(w, 1200, 700);
        FSMConfigWidget *a = f->axisFuncs().at(0)->view();
        FSMConfigWidget *b = f->axisFuncs().at(1)->view();
        // 9 * 3 + 1 = 28 calls: the walk advances on the 10th, 19th and 28th, and the last of
        // these makes step 2 current.
        for (int i = 0; i < 9 * 3 + 1; ++i)
            a->slot_show();
        QCOMPARE(a->currentStep(), 2);
        b->setCurrentState(4, 4);
        // Dark captions on the light lamps whatever the application's theme.
        for (QLabel *lamp : a->lamps())
            QCOMPARE(lamp->palette().color(QPalette::WindowText), QColor(0x19, 0x23, 0x2D));
        // save() runs the event loop for 200 ms before grabbing. A tick in that time could turn a
        // lamp grey or move the walk, so both timers are stopped first.
        a->blinkTimer()->stop();
        b->blinkTimer()->stop();
        QVERIFY(jogshots::save(w, QStringLiteral("userguide"), theme));
        // The rig's application is shared with the other tests and rows, so the theme is put back.
        screens::setTheme(r.app(), QStringLiteral("Light"));
    }
};

QTEST_MAIN(tst_UserGuide)
#include "tst_UserGuide.moc"
