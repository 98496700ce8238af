// The encoder feedback function "反馈" in the whole application over a four-axis simulated
// drive: one panel per axis, Pn605 and the resolution read at link-up, the dials and counts
// driven by the single-turn count alone, the fast refresh switch, and the teardown order.
#include "app/api/AppTimer.h"
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/monitor/feedback/FeedbackAxisFunc.h"
#include "functions/monitor/feedback/FeedbackFunc.h"
#include "tasks/monitor/WatchTask.h"
#include "tests/functions/monitor/FrameLog.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "widgets/Meter.h"

#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include <climits>

// Drives one FeedbackFunc through simulated registers: a test sets a value in the drive, reads the
// cell over the link, then waits for the panel to follow. The monitor task is stopped at the
// start, so no background poll changes a cell between two steps. The slots depend on their order:
// onePanelPerAxis opens the function the later ones use, and encoderSettingsAtOpen checks the
// frames logged since that opening.
class tst_FeedbackFunc : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    // Set by onePanelPerAxis; panel() and form() dereference it, so tests that use them must come
    // later in the slot list.
    FeedbackFunc *func = nullptr;
    FeedbackAxisFunc *panel(int axis) const { return func->panels().at(axis); }
    const FeedbackForm *form(int axis) const { return panel(axis)->form(); }
    RegisterCell *mon(int axis, uint index) const
    {
        return r.model()->servoModel->getRegisterCell(quint8(axis), RegArea_Mon, index);
    }
    // A true result means the link has its answers, not that the panel has already shown them;
    // callers therefore follow it with a QTRY check.
    bool read(QList<RegisterCell *> cells) const
    {
        return r.commu()->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_Normal, 3000);
    }
    // An information register is the drive's, the same on every axis.
    void setResolution(quint32 v) const
    {
        for (int axis = 0; axis < 4; ++axis)
            r.drive()->setValue(axis, RegArea_Info, 0x00D, v);
    }
    // Null when the task at position 0 is of another type, which is why fastRefreshSwitch checks
    // it first.
    WatchTask *watch() const { return qobject_cast<WatchTask *>(r.plugin()->getTaskManager(0)->getTask(0)); }

private slots:
    void initTestCase();
    void mechanicalAngle_data();
    void mechanicalAngle();
    void onePanelPerAxis();
    void encoderSettingsAtOpen();
    void singleTurnCountDrivesTheRest();
    void fastRefreshSwitch();
    void panelsAreOffTheTick();
    void teardownDeletesEachPartOnce();
    void screenshots();
};

void tst_FeedbackFunc::initTestCase()
{
    QVERIFY(r.start(4));
    QVERIFY(r.stopMonitor());
    r.drive()->setValue(0, RegArea_Pn, 0x605, 0x0021);
    r.drive()->setValue(1, RegArea_Pn, 0x605, 0x0013);
    // Only the low byte is the resolution: 0x0117 gives 0x17, shown as 23, and 0x0100 further down
    // acts as 0.
    setResolution(0x0117);
}

// The angle is p x 360 / 2^res, cut to a whole degree and held at INT_MAX.
void tst_FeedbackFunc::mechanicalAngle_data()
{
    QTest::addColumn<quint32>("p");
    QTest::addColumn<int>("res");
    QTest::addColumn<int>("angle");
    // 2^22 x 360 / 2^23 = 180.
    QTest::newRow("half turn at 23 bits") << quint32(1u << 22) << 23 << 180;
    QTest::newRow("zero") << quint32(0) << 17 << 0;
    QTest::newRow("truncated") << quint32(1000) << 10 << 351; // 351.5625
    // 4294967295 x 360 / 2^32 is just under 360 and is cut to 359; taken as a signed -1 it would
    // come out as 0.
    QTest::newRow("unsigned count") << quint32(0xFFFFFFFF) << 32 << 359;
    QTest::newRow("res 0 is p x 360") << quint32(100) << 0 << 36000;
    // 4294967295 x 360 is far above the int range, so the result is held at INT_MAX instead of
    // wrapping.
    QTest::newRow("res 0 saturates") << quint32(0xFFFFFFFF) << 0 << INT_MAX;
    // 5965232 x 360 = 2147483520, the last multiple of 360 that fits; one count more gives
    // 2147483880, above 2147483647.
    QTest::newRow("just below the limit") << quint32(5965232) << 0 << 2147483520;
}

