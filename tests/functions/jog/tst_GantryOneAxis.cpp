// A one-axis drive offers no gantry synchronisation; origin search and pole detection remain.
#include "device/functions/FuncManager.h"
#include "tests/functions/parameters/ParamAppRig.h"

#include <QtTest>

// Starts the rig with the row's axis count, then checks that the multi-axis jog is absent from the
// registration order, dock cells and lookup.
class tst_GantryOneAxis : public QObject
{
    Q_OBJECT
    ParamAppRig r;

private slots:
    void registration_data()
    {
        // QFETCH in registration() finds this column by name and type, so both must match.
        QTest::addColumn<int>("axes");
        QTest::newRow("one axis") << 1;
    }
    // A manager with nothing registered would pass the three absence checks; the two lookups after
    // them rule that out.
    void registration()
    {
        QFETCH(int, axes);
        QVERIFY(r.start(axes));
        FuncManager *functions = r.plugin()->getFuncManager(0);
        QVERIFY(!functions->registrationOrder().contains(FuncName_MultiAxisPJog));
        QVERIFY(!functions->dockCells().contains(FuncName_MultiAxisPJog));
        QVERIFY(!functions->getIFunction(FuncName_MultiAxisPJog));
        QVERIFY(functions->getIFunction(FuncName_Home));
        QVERIFY(functions->getIFunction(FuncName_Check));
    }
};

QTEST_MAIN(tst_GantryOneAxis)
#include "tst_GantryOneAxis.moc"
