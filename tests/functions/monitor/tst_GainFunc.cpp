// The gain switching function "增益调整" in the whole application over a two-axis simulated
// drive: fields filled from the drive (no start texts), unread fields read first or refused, the
// write order and areas, refused inputs, the outcome of write and read-back, and fields that
// follow good reads only.
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/monitor/gain/GainFunc.h"
#include "tests/functions/monitor/FrameLog.h"
#include "tests/functions/parameters/ParamAppRig.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

QList<Access> gainRegisters(int axis, int area)
{
    return {Access{axis, area, 0x135}, Access{axis, area, 0x131}, Access{axis, area, 0x100},
            Access{axis, area, 0x104}};
}

} // namespace

class tst_GainFunc : public QObject
{
    Q_OBJECT
private:
    ParamAppRig r;
    GainFunc *func = nullptr;
    Gain2SetFunc *page(int axis) const { return func->parts().at(axis)->page(); }
    void fill(Gain2SetFunc *p, const QStringList &texts) const
    {
        p->lineEdit_waitTime->setText(texts[0]);
        p->lineEdit_switchtime->setText(texts[1]);
        p->lineEdit_gainwhilerunning->setText(texts[2]);
        p->lineEdit_gainwhenstop->setText(texts[3]);
    }
    QStringList fields(Gain2SetFunc *p) const
    {
        return {p->lineEdit_waitTime->text(), p->lineEdit_switchtime->text(), p->lineEdit_gainwhilerunning->text(),
                p->lineEdit_gainwhenstop->text()};
    }
    QString lastMessage() const
    {
        return r.dialogs->messages.isEmpty() ? QString() : r.dialogs->messages.last().text;
    }

private slots:
    void initTestCase();
    void initialTexts();
    void unreadFieldsReadFirst();
    void writeThenReadBack();
    void refusedInput_data();
    void refusedInput();
    void failures_data();
    void failures();
    void onlyGoodReadsMoveTheFields();
    void screenshots();
};

void tst_GainFunc::initTestCase()
{
    QVERIFY(r.start(2));
    QVERIFY(r.stopMonitor());
    func = qobject_cast<GainFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_GainAdjust));
    QVERIFY(func);
    QCOMPARE(func->info().name, g_FuncInfoMap.value(FuncName_GainAdjust).name);
    QCOMPARE(func->parts().size(), 2);
}

void tst_GainFunc::initialTexts()
{
    const quint32 values[] = {30, 20, 1200, 800};
    const uint indexes[] = {0x135, 0x131, 0x100, 0x104};
    for (int i = 0; i < 4; ++i)
        r.drive()->setValue(0, RegArea_Pn, int(indexes[i]), values[i]);
    // Reads asked before (the registered window's own) are answered and their values applied
    // before the cells reset: a burst's answers reach the cells together once the link's queue
    // is empty, so one waited read empties it and a second one follows their hand-over.
    for (int i = 0; i < 2; ++i)
        QVERIFY(r.commu()->ReadOneParamBlock(VirtualAddrCell(0, RegArea_Op, 0, 2), nullptr, CommuIF::DFPriority_Low,
                                             30000));
    r.model()->servoModel->resetRegState();
    GainFunc own(0, r.app());
    for (GainAxisFunc *part : own.parts()) {
        Gain2SetFunc *p = part->page();
        // No start texts: empty and marked until the drive has answered.
        QCOMPARE(fields(p), (QStringList{"", "", "", ""}));
        QCOMPARE(p->lineEdit_gainwhilerunning->placeholderText(), QStringLiteral("未读取"));
        QCOMPARE(p->form()->missing().size(), 4);
        QVERIFY(p->pushButton_set->isEnabled());
        QVERIFY(!p->label_picture->pixmap(Qt::ReturnByValue).isNull());
    }
    // The page asks for its registers when it opens.
    Gain2SetFunc *p = own.parts().at(0)->page();
    QTRY_COMPARE_WITH_TIMEOUT(fields(p), (QStringList{"30", "20", "1200", "800"}), 5000);
    QVERIFY(p->form()->missing().isEmpty());
    QCOMPARE(p->lineEdit_gainwhenstop->property(FormFields::OriginProperty).toInt(), int(FormFields::FromDrive));
    r.drive()->restoreDefaults(0, RegArea_Pn);
}

