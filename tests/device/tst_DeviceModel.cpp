/*
 * Tests the parameter model of a device: its item trees and filters, the group lists, the alarm
 * lookup and the parameter file it writes and reads. The tree tests build a ServoModel and a
 * DeviceModel straight from the fixture entry. The saving tests use FileRig, which adds a node
 * with a known identity and raw values, so that the saved bytes can be compared with golden data
 * in the ZK_TEST_DATA folder. The last test takes its values from a simulated drive instead and
 * follows them through the colours into a file.
 */
#include "tests/device/ParamFixtures.h"
#include "tests/support/ColourTrail.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FirstPaint.h"
#include "tests/support/FullDisk.h"
#include "tests/support/ModelSpy.h"
#include "tests/support/NodeRig.h"
#include "tests/support/TestApplication.h"

#include "device/model/DeviceModel.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/PrmEditItem.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>
#include <QtTest>

#include <cerrno>
#include <memory>

namespace {

QStringList headers(const QAbstractItemModel *m)
{
    QStringList h;
    for (int c = 0; c < m->columnCount(); ++c)
        h << m->headerData(c, Qt::Horizontal).toString();
    return h;
}

// An invalid parent stands for the top level, so the same helper reads the root rows and the
// children of one row.
QStringList column0(const QAbstractItemModel *m, const QModelIndex &parent = QModelIndex())
{
    QStringList texts;
    for (int r = 0; r < m->rowCount(parent); ++r)
        texts << m->index(r, 0, parent).data().toString();
    return texts;
}

// Text from a # to the end of its line is dropped; the rest is joined, freed of white space and
// decoded, so "0A 0B # x" gives two bytes. A file that cannot be opened gives an empty array,
// which saveGolden and readTruncated catch by its size.
QByteArray hexFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QByteArray hex;
    for (const QByteArray &line : f.readAll().split('\n'))
        hex += line.left(line.indexOf('#') < 0 ? line.size() : line.indexOf('#'));
    return QByteArray::fromHex(hex.simplified().replace(' ', ""));
}

// Leaving the function closes and flushes the file, so the caller can read it at once. A failing
// QVERIFY returns from this helper alone: the test is marked as failed, but its caller goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An offline two-axis node of the fixture entry with a known identity and drive values.
struct FileRig
{
    // Members are destroyed in reverse order, so the model must stay declared after the rig and
    // the application it points to.
    NodeRig rig{2, false};
    QPointer<ZKServoNode> node;
    TestApplication app;
    std::unique_ptr<DeviceModel> model;

    // axes may be 1 or 2: each row of values below has two entries and is read with at(axis),
    // which does not allow a third.
    explicit FileRig(int axes = 2)
    {
        node = rig.master->builtServoNode(1, axes, fixture::entry());
        S_ServoBaseInfo info;
        info.valid = true;
        info.servoModelId = 0x1234;
        info.firmVersion = 0x4B150001;
        info.axisNum = axes;
        info.serialNumber = QStringLiteral("SN1");
        info.sampTime = 125;
        info.sampLlim = 1;
        info.sampUlim = 8;
        info.maxTrcBuffSize = 4096;
        info.maxSpeed[0] = 6000;
        info.maxTorque[0] = 300;
        info.maxSpeed[1] = 3000;
        info.maxTorque[1] = 200;
        info.controllerName = QStringLiteral("CTRL");
        info.family = 1;
        info.busType = 3;
        info.prmVersion = 0x77;   // not part of the file
        // Offline there is no drive to report an identity, so it is bound by hand. saveGolden
        // finds it again in the file, for example the controller name and the limits of axis B.
        node->getCommuNode()->bindDevice(QUuid(), info);
        model.reset(new DeviceModel(0, &app, fixture::entry(), node->getServoModel()));
        // Raw values by register, axis A first. Pn304 holds 0xFFFFFFFF on axis A, which a file
        // gives back as -1. Pn300 is not set here and keeps the value its cell starts with.
        const QList<QPair<uint, QList<quint32>>> values = {
            {0x000, {0x1021, 0x0010}}, {0x01A, {500, 40}},   {0x100, {7, 8}},     {0x101, {3, 3}},
            {0x200, {0x11, 0x01}},     {0x304, {0xFFFFFFFFu, 1000}}, {0xDFF, {1, 2}},
            {0xE00, {9, 9}},           {0xFFF, {9, 9}},      {0x1000, {0xFFFF, 0x8000}}};
        for (const auto &v : values)
            for (int axis = 0; axis < axes; ++axis)
                cell(v.first, axis)->setRegRawValue(0, v.second.at(axis));
    }
    // The model goes while the cells and the application still exist; the deferred deletes then
    // run before the members, the node rig among them, are torn down.
    ~FileRig()
    {
        model.reset();
        rig::flushDeferredDeletes();
    }
    RegisterCell *cell(uint index, int axis) const
    {
        return node->getServoModel()->getRegisterCell(quint8(axis), 0, index);
    }
};

} // namespace

