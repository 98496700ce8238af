/*
 * Checks the step-by-step procedure view: a column of lamps joined by arrows, a page area that
 * follows the current step, a log, and a timer that blinks the current step and walks the built-in
 * demo. Tests mostly call setCurrentState() and slot_show() directly and compare style sheets,
 * arrow pixels, the placed page and the log text with expected values built by the helpers below.
 * The walk's counters are shared by all views, so init() resets them before each test. Only the
 * last test runs the event loop, after its view is gone, so elsewhere the explicit calls alone
 * decide how far blink and walk have got.
 */
#include "functions/jog/guide/FSMConfigWidget.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Each log entry ends with the name of the function that wrote it, which lets the tests tell a
// step change from an advance of the walk.
const QString kSetLog = QStringLiteral("FSMConfigWidget::setCurrentState");
const QString kShowLog = QStringLiteral("FSMConfigWidget::slot_show");

// Converting to QImage makes the comparisons look at pixels instead of at pixmap handles.
QImage image(const QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

// The expected arrow is always taken from the Light set, because that is the theme a new view has
// and none of these tests changes it.
QImage arrowOf(int lampState)
{
    return QPixmap(FSMConfigWidget::stateImage(lampState, QStringLiteral("Light"))).toImage();
}

// Builds the expected sheet with the widget's own static functions. Their literal results are
// pinned separately by colourAndImageTable and lampStyleSheet.
QString lampOf(int lampState)
{
    return FSMConfigWidget::lampStyleSheet(FSMConfigWidget::stateColor(lampState, QStringLiteral("Light")));
}

// The widget shown in the page column, or null.
QWidget *shownPage(const FSMConfigWidget &v)
{
    // Any count other than one gives null, so a match with a page also proves that the previous
    // page was taken out of the layout.
    if (v.verticalLayout->count() != 1)
        return nullptr;
    return v.verticalLayout->itemAt(0)->widget();
}

// Runs the blink/walk step n times.
void show(FSMConfigWidget &v, int n)
{
    // Calling the slot directly replaces waiting for timer ticks and keeps the number of counted
    // calls exact.
    for (int i = 0; i < n; ++i)
        v.slot_show();
}

// Builds a configuration whose page numbers differ from its step numbers: step 0 uses page 0, step
// 1 has none (-1) and step 2 uses page 1. The pages are created without a parent, and the view
// given the configuration deletes them. The optional list receives guarded pointers, which turn
// null when that happens.
S_FSMConfig threeSteps(QList<QPointer<QWidget>> *pages = nullptr)
{
    S_FSMConfig c;
    for (int i = 0; i < 2; ++i) {
        auto *w = new QLabel(QStringLiteral("page%1").arg(i));
        c.pages << w;
        if (pages)
            *pages << w;
    }
    c.steps << S_FSMStep{QStringLiteral("a"), QStringLiteral("ta"), 0, 1}
            << S_FSMStep{QStringLiteral("b"), QStringLiteral("tb"), -1, 2}
            << S_FSMStep{QStringLiteral("c"), QStringLiteral("tc"), 1, 4};
    return c;
}

} // namespace