// Only the stop gain is changed while the others were never read: they are read first and go
// back as the drive holds them; while they cannot be read the write is refused, nothing sent.
void tst_GainFunc::unreadFieldsReadFirst()
{
    const quint32 values[] = {30, 20, 1200, 800};
    const uint indexes[] = {0x135, 0x131, 0x100, 0x104};
    for (int i = 0; i < 4; ++i)
        r.drive()->setValue(0, RegArea_Pn, int(indexes[i]), values[i]);
    r.drive()->setAxisException(0, RegArea_Pn, 0x100, 2);
    r.model()->servoModel->resetRegState();
    GainFunc own(0, r.app());
    Gain2SetFunc *p = own.parts().at(0)->page();
    QTRY_COMPARE_WITH_TIMEOUT(r.cell(0, 0x100)->getRegState(0), 3, 5000);
    QCOMPARE(p->form()->origin(p->lineEdit_gainwhilerunning), FormFields::Unread);
    r.dialogs->messages.clear();
    p->lineEdit_gainwhenstop->setText(QStringLiteral("900"));
    r.drive()->clearFrameLog();
    p->pushButton_set->click();
    QCOMPARE(r.dialogs->messages.size(), 1);
    QVERIFY(lastMessage().contains(r.cell(0, 0x100)->regDef().Names.getName()));
    QCOMPARE(r.dialogs->messages.last().icon, QMessageBox::Critical);
    for (const QList<Access> &frame : framesOf(*r.drive()))
        for (const Access &a : frame)
            QVERIFY(std::get<1>(a) != RegArea_PnEEPROM);
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x104), 800u);

    r.drive()->setAxisException(0, RegArea_Pn, 0x100, 0);
    r.dialogs->messages.clear();
    p->pushButton_set->click();
    QCOMPARE(lastMessage(), QStringLiteral("写入成功！"));
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x104), 900u);
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x100), 1200u);
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x131), 20u);
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x135), 30u);
    r.drive()->restoreDefaults(0, RegArea_Pn);
}

void tst_GainFunc::writeThenReadBack()
{
    r.drive()->clearFrameLog();
    r.dialogs->messages.clear();
    fill(page(1), {"12", "34", "600", "500"});
    page(1)->pushButton_set->click();
    QCOMPARE(lastMessage(), QStringLiteral("写入成功！"));
    QCOMPARE(r.dialogs->messages.last().icon, QMessageBox::Information);
    // One write through the EEPROM address, then one read of the RAM area, in this order.
    QCOMPARE(framesOf(*r.drive()), (QList<QList<Access>>{gainRegisters(1, RegArea_PnEEPROM),
                                                         gainRegisters(1, RegArea_Pn)}));
    // 500 is written as it is, although the hint says 200-400.
    QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x104), 500u);
    QCOMPARE(r.drive()->value(1, RegArea_Pn, 0x135), 12u);
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x104), 400u); // the other axis untouched
    QTRY_COMPARE_WITH_TIMEOUT(fields(page(1)), (QStringList{"12", "34", "600", "500"}), 3000);
}

void tst_GainFunc::refusedInput_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("negative") << QStringList{"-1", "0", "400", "400"};
    QTest::newRow("letter") << QStringList{"0", "a", "400", "400"};
    QTest::newRow("empty") << QStringList{"0", "0", "", "400"};
    QTest::newRow("fraction") << QStringList{"0", "0", "400", "1.5"};
    QTest::newRow("above 16 bits") << QStringList{"65536", "0", "400", "400"};
    QTest::newRow("far above 16 bits") << QStringList{"0", "0", "400", "70000"};
}

void tst_GainFunc::refusedInput()
{
    QFETCH(QStringList, texts);
    r.drive()->clearFrameLog();
    r.dialogs->messages.clear();
    fill(page(0), texts);
    page(0)->pushButton_set->click();
    QCOMPARE(r.dialogs->messages.size(), 1);
    QCOMPARE(lastMessage(), QStringLiteral("格式不正确！"));
    QCOMPARE(r.dialogs->messages.last().icon, QMessageBox::Critical);
    QCOMPARE(r.drive()->frameCount(), 0);
}

void tst_GainFunc::failures_data()
{
    QTest::addColumn<QString>("stopGain");
    QTest::addColumn<bool>("readFault");
    // The drive refuses a stop gain beyond its limit; the read-back alone would succeed.
    QTest::newRow("write refused, read back fine") << "30000" << false;
    QTest::newRow("register answers errors") << "300" << true;
}