class tst_DeviceModel : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, so an object deleted late in
    // one row is gone before the next begins.
    void cleanup() { rig::flushDeferredDeletes(); }

    void treeHeaders_data()
    {
        QTest::addColumn<int>("axes");
        QTest::addColumn<QStringList>("pn");
        QTest::addColumn<QStringList>("import");
        QTest::addColumn<QStringList>("values");
        // The axis columns stand between head and tail. With two axes the Pn tree has 3 + 2 + 4 =
        // 9 columns, the import tree 3 + 2 * 2 + 1 = 8, as it has a current and an imported value
        // for each axis and one closing column, and the monitor and info trees 3 + 2 = 5.
        const QStringList head{"索引", "名称", "单位"};
        const QStringList tail{"出厂值", "最小值", "最大值", "断电生效"};
        QTest::newRow("1 axis") << 1 << head + QStringList{"设置轴A"} + tail
                                << head + QStringList{"当前值_轴A", "导入值_轴A", "导入值"} << head + QStringList{"轴A"};
        QTest::newRow("2 axes") << 2 << head + QStringList{"设置轴A", "设置轴B"} + tail
                                << head + QStringList{"当前值_轴A", "导入值_轴A", "当前值_轴B", "导入值_轴B", "导入值"}
                                << head + QStringList{"轴A", "轴B"};
        QTest::newRow("3 axes") << 3 << head + QStringList{"设置轴A", "设置轴B", "设置轴C"} + tail
                                << head + QStringList{"当前值_轴A", "导入值_轴A", "当前值_轴B", "导入值_轴B", "当前值_轴C",
                                                      "导入值_轴C", "导入值"}
                                << head + QStringList{"轴A", "轴B", "轴C"};
        QTest::newRow("4 axes") << 4 << head + QStringList{"设置轴A", "设置轴B", "设置轴C", "设置轴D"} + tail
                                << head + QStringList{"当前值_轴A", "导入值_轴A", "当前值_轴B", "导入值_轴B", "当前值_轴C",
                                                      "导入值_轴C", "当前值_轴D", "导入值_轴D", "导入值"}
                                << head + QStringList{"轴A", "轴B", "轴C", "轴D"};
    }
    void treeHeaders()
    {
        QFETCH(int, axes);
        QFETCH(QStringList, pn);
        QFETCH(QStringList, import);
        QFETCH(QStringList, values);
        ServoModel servo(axes, fixture::entry());
        DeviceModel model(0, nullptr, fixture::entry(), &servo);
        QCOMPARE(headers(model.pnModel), pn);
        QCOMPARE(headers(model.importModel), import);
        QCOMPARE(headers(model.monitorModel), values);
        QCOMPARE(headers(model.infoModel), values);
        QCOMPARE(headers(model.groupModel), QStringList{"分组"});
        // every row spans the model's columns
        const QModelIndex first = model.pnModel->index(0, pn.size() - 1);
        // Pn000 carries the restart bit in the fixture, so its last cell has a text, which is the
        // same as the title of the column.
        QCOMPARE(first.data().toString(), QStringLiteral("断电生效"));
    }

    void rows()
    {
        TestApplication app;
        ServoModel servo(2, fixture::entry());
        DeviceModel model(3, &app, fixture::entry(), &servo);
        QCOMPARE(model.deviceIndex(), 3);
        // Rows come in ascending index order. An index is padded to three hex digits and grows
        // when it needs more: 0x01A gives Pn01A, 0x1000 gives Pn1000.
        QCOMPARE(column0(model.pnModel), (QStringList{"Pn000", "Pn01A", "Pn100", "Pn101", "Pn200", "Pn300", "Pn304",
                                                      "PnDFF", "PnE00", "PnFFF", "Pn1000"}));
        QCOMPARE(column0(model.importModel), (QStringList{"0x000", "0x01A", "0x100", "0x101", "0x200", "0x300",
                                                          "0x304", "0xDFF", "0xE00", "0xFFF", "0x1000"}));
        QCOMPARE(model.editItemMap.keys(), fixture::pnIndexes());
        // The register map is keyed by area and then by index, and holds the cells of the axes as
        // a list of pointers. Equal lists therefore mean that the edit item works on the servo
        // model's own cells and not on copies.
        QCOMPARE(model.editItemMap.value(0x01A)->getCellList(), servo.getRegisterMap().value(0).value(0x01A));
        QCOMPARE(model.editItemMap.value(0x01A)->parent(), model.importModel);
        // bit sub-rows of the Pn tree
        QCOMPARE(column0(model.pnModel, model.pnModel->index(0, 0)), (QStringList{"0", "1", "2", "3"}));

        QCOMPARE(column0(model.monitorModel), (QStringList{"Un000", "Un001", "Un51B"}));
        for (int r = 0; r < 3; ++r) {
            const QModelIndex name = model.monitorModel->index(r, 1);
            QCOMPARE(name.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
            QVERIFY(model.monitorModel->itemFromIndex(name)->flags() & Qt::ItemIsUserCheckable);
        }
        QCOMPARE(column0(model.infoModel), QStringList{"Info005"});
        // An invalid check state means that the name has no check box, unlike in the monitor tree
        // above. In the info tree it is column 0 that can be checked.
        QVERIFY(!model.infoModel->index(0, 1).data(Qt::CheckStateRole).isValid());
        QVERIFY(model.infoModel->itemFromIndex(model.infoModel->index(0, 0))->flags() & Qt::ItemIsUserCheckable);

        // the filters sit over their trees and know the user level
        QCOMPARE(model.pnUserModel->sourceModel(), model.pnModel);
        QCOMPARE(model.importUserModel->sourceModel(), model.importModel);
        QCOMPARE(model.monitorUserModel->sourceModel(), model.monitorModel);
        QCOMPARE(model.infoUserModel->sourceModel(), model.infoModel);
        // the nameless monitor register is not shown
        QCOMPARE(model.monitorUserModel->rowCount(), 2);
    }

    // Groups and their lists follow the user level at construction.
    void groups_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<int>>("group3");
        // Group 3 has only Pn300, whose access level is 4, so it appears at level 4 and not at 1
        // or 3. Groups -1 and 7 have no registers and are missing at every level tested.
        QTest::newRow("level 1") << 1 << QStringList{"基本设定", "增益类", "扩展"} << QList<int>{1, 2, 5} << QList<int>{};
        QTest::newRow("level 3") << 3 << QStringList{"基本设定", "增益类", "扩展"} << QList<int>{1, 2, 5} << QList<int>{};
        QTest::newRow("level 4") << 4 << QStringList{"基本设定", "增益类", "系统", "扩展"} << QList<int>{1, 2, 3, 5}
                                 << QList<int>{0x300};
    }
    void groups()
    {
        QFETCH(int, level);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, ids);
        QFETCH(QList<int>, group3);
        TestApplication app;
        app.setUserLevel(level);
        ServoModel servo(2, fixture::entry());
        DeviceModel model(0, &app, fixture::entry(), &servo);

        QCOMPARE(model.groupModel->rowCount(), 1);
        const QModelIndex all = model.groupModel->index(0, 0);
        QCOMPARE(all.data().toString(), QStringLiteral("全部参数"));
        // Type 0 marks the root row for all parameters and type 1 a single group. A group row
        // keeps its id under Qt::UserRole, and that id is the key into groupIndexMap.
        QCOMPARE(model.groupModel->itemFromIndex(all)->type, 0);
        QCOMPARE(column0(model.groupModel, all), names);
        QList<int> gotIds;
        for (int r = 0; r < model.groupModel->rowCount(all); ++r) {
            const QModelIndex g = model.groupModel->index(r, 0, all);
            QCOMPARE(model.groupModel->itemFromIndex(g)->type, 1);
            gotIds << g.data(Qt::UserRole).toInt();
        }
        QCOMPARE(gotIds, ids);

        // At levels 1 and 3 group 3 keeps its key but has an empty list, so a key alone does not
        // mean that there is something to show. Group 7, which no register names, has no key.
        QCOMPARE(model.groupIndexMap.keys(), (QList<int>{1, 2, 3, 5, 100}));
        QCOMPARE(model.groupIndexMap.value(1), (QList<int>{0x000, 0x01A, 0x304}));
        QCOMPARE(model.groupIndexMap.value(3), group3);
        QCOMPARE(model.groupIndexMap.value(100), QList<int>{0x1000});   // listed, but never a tree item
        QCOMPARE(model.pnUserModel->getUserLevel(), level);
        QCOMPARE(model.infoUserModel->getUserLevel(), level);

        // a later change of the level changes nothing
        app.setUserLevel(level == 4 ? 1 : 4);
        QCOMPARE(column0(model.groupModel, all), names);
        QCOMPARE(model.pnUserModel->getUserLevel(), level);
    }

    void definitions()
    {
        ServoModel servo(2, fixture::entry());
        DeviceModel model(0, nullptr, fixture::entry(), &servo);
        // The first argument is the area: 0 and 1 both lead to the Pn definitions here, 4 to the
        // monitor registers. An unknown index gives a definition with an empty name instead of an
        // error.
        QCOMPARE(model.getRegDef(0, 0x01A).Names.getName(), QStringLiteral("速度环增益"));
        QCOMPARE(model.getRegDef(1, 0x01A).RegNumber, 0x01Au);
        QCOMPARE(model.getRegDef(4, 0x51B).Names.getName(), QStringLiteral("伺服状态"));
        QCOMPARE(model.getRegDef(0, 0x999).Names.getName(), QString());
        QCOMPARE(model.getDatabaseEntry().PnRegDef.size(), fixture::pnIndexes().size());
        QCOMPARE(model.servoModel.data(), &servo);
    }

    void alarms_data()
    {
        QTest::addColumn<bool>("withZero");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("known") << true << 0x100u << QStringLiteral("参数和校验异常");
        QTest::newRow("unknown falls back to 0") << true << 0x999u << QStringLiteral("无报警");
        QTest::newRow("unknown without 0") << false << 0x999u << QString();
    }
    void alarms()
    {
        QFETCH(bool, withZero);
        QFETCH(uint, code);
        QFETCH(QString, name);
        S_DatabaseEntry entry = fixture::entry();
        if (!withZero)
            entry.WarnErrorTable.remove(0);
        ServoModel servo(1, entry);
        DeviceModel model(0, nullptr, entry, &servo);
        // The lookup tries the code itself, then entry 0, and ends with an empty definition. 0x999
        // is in neither table, so the result depends on whether entry 0 was removed above.
        const S_AlarmDef def = model.getAlarmInfo(code);
        QCOMPARE(def.Names.getName(), name);
        QCOMPARE(model.getAlarmTable().size(), withZero ? 2 : 1);
    }

    // The saved bytes are the hand-written file, apart from the save time.
    void saveGolden()
    {
        FileRig f;
        QTemporaryDir dir;
        const QString path = dir.filePath("PnFile_AB.zkpnprm");
        // The file keeps whole seconds. A save at 10:00:00.700 is stored as 10:00:00 and would
        // seem to lie before the start of the test without the second taken off here.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QCOMPARE(f.model->saveParamFile(path, -1), QStringLiteral("参数表文件保存成功!"));
        const QByteArray saved = readAll(path);
        const QByteArray golden = hexFile(QString(qgetenv("ZK_TEST_DATA")) + "/paramfile/golden-2axis.hex");
        // The layout adds up to 257 bytes: 42 for the save time (a 4-byte length and 19 characters
        // of 2 bytes), 67 for the identity, 4 for the cell count, and 9 cells of 16 bytes, each
        // with an index, a value count and two values of 4 bytes.
        QCOMPARE(golden.size(), 42 + 67 + 4 + 9 * 16);
        QCOMPARE(saved.size(), golden.size());
        // These four bytes are the length of the time text, 38, which is the same at any moment.
        // The text itself is checked as a time, and everything from byte 42 on must match exactly.
        QCOMPARE(saved.left(4), golden.left(4));
        QDataStream ts(saved);
        QString saveTime;
        ts >> saveTime;
        const QDateTime when = QDateTime::fromString(saveTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY2(when.isValid() && when >= before && when <= QDateTime::currentDateTime(), qPrintable(saveTime));
        QCOMPARE(saved.mid(42).toHex(' '), golden.mid(42).toHex(' '));

        // and reads back equal
        JSON_PN_PARAM_FILE file;
        QCOMPARE(DeviceModel::readParamFile(path, file), QString());
        QCOMPARE(file.saveTime, saveTime);
        QCOMPARE(file.info.controllerName, QStringLiteral("CTRL"));
        QCOMPARE(file.info.maxSpeed[1], qint16(3000));
        QCOMPARE(file.info.maxTorque[1], qint16(200));
        QCOMPARE(file.info.prmVersion, 0);
        // Nine of the eleven registers are saved: 0xE00 and 0xFFF lie in the gap and are left out,
        // while the read-only Pn100 is kept. That puts Pn304 at position 6.
        QCOMPARE(file.cellList.size(), 9);
        QCOMPARE(file.cellList.at(6).index, 0x304);
        QCOMPARE(file.cellList.at(6).valueList, (QList<int>{-1, 1000}));
    }

    void saveOneAxis_data()
    {
        QTest::addColumn<int>("axis");
        QTest::newRow("A") << 0;
        QTest::newRow("B") << 1;
    }
    void saveOneAxis()
    {
        QFETCH(int, axis);
        FileRig f;
        QTemporaryDir dir;
        const QString path = dir.filePath("one.zkpnprm");
        QCOMPARE(f.model->saveParamFile(path, axis), QStringLiteral("参数表文件保存成功!"));
        JSON_PN_PARAM_FILE file;
        QCOMPARE(DeviceModel::readParamFile(path, file), QString());
        QList<int> indexes;
        for (const JSON_PN_CELL &c : file.cellList) {
            indexes << c.index;
            // A file of one axis has a single value in each cell, at position 0 for axis B as
            // well. The reader has to know from elsewhere which axis it came from.
            QCOMPARE(c.valueList.size(), 1);
            QCOMPARE(quint32(c.valueList.first()), f.cell(uint(c.index), axis)->getRegValue(0));
        }
        QCOMPARE(indexes, (QList<int>{0x000, 0x01A, 0x100, 0x101, 0x200, 0x300, 0x304, 0xDFF, 0x1000}));
    }

    // An axis the drive lacks, a folder that does not exist or a full disk: nothing is written,
    // an existing file keeps its bytes, and the text says why the save failed.
    void saveRefused_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<bool>("missingFolder");
        QTest::addColumn<int>("full"); // a FullDisk kind, -1: room
        QTest::addColumn<QString>("message");
        QTest::newRow("axis C of two") << 2 << false << -1 << QStringLiteral("轴对象错误！");
        QTest::newRow("axis 7") << 7 << false << -1 << QStringLiteral("轴对象错误！");
        // Axis -1 means all axes and is valid, so this row and the full-disk rows fail because of
        // the target alone.
        QTest::newRow("no folder") << -1 << true << -1
                                   << QStringLiteral("参数表文件保存失败!（%1）").arg(qt_error_string(ENOENT));
        for (FullDisk::Kind kind : {FullDisk::Tmpfs, FullDisk::SizeCap})
            QTest::newRow(FullDisk::kindName(kind)) << -1 << false << int(kind)
                                                    << QStringLiteral("参数表文件保存失败!（磁盘空间不足）");
    }
    void saveRefused()
    {
        QFETCH(int, axis);
        QFETCH(bool, missingFolder);
        QFETCH(int, full);
        QFETCH(QString, message);
        FileRig f;
        QTemporaryDir dir;
        std::unique_ptr<FullDisk> disk;
        QString folder = dir.path();
        if (full >= 0) {
            disk.reset(new FullDisk(FullDisk::Kind(full)));
            if (!disk->ready())
                QSKIP(qPrintable(disk->skipReason()));
            folder = disk->path();
        }
        const QString path = missingFolder ? folder + "/gone/x.zkpnprm" : folder + "/x.zkpnprm";
        // The old file must be written before the disk is filled, since there would be no room for
        // it afterwards. It is the save that then runs out of space.
        if (!missingFolder)
            writeAll(path, "keep me");
        if (disk)
            disk->fill();
        QCOMPARE(f.model->saveParamFile(path, axis), message);
        if (disk)
            disk->release();
        if (missingFolder)
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(readAll(path), QByteArray("keep me"));
        // Listing the folder also catches a temporary file left beside the target, which a look at
        // the old bytes would miss.
        QCOMPARE(QDir(folder).entryList(QDir::Files), missingFolder ? QStringList() : QStringList{"x.zkpnprm"});
    }

    void paramCells_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("values");
        QTest::newRow("all") << -1 << 2;
        QTest::newRow("A") << 0 << 1;
        QTest::newRow("B") << 1 << 1;
        // With two axes the valid choices are -1, 0 and 1. Anything outside gives an empty list,
        // which the -1 in the values column stands for.
        QTest::newRow("C of two") << 2 << -1;
        QTest::newRow("-2") << -2 << -1;
    }
    void paramCells()
    {
        QFETCH(int, axis);
        QFETCH(int, values);
        FileRig f;
        // This list is shorter than a saved file: the read-only Pn100 is missing here, so there
        // are 8 cells against 9.
        const QList<JSON_PN_CELL> cells = f.model->getParamCells(axis);
        if (values < 0) {
            QVERIFY(cells.isEmpty());
            return;
        }
        QList<int> indexes;
        for (const JSON_PN_CELL &c : cells) {
            indexes << c.index;
            QCOMPARE(c.valueList.size(), values);
        }
        // no read-only register, nothing of 0xE00-0xFFF
        QCOMPARE(indexes, (QList<int>{0x000, 0x01A, 0x101, 0x200, 0x300, 0x304, 0xDFF, 0x1000}));
        // Pn01A holds 500 on axis A and 40 on axis B. The list for all axes starts with A, so its
        // first value is 500 too.
        QCOMPARE(cells.at(1).valueList.first(), axis == 1 ? 40 : 500);
    }

    // Every cut of a valid file is refused with the message and leaves the target record alone.
    void readTruncated()
    {
        const QByteArray golden = hexFile(QString(qgetenv("ZK_TEST_DATA")) + "/paramfile/golden-2axis.hex");
        QVERIFY(!golden.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath("cut.zkpnprm");
        JSON_PN_PARAM_FILE target;
        target.saveTime = QStringLiteral("untouched");
        // With one cell already in the record, a reader that cleared or filled the list before it
        // found the damage would change the size checked below.
        target.cellList.append({1, {2}});
        // The loop covers every length from 0 to one byte short of the whole file, so a cut inside
        // a number, inside a text and between two cells are all tried.
        for (int cut = 0; cut < golden.size(); ++cut) {
            writeAll(path, golden.left(cut));
            QCOMPARE(DeviceModel::readParamFile(path, target), QStringLiteral("参数文件读取失败!"));
            QCOMPARE(target.saveTime, QStringLiteral("untouched"));
            QCOMPARE(target.cellList.size(), 1);
        }
        writeAll(path, golden);
        QCOMPARE(DeviceModel::readParamFile(path, target), QString());
        QCOMPARE(target.saveTime, QStringLiteral("2024-01-02 03:04:05"));
        QCOMPARE(target.info.servoModelId, 0x1234);
        QCOMPARE(target.info.maxSpeed[0], qint16(6000));
        // Nine and not ten: a successful read replaces the cell put in above.
        QCOMPARE(target.cellList.size(), 9);
    }

    void readHostile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray golden = hexFile(QString(qgetenv("ZK_TEST_DATA")) + "/paramfile/golden-2axis.hex");
        auto patched = [&golden](int at, const QByteArray &with) {
            QByteArray b = golden;
            b.replace(at, with.size(), with);
            return b;
        };
        // Offset 109. The first cell begins 4 bytes later with its index, so its value count lies
        // at 109 + 8 = 117. Offset 0 is the length of the time text.
        const int cellCount = 42 + 67;   // time, identity
        // QDataStream is big-endian by default, so the hex digits stand in file order. This is the
        // largest positive 32-bit count; a reader that set aside room before checking it would ask
        // for two billion cells.
        QTest::newRow("huge cell count") << patched(cellCount, QByteArray::fromHex("7FFFFFFF"));
        QTest::newRow("negative cell count") << patched(cellCount, QByteArray::fromHex("FFFFFFFF"));
        // The file has nine cells. A count of 8 leaves 16 bytes over, which must be refused like
        // the trailing byte below; a count of 10 runs past the end.
        QTest::newRow("cell count one short") << patched(cellCount, QByteArray::fromHex("00000008"));
        QTest::newRow("cell count one over") << patched(cellCount, QByteArray::fromHex("0000000A"));
        QTest::newRow("huge value count") << patched(cellCount + 8, QByteArray::fromHex("7FFFFFFF"));
        QTest::newRow("negative value count") << patched(cellCount + 8, QByteArray::fromHex("80000000"));
        // The length is even, so only its size is wrong here. FFFFFFFF would not do, because
        // QDataStream reads that as a null string. The next row has 0x25 = 37 bytes, which cannot
        // be whole 2-byte characters.
        QTest::newRow("huge text length") << patched(0, QByteArray::fromHex("7FFFFFFE"));
        QTest::newRow("odd text length") << patched(0, QByteArray::fromHex("00000025"));
        QTest::newRow("trailing byte") << golden + QByteArray(1, '\0');
        QTest::newRow("empty") << QByteArray();
    }
    void readHostile()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.zkpnprm");
        writeAll(path, bytes);
        JSON_PN_PARAM_FILE target;
        QCOMPARE(DeviceModel::readParamFile(path, target), QStringLiteral("参数文件读取失败!"));
        QVERIFY(target.cellList.isEmpty());
        QVERIFY(target.saveTime.isNull());
    }

    // A file that cannot be opened gives the same text as a damaged one, so a caller cannot tell
    // the two apart by it.
    void readMissing()
    {
        JSON_PN_PARAM_FILE target;
        QCOMPARE(DeviceModel::readParamFile(QStringLiteral("/nonexistent/x.zkpnprm"), target),
                 QStringLiteral("参数文件读取失败!"));
    }

    // A tree's rows follow their cells only while one of its views is visible: with none (not
    // yet shown, hidden, hidden with a parent, destroyed) a read changes no row, and the next
    // view to show brings every row up to the cells' current values before it paints. Each
    // tree is held on its own.
    void rowsFollowOnlyWhileShown()
    {
        TestApplication app;
        ServoModel servo(2, fixture::entry());
        DeviceModel model(0, &app, fixture::entry(), &servo);
        RegisterCell *pn = servo.getRegisterCell(1, RegArea_Pn, 0x01A);
        QVERIFY(pn);
        // Row 1 is Pn01A. Index, name and unit take columns 0 to 2, so column 3 is axis A and
        // column 4 axis B, the axis of the cell above.
        const QPersistentModelIndex row = model.pnModel->index(1, 4);
        QCOMPARE(row.data().toString(), pn->getRegText(0));
        QSignalSpy pnChanged(model.pnModel, &QAbstractItemModel::dataChanged);
        int value = 100;
        // Stores an answer in another thread, as the node does, and lets queued calls run.
        auto answer = [&] {
            // Each answer is a new number, so a row that was not updated is sure to differ from
            // its cell.
            ++value;
            std::unique_ptr<QThread> t(QThread::create([pn, value] { pn->setRegRawValueAndState(0, quint32(value), 2); }));
            t->start();
            // Waiting for the thread finishes the write before the queued calls are delivered
            // below, so the checks after an answer need no timeout.
            t->wait();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        };
        // The second half makes sure that the cell took the latest answer; the first alone would
        // also hold if nothing had been stored.
        auto shows = [&] { return row.data().toString() == pn->getRegText(0) && pn->getRegValue(0) == quint32(value); };

        answer();
        // No view is registered yet: the cell moves on to 101 while the row keeps its old text.
        QCOMPARE(displayChanges(pnChanged), 0);
        QVERIFY(!shows());

        QWidget dock;
        auto *first = new QTreeView(&dock);
        auto second = std::make_unique<QTreeView>();
        for (QTreeView *v : {first, second.get()}) {
            v->setModel(model.pnUserModel);
            model.addTreeView(model.pnUserModel, v);
        }
        model.addTreeView(model.pnUserModel, first); // counted once
        QVERIFY(!model.treeShown(model.pnUserModel));
        // Set up before the window is shown, so that it can catch the first paint. The text it
        // notes at that moment tells whether the row was brought up to date before painting or
        // only after.
        FirstPaint painted(first->viewport(), [&row] { return row.data().toString(); });
        dock.show();
        QVERIFY(model.treeShown(model.pnUserModel));
        // No events are run between show() and this check, so the rows have to catch up within the
        // show itself.
        QVERIFY(shows());
        QTRY_VERIFY(painted.painted());
        QCOMPARE(painted.seen(), pn->getRegText(0));
        answer();
        QVERIFY(shows());
        // The other trees are still held.
        QVERIFY(!model.treeShown(model.monitorUserModel));
        QVERIFY(!model.treeShown(model.infoUserModel));

        // Hidden with its parent: held again.
        dock.hide();
        // The first view was added twice, so this would fail if each call had been counted.
        QVERIFY(!model.treeShown(model.pnUserModel));
        pnChanged.clear();
        answer();
        QCOMPARE(displayChanges(pnChanged), 0);
        QVERIFY(!shows());
        // The second view shows: it catches up, and follows.
        second->show();
        QVERIFY(shows());
        answer();
        QVERIFY(shows());
        // The shown view destroyed: held.
        second.reset();
        QVERIFY(!model.treeShown(model.pnUserModel));
        pnChanged.clear();
        answer();
        QCOMPARE(displayChanges(pnChanged), 0);
        dock.show();
        QVERIFY(shows());
        // A view deleted while its window shows: held.
        delete first;
        // The window is still visible and only its child is gone. A deleted child takes itself out
        // of its parent, so dock does not delete it a second time.
        QVERIFY(!model.treeShown(model.pnUserModel));
        pnChanged.clear();
        answer();
        QCOMPARE(displayChanges(pnChanged), 0);
    }

    // Values read from the simulated drive colour their columns and are the values saved; a
    // register the drive refuses turns its columns to the failure colour.
    void driveReadColouredAndSaved()
    {
        NodeRig r(2, false);
        QPointer<ZKServoNode> node = r.master->builtServoNode(1, 2, fixture::entry());
        auto drive = rig::plugDrive(*r.harness, QStringLiteral("PRM-1"), 2, nullptr, false);
        SimDriveDatabase::define(*drive, fixture::entry());
        drive->setValue(0, RegArea_Pn, 0x01A, 321);
        drive->setValue(1, RegArea_Pn, 0x01A, 654);
        drive->setValue(1, RegArea_Pn, 0x304, 0xFFFFFF85u);   // -123
        SimRegisterDef refused;
        refused.area = RegArea_Pn;
        refused.index = 0x100;
        refused.exception = 2;
        // This comes after define(), which has already set up Pn100 from the entry, so that the
        // refusing definition is the one in force.
        drive->defineRegister(refused);
        // The drive goes on the bus only when its registers and values are complete, so no read
        // can meet a half-defined one.
        r.harness->bus()->plug(drive);
        CommuNode *commu = node->getCommuNode();
        QVERIFY(rig::waitOnline(commu));
        {
            DeviceModel model(0, nullptr, fixture::entry(), node->getServoModel());
            // Rows follow their cells while a view shows them.
            QTreeView view;
            view.setModel(model.pnUserModel);
            model.addTreeView(model.pnUserModel, &view);
            view.show();
            QVERIFY(model.treeShown(model.pnUserModel));
            // A read or refused cell shows its fresh colour for a while, then the settled one: the
            // trails see both however long the reads take.
            ColourTrail readA(model.pnModel->index(1, 3));
            ColourTrail readB(model.pnModel->index(1, 4));
            ColourTrail refusedA(model.pnModel->index(2, 3));
            QList<RegisterCell *> cells;
            for (uint index : {0x01Au, 0x304u})
                cells << model.servoModel->getRegisterMap().value(0).value(index);
            QVERIFY(commu->ReadRegCellListBlock(cells, true, CommuNode::Priority(1), 5000));
            // The refused register is read in a call of its own, so that it cannot spoil the
            // result of the call above. Pn000 is in neither call and keeps the colour of a
            // register never read.
            QVERIFY(!commu->ReadRegCellListBlock(model.servoModel->getRegisterMap().value(0).value(0x100), true,
                                                 CommuNode::Priority(1), 5000));
            auto colour = [&model](int row, int column) {
                return model.pnModel->index(row, column).data(Qt::BackgroundRole).value<QColor>().name();
            };
            // Pn01A read on both axes, Pn100 refused, Pn000 never read
            auto lastTwo = [](const ColourTrail &trail) { return trail.colours.mid(trail.colours.size() - 2); };
            // Only the last two colours count, the fresh one and the settled one. While a trail
            // has fewer than two, mid() gets a negative start and returns the whole list, which
            // does not match, so the wait goes on.
            QTRY_COMPARE_WITH_TIMEOUT(lastTwo(readA), (QStringList{"#c8ffce", "#b6dcbd"}), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(lastTwo(readB), (QStringList{"#c8ffce", "#b6dcbd"}), 20000);
            QCOMPARE(model.pnModel->index(1, 4).data().toString(), QStringLiteral("654"));
            QTRY_COMPARE_WITH_TIMEOUT(lastTwo(refusedA), (QStringList{"#ffc3c3", "#dca8a8"}), 20000);
            QCOMPARE(colour(1, 3), QStringLiteral("#b6dcbd"));
            QCOMPARE(colour(2, 3), QStringLiteral("#dca8a8"));
            QCOMPARE(colour(0, 3), QStringLiteral("#dcdcdc"));
            QTemporaryDir dir;
            const QString path = dir.filePath("drive.zkpnprm");
            QCOMPARE(model.saveParamFile(path, -1), QStringLiteral("参数表文件保存成功!"));
            JSON_PN_PARAM_FILE file;
            QCOMPARE(DeviceModel::readParamFile(path, file), QString());
            // No identity was bound by hand here as in FileRig; the serial number is that of the
            // plugged drive and reached the node when it went online.
            QCOMPARE(file.info.serialNumber, QStringLiteral("PRM-1"));
            QCOMPARE(file.cellList.at(1).valueList, (QList<int>{321, 654}));
            QCOMPARE(file.cellList.at(6).valueList.at(1), -123);
        }
    }
};

// QTEST_MAIN creates a QApplication in a program built with Qt Widgets, which the tree views need.
// The moc file is included because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(tst_DeviceModel)
#include "tst_DeviceModel.moc"