void tst_FeedbackFunc::mechanicalAngle()
{
    QFETCH(quint32, p);
    QFETCH(int, res);
    QFETCH(int, angle);
    QCOMPARE(FeedbackAxisFunc::mechanicalAngle(p, res), angle);
}

void tst_FeedbackFunc::onePanelPerAxis()
{
    // Cleared before the function is first fetched, so that encoderSettingsAtOpen finds the
    // panel's opening reads in the log. Clearing it again in between would lose them.
    r.drive()->clearFrameLog();
    func = qobject_cast<FeedbackFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_Feedback));
    QVERIFY(func);
    QCOMPARE(func->info().name, g_FuncInfoMap.value(FuncName_Feedback).name);
    QCOMPARE(func->panels().size(), 4);
    QVERIFY(func->widget());
    for (int axis = 0; axis < 4; ++axis) {
        QCOMPARE(panel(axis)->widget(), panel(axis)->widget()); // built once
        QVERIFY(panel(axis)->widget()->isAncestorOf(panel(axis)->mechanicalDial()));
        QCOMPARE(panel(axis)->mechanicalDial()->parentWidget(), form(axis)->widget);
        QCOMPARE(panel(axis)->electricalDial()->parentWidget(), form(axis)->widget_2);
        // The dial's type tells the two apart: 0 on the mechanical one, 1 on the electrical one.
        QCOMPARE(panel(axis)->mechanicalDial()->type(), 0);
        QCOMPARE(panel(axis)->electricalDial()->type(), 1);
        QVERIFY(form(axis)->widget_qml_1->isHidden());
        QVERIFY(!form(axis)->comboBox_pn605_0->isEnabled());
        QVERIFY(!form(axis)->comboBox_pn605_1->isEditable());
        QVERIFY(form(axis)->lineEdit_Un003->isReadOnly());
    }
}

