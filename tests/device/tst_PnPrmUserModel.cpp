/*
 * Runs the parameter, monitor and import row filters of a DeviceModel against a fixed set of
 * registers and compares the rows left visible. A test builds a ServoModel from the shared
 * fixture, hands it to a DeviceModel, sets conditions on one of its filter models, then reads
 * column 0 through visibleIds(). In filters() the same answer is checked three ways: as displayed
 * ids, as register indexes and as the servo's own cell lists. Filter settings are checked right
 * after they are set, while the tests call invalidate() after changing an import value.
 */
#include "tests/device/ParamFixtures.h"
#include "tests/support/TestApplication.h"

#include "device/model/DeviceModel.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/PrmEditItem.h"
#include "devicelib/registers/ServoModel.h"
#include "widgets/LTreeModel.h"

#include <QtTest>

namespace {

// Lists only the direct children of parent, so the default gives register rows and passing a
// register's index gives its fields.
QStringList visibleIds(const QAbstractItemModel *m, const QModelIndex &parent = QModelIndex())
{
    QStringList ids;
    for (int r = 0; r < m->rowCount(parent); ++r)
        ids << m->index(r, 0, parent).data().toString();
    return ids;
}

} // namespace

class tst_PnPrmUserModel : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each data row too. Objects passed to deleteLater() would otherwise wait for an
    // event loop that a plain test never enters.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Level against access level, group, and text on name or id; a register whose name fails
    // the text stays only when every one of its fields matches.
    void filters_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("groupOn");
        QTest::addColumn<QList<int>>("group");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("ids");
        const QStringList allButSystem{"Pn000", "Pn01A", "Pn100", "Pn101", "Pn200", "Pn304",
                                       "PnDFF", "PnE00", "PnFFF", "Pn1000"};
        QStringList all = allButSystem;
        // Position 5 lies between Pn200 and Pn304, which keeps the expected list in index order;
        // the comparison with visibleIds() includes the order.
        all.insert(5, "Pn300");
        QTest::newRow("level 1") << 1 << false << QList<int>{} << "" << allButSystem;
        QTest::newRow("level 3 below system") << 3 << false << QList<int>{} << "" << allButSystem;
        QTest::newRow("level 4") << 4 << false << QList<int>{} << "" << all;
        QTest::newRow("group") << 4 << true << QList<int>{0x01A, 0x300, 0x1000} << "" << QStringList{"Pn01A", "Pn300", "Pn1000"};
        // Conditions add up: 0x300 is in the group, but level 1 still hides it.
        QTest::newRow("group, level 1") << 1 << true << QList<int>{0x01A, 0x300} << "" << QStringList{"Pn01A"};
        // An active group with no members hides everything, unlike a group that was never set.
        QTest::newRow("empty group") << 4 << true << QList<int>{} << "" << QStringList{};
        QTest::newRow("name") << 4 << false << QList<int>{} << "速度" << QStringList{"Pn01A", "Pn304"};
        QTest::newRow("id") << 4 << false << QList<int>{} << "Pn30" << QStringList{"Pn300", "Pn304"};
        QTest::newRow("id is case sensitive") << 4 << false << QList<int>{} << "pn30" << QStringList{};
        QTest::newRow("expression") << 4 << false << QList<int>{} << "^Pn(0|E)" << QStringList{"Pn000", "Pn01A", "PnE00"};
        QTest::newRow("every field matches") << 4 << false << QList<int>{} << "选择" << QStringList{"Pn000"};
        QTest::newRow("one field matches") << 4 << false << QList<int>{} << "方向" << QStringList{};
        QTest::newRow("text and group") << 4 << true << QList<int>{0x000, 0x01A} << "Pn0" << QStringList{"Pn000", "Pn01A"};
    }
    void filters()
    {
        QFETCH(int, level);
        QFETCH(bool, groupOn);
        QFETCH(QList<int>, group);
        QFETCH(QString, pattern);
        QFETCH(QStringList, ids);
        ServoModel servo(2, fixture::entry());
        DeviceModel model(0, nullptr, fixture::entry(), &servo);
        PnPrmUserModel *f = model.pnUserModel;
        f->setUserLevel(level);
        if (groupOn)
            f->setGroupIndexList(group);
        f->setFilterExp(QRegExp(pattern));
        QCOMPARE(visibleIds(f), ids);
        QList<uint32_t> indexes;
        // "Pn01A" loses its two letters and is parsed as hexadecimal, giving 26, the key used in
        // the register map.
        for (const QString &id : ids)
            indexes << id.mid(2).toUInt(nullptr, 16);
        QCOMPARE(f->getVisibleIndexList(), indexes);
        const QList<QList<RegisterCell *>> cells = f->getVisibleCellLists();
        QCOMPARE(cells.size(), ids.size());
        // Cells are compared as pointers, so the model must hand out the servo's own objects, in
        // row order.
        for (int i = 0; i < cells.size(); ++i)
            QCOMPARE(cells.at(i), servo.getRegisterMap().value(0).value(indexes.at(i)));

        // a shown register shows all its fields
        const int p000 = ids.indexOf("Pn000");
        if (p000 >= 0)
            QCOMPARE(f->rowCount(f->index(p000, 0)), 4);

        // Clearing group and text leaves the level in force, so level 4 shows 11 registers and the
        // lower levels 10.
        f->clearGroupIndexList();
        f->setFilterExp(QRegExp());
        QCOMPARE(visibleIds(f).size(), level == 4 ? 11 : 10);
        QVERIFY(!f->isGroupFilterOn());
    }

    void monitorRows()
    {
        ServoModel servo(1, fixture::entry());
        DeviceModel model(0, nullptr, fixture::entry(), &servo);
        QCOMPARE(visibleIds(model.monitorUserModel), (QStringList{"Un000", "Un51B"}));
        model.monitorUserModel->setFilterExp(QRegExp("转速"));
        QCOMPARE(model.monitorUserModel->getVisibleIndexList(), QList<uint32_t>{0});
        model.monitorUserModel->setFilterExp(QRegExp("nothing"));
        QVERIFY(model.monitorUserModel->getVisibleIndexList().isEmpty());
        QVERIFY(model.monitorUserModel->getVisibleCellLists().isEmpty());
    }

    // Import rows: hidden by "only different" until a value that differs is imported.
    void onlyDifferent()
    {
        ServoModel servo(2, fixture::entry());
        DeviceModel model(0, nullptr, fixture::entry(), &servo);
        PnPrmUserModel *f = model.importUserModel;
        QCOMPARE(f->rowCount(), 10);
        f->setOnlyDifferent(true);
        QCOMPARE(f->rowCount(), 0);
        model.editItemMap.value(0x01A)->setImportValue(1, 55);
        // Refilters by hand, because the value was set directly on the edit item and not through
        // the filter.
        f->invalidate();
        QCOMPARE(visibleIds(f), QStringList{"0x01A"});
        // Register 0x300 appears only at level 4, so without this its differing value would not
        // bring it into view.
        f->setUserLevel(4);
        model.editItemMap.value(0x300)->setImportValue(-1, 1);
        f->invalidate();
        QCOMPARE(visibleIds(f), (QStringList{"0x01A", "0x300"}));
        f->setGroupIndexList({0x300});
        QCOMPARE(visibleIds(f), QStringList{"0x300"});
    }

    // With sorting turned on, registers order by index and fields by start bit.
    void sorting()
    {
        ServoModel servo(1, fixture::entry());
        DeviceModel model(0, nullptr, fixture::entry(), &servo);
        PnPrmUserModel *f = model.pnUserModel;
        f->setUserLevel(4);
        f->sort(0, Qt::DescendingOrder);
        // Ordering is numeric: as text, PnFFF would come ahead of Pn1000 in descending order.
        QCOMPARE(visibleIds(f).first(), QStringLiteral("Pn1000"));
        QCOMPARE(visibleIds(f).last(), QStringLiteral("Pn000"));
        const QModelIndex p000 = f->index(f->rowCount() - 1, 0);
        QCOMPARE(visibleIds(f, p000), (QStringList{"3", "2", "1", "0"}));
        f->sort(0, Qt::AscendingOrder);
        QCOMPARE(visibleIds(f, f->index(0, 0)), (QStringList{"0", "1", "2", "3"}));
    }
};

QTEST_MAIN(tst_PnPrmUserModel)
#include "tst_PnPrmUserModel.moc"