void tst_GainFunc::failures()
{
    QFETCH(QString, stopGain);
    QFETCH(bool, readFault);
    r.dialogs->messages.clear();
    r.drive()->clearFrameLog();
    if (readFault)
        r.drive()->setAxisException(0, RegArea_Pn, 0x100, 2);
    fill(page(0), {"1", "2", "300", stopGain});
    page(0)->pushButton_set->click();
    r.drive()->setAxisException(0, RegArea_Pn, 0x100, 0);
    QCOMPARE(lastMessage(), QStringLiteral("写入失败！"));
    // Both calls went out: the outcome is not the read-back's alone.
    QCOMPARE(framesOf(*r.drive()), (QList<QList<Access>>{gainRegisters(0, RegArea_PnEEPROM),
                                                         gainRegisters(0, RegArea_Pn)}));
    QCOMPARE(r.dialogs->messages.last().icon, QMessageBox::Critical);
    QVERIFY(r.drive()->value(0, RegArea_Pn, 0x104) != stopGain.toUInt());
}

void tst_GainFunc::onlyGoodReadsMoveTheFields()
{
    RegisterCell *waitCell = r.cell(0, 0x135);
    RegisterCell *switchCell = r.cell(0, 0x131);
    // The field shows what the drive gave; the next one holds the user's entry.
    page(0)->form()->forgetAll(true);
    r.drive()->setValue(0, RegArea_Pn, 0x135, 7);
    QVERIFY(r.commu()->ReadRegCellListBlock({waitCell}, false, CommuIF::DFPriority_Normal, 3000));
    QTRY_COMPARE_WITH_TIMEOUT(page(0)->lineEdit_waitTime->text(), QStringLiteral("7"), 3000);
    page(0)->lineEdit_switchtime->setText(QStringLiteral("8"));
    r.drive()->setValue(0, RegArea_Pn, 0x135, 77);
    // A written value (state 4) leaves the field as it is.
    waitCell->setRegRawValueAndState(0, 55, 4);
    QTest::qWait(50);
    QCOMPARE(page(0)->lineEdit_waitTime->text(), QStringLiteral("7"));
    // A failed read neither.
    r.drive()->setAxisException(0, RegArea_Pn, 0x135, 2);
    r.commu()->ReadRegCellListBlock({waitCell}, false, CommuIF::DFPriority_Normal, 3000);
    r.drive()->setAxisException(0, RegArea_Pn, 0x135, 0);
    QTRY_COMPARE_WITH_TIMEOUT(waitCell->getRegState(0), 3, 3000);
    QCOMPARE(page(0)->lineEdit_waitTime->text(), QStringLiteral("7"));
    // A good read does, but not over the user's entry.
    r.drive()->setValue(0, RegArea_Pn, 0x131, 88);
    QVERIFY(r.commu()->ReadRegCellListBlock({waitCell, switchCell}, false, CommuIF::DFPriority_Normal, 3000));
    QTRY_COMPARE_WITH_TIMEOUT(page(0)->lineEdit_waitTime->text(), QStringLiteral("77"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(switchCell->getRegValue(0), 88u, 3000);
    QCoreApplication::processEvents();
    QCOMPARE(page(0)->lineEdit_switchtime->text(), QStringLiteral("8"));
    QCOMPARE(page(0)->form()->origin(page(0)->lineEdit_switchtime), FormFields::Edited);
}

void tst_GainFunc::screenshots()
{
    auto *top = qobject_cast<BaseMutiAxisWidget *>(func->widget().data());
    QVERIFY(top);
    top->resize(900, 640);
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    for (const QString theme : {"Light", "Dark"}) {
        r.settings()->setValue(QStringLiteral("App/Qss"), theme);
        applyThemeStyleSheet(nullptr);
        func->applyOption(QStringLiteral("option/app"));
        page(0)->applyOption(QStringLiteral("option/app"));
        QCoreApplication::processEvents();
        QVERIFY(top->grab().save(QStringLiteral(ZK_SHOT_DIR "/gain-%1.png").arg(theme.toLower())));
        // Fields without a drive value yet: empty and marked.
        r.model()->servoModel->resetRegState();
        GainFunc unread(0, r.app());
        auto *fresh = qobject_cast<BaseMutiAxisWidget *>(unread.widget().data());
        fresh->resize(900, 640);
        QVERIFY(fresh->grab().save(QStringLiteral(ZK_SHOT_DIR "/gain-unread-%1.png").arg(theme.toLower())));
    }
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(tst_GainFunc)
#include "tst_GainFunc.moc"
