// The bus voltage window "功率" in the whole application over a four-axis simulated drive: the
// limits read when the window is built and again when the link comes back, the bands set only
// from three good reads, the needle at half the voltage, the table rows and their colours.
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/RegTableWidgetItem.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/monitor/voltage/VoltageAxisFunc.h"
#include "functions/monitor/voltage/VoltageFunc.h"
#include "tests/functions/monitor/FrameLog.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "widgets/Meter.h"

#include <QTableWidget>
#include <QtTest>

namespace {

const QList<Access> LimitReads = {Access{0, RegArea_Pn, 0xE73}, Access{0, RegArea_Pn, 0xE71},
                                  Access{0, RegArea_Pn, 0xE72}};

QList<float> limitsOf(const Meter *m)
{
    const std::array<float, 3> t = m->thresholds();
    return {t[0], t[1], t[2]};
}

} // namespace

class tst_VoltageFunc : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    VoltageFunc *func = nullptr;
    QTableWidget *table() const { return func->panel()->form()->tableWidget; }
    Meter *meter() const { return func->panel()->meter(); }
    void setLimits(int axis, quint32 e73, quint32 e72, quint32 e71)
    {
        r.drive()->setValue(axis, RegArea_Pn, 0xE73, e73);
        r.drive()->setValue(axis, RegArea_Pn, 0xE72, e72);
        r.drive()->setValue(axis, RegArea_Pn, 0xE71, e71);
    }
    bool relink()
    {
        r.launcher->unplug(0);
        QElapsedTimer t;
        t.start();
        while (r.commu()->getCommuState() == CommuState_Online && t.elapsed() < 5000)
            QTest::qWait(10);
        r.drive()->clearFrameLog();
        r.launcher->plug(0);
        t.restart();
        while (r.commu()->getCommuState() != CommuState_Online && t.elapsed() < 10000)
            QTest::qWait(10);
        return r.commu()->getCommuState() == CommuState_Online;
    }

private slots:
    void initTestCase();
    void opensWithAxisZeroLimits();
    void needleFollowsGoodReadsOnly();
    void twoGoodLimitsKeepTheBands();
    void limitsReadAgainWhenOnline();
    void themeChangeRecolours();
    void screenshots();
};

void tst_VoltageFunc::initTestCase()
{
    QVERIFY(r.start(4));
    QVERIFY(r.stopMonitor());
    // Axis 0 and axis 1 differ, so a wrong axis shows.
    setLimits(0, 190, 370, 400);
    setLimits(1, 100, 200, 300);
    r.drive()->setValue(0, RegArea_Mon, 0x140, 311);
    r.drive()->setValue(1, RegArea_Mon, 0x140, 480);
}

void tst_VoltageFunc::opensWithAxisZeroLimits()
{
    r.drive()->clearFrameLog();
    func = qobject_cast<VoltageFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_Voltage));
    QVERIFY(func);
    QCOMPARE(func->info().name, g_FuncInfoMap.value(FuncName_Voltage).name);
    QVERIFY(func->widget());
    QCOMPARE(func->widget(), func->widget()); // built once

    QTRY_COMPARE_WITH_TIMEOUT(limitsOf(meter()), (QList<float>{190, 370, 400}), 5000);
    const std::array<float, 3> t = meter()->thresholds();
    const std::array<int, 4> spans = Meter::bandSpans(t[0], t[1], t[2]);
    QCOMPARE((QList<int>{spans[3], spans[2], spans[1], spans[0]}), (QList<int>{95, 90, 15, 50}));
    // The only read: the three limits in this order, through the RAM address of axis 0.
    QCOMPARE(framesOf(*r.drive()), QList<QList<Access>>{LimitReads});

    QCOMPARE(table()->rowCount(), 4);
    QCOMPARE(table()->columnCount(), 3);
    const QStringList captions{"当前实际电压", "欠压故障阈值", "过压故障阈值", "泄放电压"};
    const QList<uint> indexes{0x140, 0xE73, 0xE71, 0xE72};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(table()->item(row, 0)->text(), captions[row]);
        QCOMPARE(table()->item(row, 2)->text(), QStringLiteral("V"));
        auto *value = dynamic_cast<RegTableWidgetItem *>(table()->item(row, 1));
        QVERIFY(value);
        QCOMPARE(value->cell()->getAxis(), 0);
        QCOMPARE(value->cell()->regDef().RegNumber, quint32(indexes[row]));
        for (int col = 0; col < 3; ++col)
            QCOMPARE(table()->item(row, col)->flags(), Qt::ItemFlags(Qt::ItemIsEnabled));
    }
    // The voltage row shows nothing until its register first changes.
    QVERIFY(table()->item(0, 1)->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(table()->item(1, 1)->text(),
                              r.model()->servoModel->getRegisterCell(0, RegArea_Pn, 0xE73)->getRegText(0), 3000);
}