void tst_FeedbackFunc::encoderSettingsAtOpen()
{
    // Options of the fields at bits 0 and 4, in value order.
    const QComboBox *type = form(0)->comboBox_pn605_0;
    const QComboBox *freq = form(0)->comboBox_pn605_1;
    QCOMPARE(type->count(), 4);
    QCOMPARE(freq->count(), 4);
    QCOMPARE(type->itemText(2), QStringLiteral("多圈绝对值"));
    QCOMPARE(freq->itemText(3), QStringLiteral("10MHz"));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(type->itemData(i).toInt(), i);

    // 0x0021 selects 1 and 2; 0x0013 on axis B selects 3 and 1.
    QTRY_COMPARE_WITH_TIMEOUT(type->currentData().toInt(), 1, 5000);
    // Both boxes come from the same register value, so once the first has settled the second is
    // compared without waiting: 0x0021 has 1 in bits 0-3 and 2 in bits 4-7.
    QCOMPARE(freq->currentData().toInt(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(form(1)->comboBox_pn605_0->currentData().toInt(), 3, 5000);
    QCOMPARE(form(1)->comboBox_pn605_1->currentData().toInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(form(0)->lineEdit_info00D->text(), QStringLiteral("23"), 5000);

    // A value without option leaves the box without a selection.
    r.drive()->setValue(0, RegArea_Pn, 0x605, 0x0009);
    QVERIFY(read({r.cell(0, 0x605)}));
    // The low digit 9 matches none of the values 0 to 3, so the index is -1, while the next digit
    // 0 still selects the first frequency.
    QTRY_COMPARE_WITH_TIMEOUT(type->currentIndex(), -1, 3000);
    QCOMPARE(freq->currentData().toInt(), 0);

    // The panel's own reads: Pn605 and the resolution, through the RAM address.
    bool seen = false;
    // A frame can carry registers of several axes, so axis 0's part is picked out first and must
    // then be exactly these two registers in this order.
    for (const QList<Access> &frame : framesOf(*r.drive())) {
        QList<Access> axis0;
        for (const Access &reg : frame)
            if (std::get<0>(reg) == 0)
                axis0 << reg;
        if (axis0 == QList<Access>{Access{0, RegArea_Pn, 0x605}, Access{0, RegArea_Info, 0x00D}})
            seen = true;
        // Checks the frames of all axes; it can only hold while the monitor task is stopped.
        for (const Access &reg : frame)
            QVERIFY2(std::get<1>(reg) != RegArea_Mon, "the panel never reads the monitors");
    }
    QVERIFY(seen);
}

void tst_FeedbackFunc::singleTurnCountDrivesTheRest()
{
    // Sets 23 bits, so that the count 2^22 used below is half a turn.
    setResolution(0x0017);
    QVERIFY(read({r.model()->servoModel->getRegisterCell(0, RegArea_Info, 0x00D)}));
    r.drive()->setValue(0, RegArea_Mon, 0x003, 1u << 22);
    r.drive()->setValue(0, RegArea_Mon, 0x005, 77);
    // Stored as the unsigned word 0xFFFFFFFB; the panel has to show it signed again.
    r.drive()->setValue(0, RegArea_Mon, 0x010, quint32(-5));

    // The electrical angle and the pulse count alone change nothing.
    QVERIFY(read({mon(0, 0x005), mon(0, 0x010)}));
    // A fixed wait, because a QTRY check would pass at once and miss a change that arrives late.
    QTest::qWait(100);
    QCOMPARE(panel(0)->electricalDial()->value(), 0);
    QVERIFY(form(0)->lineEdit_Un010->text().isEmpty());

    // This read makes the panel take all three values. The other two cells already hold 77 and -5
    // from the read above, which is why they had to be read first.
    QVERIFY(read({mon(0, 0x003)}));
    QTRY_COMPARE_WITH_TIMEOUT(panel(0)->mechanicalDial()->value(), 180, 3000);
    QCOMPARE(form(0)->lineEdit_Un003->text(), QStringLiteral("4194304"));
    QCOMPARE(panel(0)->electricalDial()->value(), 77);
    QCOMPARE(form(0)->lineEdit_Un010->text(), QStringLiteral("-5"));
    // Other axes stay as they were.
    QCOMPARE(panel(1)->mechanicalDial()->value(), 0);
    QVERIFY(form(1)->lineEdit_Un003->text().isEmpty());

    // Resolution 0 with the largest count: held at the int range.
    setResolution(0x0100);
    QVERIFY(read({r.model()->servoModel->getRegisterCell(0, RegArea_Info, 0x00D)}));
    // With resolution 0 the divisor is 1, so the angle overflows and is held, while the text field
    // still shows the full unsigned count.
    r.drive()->setValue(0, RegArea_Mon, 0x003, 0xFFFFFFFF);
    QVERIFY(read({mon(0, 0x003)}));
    QTRY_COMPARE_WITH_TIMEOUT(form(0)->lineEdit_Un003->text(), QStringLiteral("4294967295"), 3000);
    QCOMPARE(panel(0)->mechanicalDial()->value(), INT_MAX);
}

void tst_FeedbackFunc::fastRefreshSwitch()
{
    QVERIFY(watch());
    QCOMPARE(watch()->highRateAxes(), QList<int>{});
    // Watches axis B's own signal; the watch task's axis list is checked beside it to show that
    // the signal reaches the task.
    QSignalSpy spy(panel(1), &FeedbackAxisFunc::signal_feedbackHightFreq);
    form(1)->checkBox_switch->setChecked(true);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{1, true}));
    QCOMPARE(watch()->highRateAxes(), QList<int>{1});
    form(1)->checkBox_switch->setChecked(false);
    QCOMPARE(watch()->highRateAxes(), QList<int>{});
    form(1)->checkBox_switch->setChecked(true);
    form(3)->checkBox_switch->setChecked(true);
    // Emitted by hand, since setting a box that is already checked would send no signal.
    emit panel(1)->signal_feedbackHightFreq(1, true); // a second tick lists the axis once
    QList<int> axes = watch()->highRateAxes();
    // The order of the axes in the list is no part of the check, so it is sorted before comparing.
    std::sort(axes.begin(), axes.end());
    QCOMPARE(axes, (QList<int>{1, 3}));
    form(1)->checkBox_switch->setChecked(false);
    form(3)->checkBox_switch->setChecked(false);
    QCOMPARE(watch()->highRateAxes(), QList<int>{});
}

// The panels follow their registers' changes: neither the window nor a panel takes the
// application's 10 ms tick, so open panes never keep it running.
void tst_FeedbackFunc::panelsAreOffTheTick()
{
    QList<QObject *> parts{func};
    for (FeedbackAxisFunc *p : func->panels())
        parts << p;
    // The function itself plus four panels.
    QCOMPARE(parts.size(), 5);
    // QObject::disconnect returns true only if it removed a connection, so false proves there was
    // none from the tick to this object.
    for (QObject *part : qAsConst(parts))
        QVERIFY2(!QObject::disconnect(r.app()->appTimer(), &ZKTW::AppTimer::signal_timeout, part, nullptr),
                 part->metaObject()->className());
}

void tst_FeedbackFunc::teardownDeletesEachPartOnce()
{
    // A separate instance, so the shared one stays alive for the screenshots.
    auto *own = new FeedbackFunc(0, r.app());
    // A QPointer turns null when its object is destroyed, so the pointers show afterwards which
    // parts are gone without touching freed memory.
    QList<QPointer<QObject>> parts;
    parts << QPointer<QObject>(own->widget().data());
    for (FeedbackAxisFunc *p : own->panels()) {
        parts << QPointer<QObject>(p) << QPointer<QObject>(p->widget().data())
              << QPointer<QObject>(p->mechanicalDial());
    }
    // One top widget, and for each of four axes the panel, its widget and its mechanical dial: 13
    // parts.
    QCOMPARE(parts.size(), 1 + 4 * 3);
    delete own; // under ASan a second delete of any part shows here
    for (const QPointer<QObject> &p : parts)
        QVERIFY(p.isNull());
}

// Panes A and B side by side per theme, for a person to look at.
void tst_FeedbackFunc::screenshots()
{
    setResolution(0x0017);
    QVERIFY(read({r.model()->servoModel->getRegisterCell(0, RegArea_Info, 0x00D)}));
    r.drive()->setValue(0, RegArea_Pn, 0x605, 0x0021);
    r.drive()->setValue(1, RegArea_Pn, 0x605, 0x0013);
    QVERIFY(read({r.cell(0, 0x605), r.cell(1, 0x605)}));
    // At 23 bits these are a quarter turn and three quarters: 2^21 x 360 / 2^23 = 90, and three
    // times that is 270.
    const quint32 counts[] = {1u << 21, 3u << 21};
    for (int axis = 0; axis < 2; ++axis) {
        r.drive()->setValue(axis, RegArea_Mon, 0x003, counts[axis]);
        r.drive()->setValue(axis, RegArea_Mon, 0x005, quint32(120 + 100 * axis));
        r.drive()->setValue(axis, RegArea_Mon, 0x010, quint32(-1234 * (axis + 1)));
        // The single-turn count stands last because it is the one that makes the panel show the
        // other two.
        QVERIFY(read({mon(axis, 0x005), mon(axis, 0x010), mon(axis, 0x003)}));
    }
    // Axis B is read last, so its dial at 270 shows that the values have arrived before anything
    // is drawn.
    QTRY_COMPARE_WITH_TIMEOUT(panel(1)->mechanicalDial()->value(), 270, 3000);
    form(1)->checkBox_switch->setChecked(true);
    auto *top = qobject_cast<BaseMutiAxisWidget *>(func->widget().data());
    QVERIFY(top);
    top->pushButton_all->click();
    top->resize(3800, 640); // four panes at their natural width; A and B are saved
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    for (const QString theme : {"Normal", "Light", "Dark"}) {
        r.settings()->setValue(QStringLiteral("App/Qss"), theme);
        applyThemeStyleSheet(nullptr);
        top->setTheme(theme);
        // Lets the events posted by the style change run, so that the picture is not taken with
        // the former look.
        QCoreApplication::processEvents();
        // The left 1900 of 3800 pixels, which is two of the four equally wide panes.
        QVERIFY(top->grab(QRect(0, 0, 1900, 640))
                    .save(QStringLiteral(ZK_SHOT_DIR "/feedback-%1.png").arg(theme.toLower())));
    }
    form(1)->checkBox_switch->setChecked(false);
    // The style sheet belongs to the whole application, so it is taken off again at the end.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(tst_FeedbackFunc)
#include "tst_FeedbackFunc.moc"