class tst_FSMConfigWidget : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function and every data row. Without it, calls counted in
    // one test would bring the next test's first advance forward.
    void init() { FSMConfigWidget::resetDemoStepper(); }

    void colourAndImageTable_data()
    {
        QTest::addColumn<int>("lampState");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("imagePath");
        struct Row { int state; const char *name; QColor light, dark, other; };
        const Row rows[] = {
            {0, "gray", QColor(180, 180, 180), QColor(100, 100, 100), QColor(196, 196, 196)},
            {1, "blue", QColor(92, 167, 205), QColor(45, 82, 100), QColor(115, 208, 255)},
            {2, "yellow", QColor(205, 205, 84), QColor(100, 100, 41), QColor(255, 255, 105)},
            {3, "green", QColor(117, 205, 138), QColor(57, 100, 67), QColor(188, 217, 123)},
            {4, "red", QColor(205, 126, 125), QColor(100, 61, 61), QColor(255, 158, 155)},
        };
        // Five states in three themes give 15 rows. The file name carries a theme suffix for Light
        // and Dark but none for the third set.
        for (const Row &r : rows) {
            const QString n = QString::fromLatin1(r.name);
            QTest::addRow("%d Light", r.state) << r.state << "Light" << r.light << ":/FSMImages/light/" + n + "_light.png";
            QTest::addRow("%d Dark", r.state) << r.state << "Dark" << r.dark << ":/FSMImages/dark/" + n + "_dark.png";
            QTest::addRow("%d Normal", r.state) << r.state << "Normal" << r.other << ":/FSMImages/normal/" + n + ".png";
        }
        // Other names share the third column, other states the grey row.
        QTest::newRow("other theme") << 2 << "Blue" << QColor(255, 255, 105) << ":/FSMImages/normal/yellow.png";
        QTest::newRow("state 5") << 5 << "Dark" << QColor(100, 100, 100) << ":/FSMImages/dark/gray_dark.png";
        QTest::newRow("state -1") << -1 << "Light" << QColor(180, 180, 180) << ":/FSMImages/light/gray_light.png";
    }

    void colourAndImageTable()
    {
        QFETCH(int, lampState);
        QFETCH(QString, theme);
        QFETCH(QColor, colour);
        QFETCH(QString, imagePath);
        QCOMPARE(FSMConfigWidget::stateColor(lampState, theme), colour);
        QCOMPARE(FSMConfigWidget::stateColor(lampState, theme).alpha(), 255);
        QCOMPARE(FSMConfigWidget::stateImage(lampState, theme), imagePath);
        // Each arrow is 36 x 37 and drawn in its row's colour.
        const QImage img(imagePath);
        // A resource that fails to load gives a null image of size 0 x 0, so this check stops the
        // test before any pixel is read.
        QCOMPARE(img.size(), QSize(36, 37));
        // QColor built from a pixel value drops the pixel's alpha and becomes opaque, so it can
        // equal the table colour. The transparent background is checked separately, at the corner.
        QCOMPARE(QColor(img.pixel(18, 10)), colour);
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    }

    void lampStyleSheet()
    {
        // Pins the exact text, spaces included: 92, 167 and 205 are 5c, a7 and cd in hex.
        QCOMPARE(FSMConfigWidget::lampStyleSheet(QColor(92, 167, 205)),
                 QStringLiteral("QLabel{background-color:#5ca7cd; border:none;border-radius: 4px;}"));
    }

    void demoConfiguration()
    {
        FSMConfigWidget v;
        QCOMPARE(v.objectName(), QStringLiteral("FSMConfigWidget"));
        QCOMPARE(v.theme(), QStringLiteral("Light"));
        QCOMPARE(v.lamps().size(), 6);
        QCOMPARE(v.arrows().size(), 5);
        QCOMPARE(v.config().pages.size(), 6);
        const QStringList names{"bt1", "bt2", "bt3", "bt4", "bt5", "bt6"};
        const QList<int> states{3, 1, 2, 3, 4, 0}; // step 0 made current in green
        const QList<int> pages{-1, 1, 2, 3, 4, 5};
        // Six steps have five arrows. Arrow i sits below lamp i and takes the state of step i, so
        // the last step has none.
        for (int i = 0; i < 6; ++i) {
            const S_FSMStep &s = v.config().steps.at(i);
            QCOMPARE(s.name, names.at(i));
            QCOMPARE(s.text, i ? QStringLiteral("QPushButton%1").arg(i) : QStringLiteral("QPushButton"));
            QCOMPARE(s.pageIndex, pages.at(i));
            QCOMPARE(s.lampState, states.at(i));
            QLabel *lamp = v.lamps().at(i);
            QCOMPARE(lamp->text(), names.at(i));
            QCOMPARE(lamp->styleSheet(), lampOf(states.at(i)));
            QVERIFY(lamp->minimumWidth() >= 150 && lamp->minimumHeight() >= 50);
            auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(lamp->graphicsEffect());
            QVERIFY(shadow);
            QCOMPARE(shadow->offset(), QPointF(5, 5));
            QCOMPARE(shadow->blurRadius(), 8.0);
            QCOMPARE(shadow->color(), QColor(170, 170, 170));
            if (i < 5) {
                QCOMPARE(image(v.arrows().at(i)), arrowOf(states.at(i)));
                QVERIFY(v.arrows().at(i)->minimumHeight() >= 40);
            }
            auto *button = qobject_cast<QPushButton *>(v.config().pages.at(i));
            QCOMPARE(button->text(), QStringLiteral("button%1").arg(i + 1));
            QCOMPARE(button->size(), QSize(150, 50));
        }
        QCOMPARE(v.currentStep(), 0);
        QVERIFY(v.blinkTimer()->isActive());
        QCOMPARE(v.blinkTimer()->interval(), 500);
        QVERIFY(!shownPage(v)); // step 0 has no page
        // Comparing the whole text shows that construction writes exactly one entry, in the form
        // newline, name, colon, step text, function name.
        QCOMPARE(v.textBrowser->toPlainText(), QStringLiteral("\nbt1: QPushButton ") + kSetLog);
        QCOMPARE(v.splitter->sizes().size(), 2);
    }

    void outOfRangeChangesNothing_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("-1") << -1;
        // Valid steps are 0 to 5, so 6 is the first index past the end.
        QTest::newRow("count") << 6;
        QTest::newRow("far") << 1000;
    }

    void outOfRangeChangesNothing()
    {
        QFETCH(int, index);
        FSMConfigWidget v;
        // Starts from step 2 in red rather than the initial step 0, so that a rejected call which
        // fell back to the defaults would be noticed.
        v.setCurrentState(2, 4);
        const QString log = v.textBrowser->toPlainText();
        v.setCurrentState(index, 1);
        QCOMPARE(v.currentStep(), 2);
        QCOMPARE(shownPage(v), v.config().pages.at(2));
        QCOMPARE(v.textBrowser->toPlainText(), log);
        QCOMPARE(v.lamps().at(2)->styleSheet(), lampOf(4));
        QVERIFY(v.blinkTimer()->isActive());
    }

    void pagesFollowTheCurrentStep()
    {
        FSMConfigWidget v;
        // isVisible() is true only while all ancestors are shown too, so the view itself has to be
        // shown before pages can be tested for it.
        v.show();
        v.setCurrentState(1, 4);
        QWidget *second = v.config().pages.at(1);
        QCOMPARE(shownPage(v), second);
        QVERIFY(second->isVisible());
        QCOMPARE(v.config().steps.at(1).lampState, 4);
        QCOMPARE(v.lamps().at(1)->styleSheet(), lampOf(4));
        QCOMPARE(image(v.arrows().at(1)), arrowOf(4));
        QVERIFY(v.textBrowser->toPlainText().endsWith(QStringLiteral("\nbt2: QPushButton1 ") + kSetLog));
        // A step without page still takes the previous page away.
        v.setCurrentState(0, 2);
        QVERIFY(!shownPage(v));
        QVERIFY(!second->isVisible());
        QCOMPARE(v.currentStep(), 0);
        v.setCurrentState(3, 3);
        QCOMPARE(shownPage(v), v.config().pages.at(3));
        // "button1" belongs to no step and is never placed.
        QVERIFY(!v.config().pages.at(0)->isVisible());
    }

    // Making the last step current ends the procedure: the timer stops, currentStep() becomes -1,
    // and the last page stays on display.
    void lastStepStopsBlinking()
    {
        FSMConfigWidget v;
        v.setCurrentState(4, 4);
        // Leaves step 4 in the grey half of its blink on purpose. The move to step 5 must then
        // repaint lamp and arrow 4 in the stored state 4, or they would stay grey with no timer
        // left to restore them.
        v.slot_show(); // the current lamp and its arrow are grey now
        QCOMPARE(v.lamps().at(4)->styleSheet(), lampOf(0));
        QCOMPARE(image(v.arrows().at(4)), arrowOf(0));
        v.setCurrentState(5, 1);
        QVERIFY(!v.blinkTimer()->isActive());
        QCOMPARE(v.currentStep(), -1);
        QCOMPARE(shownPage(v), v.config().pages.at(5));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(v.lamps().at(i)->styleSheet(), lampOf(v.config().steps.at(i).lampState));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(image(v.arrows().at(i)), arrowOf(v.config().steps.at(i).lampState));
        // Without a current step the blink paints nothing.
        v.slot_show();
        QCOMPARE(v.lamps().at(4)->styleSheet(), lampOf(4));
    }

    // Only four calls are made after the reset, well short of the tenth, so the walk cannot move
    // the step during this test.
    void blinkAlternatesLampAndArrowBelow()
    {
        FSMConfigWidget v;
        v.setCurrentState(2, 2);
        for (int i = 0; i < 4; ++i) {
            v.slot_show();
            // The first call after setCurrentState turns the lamp grey (phase true), the second
            // brings back its own state 2, and so on.
            const int expected = i % 2 == 0 ? 0 : 2;
            QCOMPARE(v.blinkPhase(), i % 2 == 0);
            QCOMPARE(v.lamps().at(2)->styleSheet(), lampOf(expected));
            QCOMPARE(image(v.arrows().at(2)), arrowOf(expected));
            // Neighbours stay steady.
            QCOMPARE(v.lamps().at(1)->styleSheet(), lampOf(1));
            // Arrow 1 is the one above the blinking lamp. It belongs to step 1 and therefore keeps
            // state 1.
            QCOMPARE(image(v.arrows().at(1)), arrowOf(1));
        }
    }

    // The walk advances on the tenth call, then on every ninth.
    void demoWalk()
    {
        FSMConfigWidget v;
        show(v, 9);
        QCOMPARE(v.currentStep(), 0);
        QVERIFY(!v.textBrowser->toPlainText().contains(kShowLog));
        show(v, 1);
        QVERIFY(v.textBrowser->toPlainText().endsWith(QStringLiteral("\n0: QPushButton 6 ") + kShowLog));
        QCOMPARE(FSMConfigWidget::demoStep(), 1);
        // The counter stands at 2 straight after an advance, and nine more calls are needed each
        // time: the advances fall on calls 10, 19, 28, 37, 46 and 55.
        QCOMPARE(FSMConfigWidget::demoCalls(), 2);
        QCOMPARE(v.currentStep(), 0);
        show(v, 8);
        QCOMPARE(v.currentStep(), 0);
        show(v, 1); // call 19
        QCOMPARE(v.currentStep(), 1);
        QCOMPARE(shownPage(v), v.config().pages.at(1));
        QVERIFY(v.textBrowser->toPlainText().endsWith(QStringLiteral("\nbt2: QPushButton1 ") + kSetLog
                                                      + QStringLiteral("\n1: QPushButton1 6 ") + kShowLog));
        // Calls 28, 37, 46 and 55 make steps 2, 3, 4 and 5 current. Step 5 is the last, hence the
        // stopped timer and the -1 below.
        show(v, 9 * 4); // steps 2 to 5
        QCOMPARE(v.currentStep(), -1);
        QVERIFY(!v.blinkTimer()->isActive());
        QCOMPARE(shownPage(v), v.config().pages.at(5));
        QCOMPARE(FSMConfigWidget::demoStep(), 6);
        // Past the last step the counter starts over without moving the view.
        show(v, 9);
        // Call 64 finds the walk's step at 6, begins again at 0 and leaves 1 for the next advance.
        // The view still has no current step.
        QVERIFY(v.textBrowser->toPlainText().endsWith(QStringLiteral("\n0: QPushButton 6 ") + kShowLog));
        QCOMPARE(FSMConfigWidget::demoStep(), 1);
        QCOMPARE(v.currentStep(), -1);
    }

    // Every view counts on the same two counters.
    void walkCountersAreShared()
    {
        FSMConfigWidget a;
        FSMConfigWidget b;
        // 5 + 4 calls make nine, so neither view has advanced. The tenth is made on b, and only b
        // logs it.
        show(a, 5);
        show(b, 4);
        QVERIFY(!b.textBrowser->toPlainText().contains(kShowLog));
        show(b, 1);
        QVERIFY(b.textBrowser->toPlainText().contains(kShowLog));
        QVERIFY(!a.textBrowser->toPlainText().contains(kShowLog));
        // These are calls 11 to 19. The 19th falls on a, so a moves to step 1 while b stays on
        // step 0.
        show(a, 9);
        QCOMPARE(a.currentStep(), 1);
        QCOMPARE(b.currentStep(), 0);
    }

    void oneStepHasNoArrow()
    {
        FSMConfigWidget v;
        S_FSMConfig c;
        c.steps << S_FSMStep{QStringLiteral("only"), QStringLiteral("t"), -1, 3};
        v.setConfig(c);
        QCOMPARE(v.lamps().size(), 1);
        QVERIFY(v.arrows().isEmpty());
        // The column holds one lamp per step plus an arrow between neighbours: n steps give 2n - 1
        // items, here 1 and for threeSteps() 5.
        QCOMPARE(v.verticalLayout_2->count(), 1);
        // The only step is the last: steady at once.
        v.setCurrentState(0, 3);
        QVERIFY(!v.blinkTimer()->isActive());
        QCOMPARE(v.lamps().first()->styleSheet(), lampOf(3));
    }

    void newConfigurationDeletesTheOld()
    {
        FSMConfigWidget v;
        QList<QPointer<QWidget>> oldPages;
        for (QWidget *w : v.config().pages)
            oldPages << w;
        QList<QPointer<QLabel>> oldLabels;
        for (QLabel *l : v.lamps() + v.arrows())
            oldLabels << l;
        QList<QPointer<QWidget>> newPages;
        // No event loop runs between this call and the checks, so the old pages and labels must be
        // deleted before setConfig() returns; a deferred deletion would fail here.
        v.setConfig(threeSteps(&newPages));
        for (const QPointer<QWidget> &p : oldPages)
            QVERIFY(p.isNull());
        for (const QPointer<QLabel> &l : oldLabels)
            QVERIFY(l.isNull());
        QCOMPARE(v.lamps().size(), 3);
        QCOMPARE(v.arrows().size(), 2);
        QCOMPARE(v.verticalLayout_2->count(), 5);
        QCOMPARE(v.lamps().at(2)->text(), QStringLiteral("c"));
        // Arrow 1 shows the state 2 configured for step 1, although no step has been made current
        // yet.
        QCOMPARE(image(v.arrows().at(1)), arrowOf(2));
        // Pages are placed only when their step becomes current.
        QVERIFY(!newPages.at(0)->parent());
        v.setCurrentState(0, 1);
        QCOMPARE(shownPage(v), newPages.at(0).data());
        // Page 0 has been placed and page 1 never was. An empty configuration must delete both and
        // leave no lamps.
        v.setConfig(S_FSMConfig());
        QVERIFY(newPages.at(0).isNull() && newPages.at(1).isNull());
        QVERIFY(v.lamps().isEmpty());
    }

    // Step 4 was current in the old procedure, which the new one does not have.
    void newConfigurationForgetsTheCurrentStep()
    {
        FSMConfigWidget v;
        v.setCurrentState(4, 4);
        v.setConfig(threeSteps());
        QCOMPARE(v.currentStep(), -1);
        // Index 4 lies outside the new steps 0 to 2. The blink must have no current step here, or
        // it would reach for a lamp that does not exist.
        v.slot_show();
        v.setCurrentState(1, 2);
        QCOMPARE(v.currentStep(), 1);
        QVERIFY(!shownPage(v));
        v.setCurrentState(2, 4);
        // Step 2 shows page 1: the page is looked up by the step's pageIndex, not by the step
        // number.
        QCOMPARE(shownPage(v), v.config().pages.at(1));
    }

    void destroyedWhileBlinking()
    {
        auto *v = new FSMConfigWidget;
        QPointer<QWidget> page = v->config().pages.at(0); // never placed
        QVERIFY(v->blinkTimer()->isActive());
        delete v;
        QVERIFY(page.isNull());
        // Longer than the 500 ms blink interval, so a timer that outlived the view would fire
        // during this wait.
        QTest::qWait(600);
    }
};

// The generated main creates the application object that widgets need. The .moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_FSMConfigWidget)
#include "tst_FSMConfigWidget.moc"