void tst_VoltageFunc::needleFollowsGoodReadsOnly()
{
    RegisterCell *volt = r.model()->servoModel->getRegisterCell(0, RegArea_Mon, 0x140);
    QVERIFY(volt);
    QVERIFY(r.commu()->ReadRegCellListBlock({volt}, false, CommuIF::DFPriority_Normal, 3000));
    QTRY_COMPARE_WITH_TIMEOUT(meter()->value(), 155, 3000);
    meter()->grab();
    QCOMPARE(meter()->valueText(), QStringLiteral("310"));
    QTRY_COMPARE_WITH_TIMEOUT(table()->item(0, 1)->text(), volt->getRegText(0), 3000);
    QCOMPARE(table()->item(0, 1)->background().color(), themeColor(15));

    // A failed read leaves the needle and shows the failure colour.
    r.drive()->setValue(0, RegArea_Mon, 0x140, 200);
    r.drive()->setException(RegArea_Mon, 0x140, 2);
    r.commu()->ReadRegCellListBlock({volt}, false, CommuIF::DFPriority_Normal, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(table()->item(0, 1)->background().color(), themeColor(16), 3000);
    QCOMPARE(meter()->value(), 155);
    r.drive()->setException(RegArea_Mon, 0x140, 0);
    QVERIFY(r.commu()->ReadRegCellListBlock({volt}, false, CommuIF::DFPriority_Normal, 3000));
    QTRY_COMPARE_WITH_TIMEOUT(meter()->value(), 100, 3000);
}

void tst_VoltageFunc::twoGoodLimitsKeepTheBands()
{
    RegisterCell *e73 = r.model()->servoModel->getRegisterCell(0, RegArea_Pn, 0xE73);
    RegisterCell *e71 = r.model()->servoModel->getRegisterCell(0, RegArea_Pn, 0xE71);
    RegisterCell *e72 = r.model()->servoModel->getRegisterCell(0, RegArea_Pn, 0xE72);
    setLimits(0, 100, 200, 450);
    r.drive()->setException(RegArea_Pn, 0xE72, 2);
    r.commu()->ReadRegCellListBlock({e72}, false, CommuIF::DFPriority_Normal, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(e72->getRegState(0), 3, 3000);
    r.drive()->setException(RegArea_Pn, 0xE72, 0);
    // Two limits read well and signal; the third holds a failed read: the bands stay.
    QVERIFY(r.commu()->ReadRegCellListBlock({e73}, false, CommuIF::DFPriority_Normal, 3000));
    QVERIFY(r.commu()->ReadRegCellListBlock({e71}, false, CommuIF::DFPriority_Normal, 3000));
    QTRY_VERIFY_WITH_TIMEOUT(e71->getRegState(0) == 2 && e71->getRegValue(0) == 450, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(table()->item(2, 1)->text(), e71->getRegText(0), 3000);
    QCOMPARE(limitsOf(meter()), (QList<float>{190, 370, 400}));
    // The third good read completes them, passed as (E73, E72, E71).
    QVERIFY(r.commu()->ReadRegCellListBlock({e72}, false, CommuIF::DFPriority_Normal, 3000));
    QTRY_COMPARE_WITH_TIMEOUT(limitsOf(meter()), (QList<float>{100, 200, 450}), 3000);
}

void tst_VoltageFunc::limitsReadAgainWhenOnline()
{
    setLimits(0, 180, 330, 420);
    QVERIFY(relink());
    QVERIFY(r.stopMonitor());
    QTRY_COMPARE_WITH_TIMEOUT(limitsOf(meter()), (QList<float>{180, 330, 420}), 5000);
    // The link-up reads these limits among its identity registers; the window's own read is a
    // frame of just the three.
    QTRY_VERIFY_WITH_TIMEOUT(framesOf(*r.drive()).contains(LimitReads), 3000);
}

void tst_VoltageFunc::themeChangeRecolours()
{
    QTRY_COMPARE_WITH_TIMEOUT(table()->item(1, 1)->background().color(), themeColor(15), 3000);
    const int before = r.drive()->frameCount();
    for (const QString theme : {"Dark", "Light"}) {
        r.settings()->setValue(QStringLiteral("App/Qss"), theme);
        func->panel()->applyOption(QStringLiteral("option/app"));
        for (int row = 1; row < 4; ++row)
            QCOMPARE(table()->item(row, 1)->background().color(), themeColor(theme, 15));
    }
    // No read for a recolour: no frame since asks for the window's registers (the link's own
    // polls may go on meanwhile).
    const Access voltage{0, RegArea_Mon, 0x140};
    for (const QList<Access> &frame : framesOf(*r.drive()).mid(before)) {
        for (const Access &a : frame)
            QVERIFY2(!LimitReads.contains(a) && a != voltage,
                     qPrintable(QStringLiteral("read of %1/%2").arg(std::get<1>(a)).arg(std::get<2>(a), 0, 16)));
    }
}

// The window per theme, for a person to look at: dial at 310 V with the bands of the last
// limits, the table with its state colours.
void tst_VoltageFunc::screenshots()
{
    RegisterCell *volt = r.model()->servoModel->getRegisterCell(0, RegArea_Mon, 0x140);
    r.drive()->setValue(0, RegArea_Mon, 0x140, 311);
    QVERIFY(r.commu()->ReadRegCellListBlock({volt}, false, CommuIF::DFPriority_Normal, 3000));
    QTRY_COMPARE_WITH_TIMEOUT(meter()->value(), 155, 3000);
    QWidget *w = func->widget();
    w->resize(460, 600);
    for (const QString theme : {"Normal", "Light", "Dark"}) {
        r.settings()->setValue(QStringLiteral("App/Qss"), theme);
        applyThemeStyleSheet(nullptr);
        func->panel()->applyOption(QStringLiteral("option/app"));
        QCoreApplication::processEvents();
        QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
        QVERIFY(w->grab().save(QStringLiteral(ZK_SHOT_DIR "/voltage-%1.png").arg(theme.toLower())));
    }
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(tst_VoltageFunc)
#include "tst_VoltageFunc.moc"
