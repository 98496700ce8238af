// The alarm window over a drive database that lacks some of its registers: the views and
// controls of those registers stay empty, the black-box buttons report failures, nothing breaks.
#include "device/functions/FuncManager.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "tests/functions/monitor/AlarmDatabase.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/support/SimAlarms.h"
#include "widgets/LTreeModel.h"

#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

// Runs one axis over a database written without three registers and looks only at axis 0's pane.
// The slots share one running application, so initTestCase must succeed before the other two mean
// anything.
class tst_ErrorFuncMissing : public QObject
{
    Q_OBJECT
private:
    // Declared before the rig, so it is destroyed after it and the database folder outlives the
    // application that reads it.
    QTemporaryDir dir;
    ParamAppRig r;

    // Gives null when the manager, the function or the pane is absent; initTestCase checks this
    // once, and the later slots use the result unchecked.
    ErrorAxisFunc *pane() const
    {
        FuncManager *m = r.plugin()->getFuncManager(0);
        auto *f = m ? qobject_cast<ErrorFuncFunc *>(m->getIFunction(FuncName_Error)) : nullptr;
        return f ? f->axisFuncs().value(0) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(alarmdb::writeDatabase(dir.path(), true, {"Un50A", "Un52A", "Pn641"}));
        // The folder is set through the options hook, so the database has to be on disk before
        // this call.
        QVERIFY(r.start(1, {}, [this](SimLauncher::Options &o) { o.databaseFolder = dir.path(); }));
        SimAlarms::defineRegisters(*r.drive());
        QVERIFY(pane());
    }

    void viewsStayEmpty()
    {
        SimAlarms::raiseAlarm(*r.drive(), 0, 0x7A0);
        SimAlarms::setRecord(*r.drive(), 0, 0, {0x7A0, 10, 0, 0, 0, 0, 0});
        QTest::qWait(4500); // two slow monitor cycles
        // The drive does hold alarm 0x7A0 by now, yet -1, the value for no code, must remain.
        QCOMPARE(pane()->currentCode(), -1);
        QCOMPARE(pane()->currentModel()->rowCount(), 0);
        // An invalid index yields an empty string as well, so this holds both for a missing row
        // and for a blank one.
        QCOMPARE(pane()->historyModel()->index(0, 1).data().toString(), QString());
    }

    void blackBoxButtonsFail()
    {
        r.dialogs->messages.clear();
        pane()->form()->pushButton_readSetting->click();
        pane()->form()->pushButton_writeSetting->click();
        QCOMPARE(r.dialogs->shown(), (QStringList{"错误: 读取失败!", "错误: 配置失败!"}));
    }
};

QTEST_MAIN(tst_ErrorFuncMissing)
#include "tst_ErrorFuncMissing.moc"
