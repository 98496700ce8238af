// The trace device object of one simulated drive: tree rows, channel choice and its limits,
// the trace setting from the form, task start and stop with their refusals, the state banner
// and the sample rings.
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "oscilloscope/model/OscColorMap.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/ITraceDeviceHost.h"
#include "oscilloscope/trace/TraceBatchHandOver.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "oscilloscope/trace/TraceDeviceObj.h"
#include "oscilloscope/trace/TraceSetWidget.h"
#include "tests/oscilloscope/TraceRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TextContrast.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"
#include "widgets/TextScroll.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

namespace Key = TraceChannelKey;

// The device manager of a one-device project over the rig's node and task manager.
class RigDevices : public ZKTW::IDeviceManager
{
public:
    // The rig pointer is borrowed, so the rig has to outlive this object. Every answer is read
    // from the rig at the time of the call, so nothing is cached here.
    explicit RigDevices(TraceRig *rig) : m_rig(rig) {}
    ZKDatabaseManager *getDatabaseManager() override { return nullptr; }
    QList<int> getDeviceIndexList() override { return {0}; }
    // An index other than 0 gets null, matching the list above, which names device 0 as the only
    // one.
    QPointer<CommuNode> getCommuNode(int device) override { return device == 0 ? m_rig->node.commu : nullptr; }
    DeviceModel *getDeviceModel(int) override { return nullptr; }
    FuncManager *getFuncManager(int) override { return nullptr; }
    TaskManager *getTaskManager(int device) override { return device == 0 ? m_rig->manager.get() : nullptr; }
    void savePerspective() override {}
    void slot_appTimeout(int) override {}

private:
    TraceRig *m_rig;
};

// Stands in for the application and hands out whatever device manager the test has put in. The
// pointer starts as null, so initTestCase sets it before the first trace device object is built.
class RigApp : public TestApplication
{
public:
    // Borrowed, not owned: cleanupTestCase destroys the application before the manager it points
    // to.
    ZKTW::IDeviceManager *devices = nullptr;
    ZKTW::IDeviceManager *deviceManager() const override { return devices; }
};

// The oscilloscope as the device object sees it: one set and its rings.
class TestHost : public ITraceDeviceHost
{
public:
    // Device 0 gets a default set right away, because getDeviceObj fails for an index that has no
    // entry.
    TestHost() : receive(new S_OscReceive(100000)) { sets.insert(0, S_OscDeviceSet()); }
    // Hands out a copy, so a change to the result reaches the host only through setDeviceObj. On
    // failure the caller's set is left as it was.
    bool getDeviceObj(int device, S_OscDeviceSet &out) override
    {
        if (busy || !sets.contains(device))
            return false;
        out = sets.value(device);
        return true;
    }
    // Returns false only while busy. For a device without an entry it returns true and stores
    // nothing, so a write can never create a second device.
    bool setDeviceObj(int device, const S_OscDeviceSet &set) override
    {
        if (busy)
            return false;
        if (sets.contains(device))
            sets.insert(device, set);
        return true;
    }
    // Null while busy or for an index other than 0, so a caller has to check before it touches the
    // rings. The host keeps ownership.
    S_OscReceive *getDeviceReceive(int device) override { return busy || device != 0 ? nullptr : receive.get(); }
    QWidget *plotCanvas() override { return &canvas; }
    QColor plotBackground() const override { return background; }

    QMap<int, S_OscDeviceSet> sets;
    QColor background; // none: the banner goes by the theme's window colour
    // Owned by the host and handed out as a raw pointer, which is one reason why cleanup destroys
    // the device object before the host.
    std::unique_ptr<S_OscReceive> receive;
    // Parent widget of the banner, so it has to stay alive for as long as the device object uses
    // its banner.
    QWidget canvas;
    // Simulates a model that cannot be reached at the moment: reading the set, writing it and
    // fetching the rings all fail. The canvas and the background colour are still handed out.
    bool busy = false;
};

// A null item gives an empty list, so a missing row shows up as a wrong size in the comparison
// instead of a null access here.
QList<LTreeItem *> kids(LTreeItem *item)
{
    return item ? item->childList : QList<LTreeItem *>();
}

} // namespace

// The rig, the device manager and the application are built once and shared by all tests, because
// the simulated drive has to come online first. The host, the two trees and the device object are
// new for each test. What a test changes on the shared part is put back by init or by the test
// itself.
class tst_TraceDeviceObj : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void construction();
    void treeRows();
    void channelLimits_data();
    void channelLimits();
    void coloursAndTriggerLists();
    void busyModelChangesNothing();
    void effectSetting_data();
    void effectSetting();
    void levelScaling_data();
    void levelScaling();
    void triggerSlots();
    void applyDeviceSet();
    void startRefusals_data();
    void startRefusals();
    void continuousRun();
    void starvedReaderShowsLostSamples();
    void stopKeepsWhatWasRead();
    void triggeredCapture();
    void refusalIsReturned();
    void shortBatchPushesWhatExists();
    void bannerTheme();
    void bannerOnThePlot_data();
    void bannerOnThePlot();

private:
    // A failed comparison in here returns from this helper only. The test is marked as failed, but
    // the calling test function runs on.
    void addValues(const QList<quint32> &keys);
    QString start(int taskId) { return obj->startStopTask(taskId, true); }

    // Members are destroyed from the last to the first, so the device object goes before the host,
    // the trees, the application and the rig that it was given pointers to or works on.
    std::unique_ptr<TraceRig> rigp;
    std::unique_ptr<RigDevices> devices;
    std::unique_ptr<RigApp> app;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<LTreeModel> choice;
    std::unique_ptr<QTreeWidget> config;
    std::unique_ptr<TraceDeviceObj> obj;
    // Definition tables read once from the node's model. Each test's device object is filled from
    // this same entry.
    S_DatabaseEntry entry;
};

void tst_TraceDeviceObj::initTestCase()
{
    rigp.reset(new TraceRig(2));
    // If the drive does not come online here, Qt Test skips the test functions, since none of them
    // could work without it.
    QVERIFY(rigp->online());
    devices.reset(new RigDevices(rigp.get()));
    app.reset(new RigApp);
    app->devices = devices.get();
    entry = rigp->node.model()->getEntry();
    entry.applyAccessLevel(3);
}

// Runs from user to used: the application points to the device manager, and the manager points to
// the rig.
void tst_TraceDeviceObj::cleanupTestCase()
{
    obj.reset();
    app.reset();
    devices.reset();
    rigp.reset();
}

// Puts back the shared state that earlier tests change before anything new is built: treeRows
// raises the user level, bannerTheme switches the theme and the continuous runs set a manual
// clock.
void tst_TraceDeviceObj::init()
{
    app->setUserLevel(1);
    app->setTheme(QStringLiteral("Light"));
    rigp->buffer->setClock(SimTraceBuffer::WallClock);
    host.reset(new TestHost);
    choice.reset(new LTreeModel(QStringList{QString(), "A", "B", "C", "D"}));
    config.reset(new QTreeWidget);
    config->setColumnCount(2);
    obj.reset(new TraceDeviceObj(0, app.get(), host.get()));
    // The definitions are handed over before addTreeItems builds the rows. treeRows keeps the same
    // order for its second object.
    obj->setTraceDefinitions(entry.TraceValueTable, entry.TraceBitTable, entry.GroupDefine);
    const S_TraceRegCells cells = rigp->node.model()->getTraceRegCells();
    obj->setStateCells(cells.op0006, cells.op0205);
    obj->addTreeItems(choice.get(), config.get());
}

// A failed check leaves a test early, possibly with a run still going, so both tasks are stopped
// here and not just in the test bodies. The object goes first, then the deferred deletions are
// carried out while the trees and the canvas still exist, and the host goes last.
void tst_TraceDeviceObj::cleanup()
{
    obj->startStopTask(Task_ContinuousTrace, false);
    obj->startStopTask(Task_TriggerTrace, false);
    obj.reset();
    rig::flushDeferredDeletes();
    choice.reset();
    config.reset();
    host.reset();
}

void tst_TraceDeviceObj::addValues(const QList<quint32> &keys)
{
    for (quint32 k : keys)
        QCOMPARE(obj->addChannel(k), QString());
}

void tst_TraceDeviceObj::construction()
{
    QCOMPARE(obj->displayName(), QStringLiteral("0-SIM-DRIVE"));
    const S_TraceSetting s = host->sets.value(0).traceSetting;
    QCOMPARE(s.SampTime, qint16(625));
    QCOMPARE(quint16(s.MaxTrcBuffSize), quint16(0x4000));
    QCOMPARE(s.SampLlim, qint16(1));
    QCOMPARE(s.SampUlim, qint16(100));
    QCOMPARE(host->sets.value(0).info.controllerName, QStringLiteral("SIM-DRIVE"));
    // The label multiplies the sampling multiple by the base step. The text 0.5 ms belongs to a
    // multiple of 8, since 8 x 62.5 us = 500 us. Tests that leave the multiple alone count on this
    // spacing.
    QCOMPARE(obj->traceSetWidget()->label_conti_sampeTime->text(), QStringLiteral("x 62.5us = 0.5ms"));
    QCOMPARE(obj->traceSetWidget()->spinBox_askInvTime->value(), 50);
    QCOMPARE(obj->traceSetWidget()->spinBox_maxDataframeLen->value(), 2000);
    QCOMPARE(obj->traceSetWidget()->spinBox_preTriPercent->value(), 0);
    QVERIFY(obj->traceTask(Task_ContinuousTrace));
    QVERIFY(obj->traceTask(Task_TriggerTrace));
    QCOMPARE(obj->lastState(), 0);
}

void tst_TraceDeviceObj::treeRows()
{
    LTreeItem *root = obj->rootItem();
    QVERIFY(root);
    QCOMPARE(choice->rowCount(), 1);
    QCOMPARE(root->data(0, Qt::DisplayRole).toString(), QStringLiteral("0-SIM-DRIVE"));
    QCOMPARE(root->data(0, Qt::UserRole).toInt(), 0);
    // The flags are compared as a whole, so the row must also not be selectable.
    QCOMPARE(root->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    QCOMPARE(kids(root).size(), 2);
    LTreeItem *values = kids(root).at(0);
    LTreeItem *bits = kids(root).at(1);
    QCOMPARE(values->data(0, Qt::DisplayRole).toString(), QStringLiteral("数值通道"));
    // The user role of a category row tells its kind: 0 for values and 1 for IO. On the root row
    // the same role holds the device index.
    QCOMPARE(values->data(0, Qt::UserRole).toInt(), 0);
    QCOMPARE(values->data(0, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(bits->data(0, Qt::DisplayRole).toString(), QStringLiteral("IO通道"));
    QCOMPARE(bits->data(0, Qt::UserRole).toInt(), 1);

    // Groups by their names; group 6 needs a higher level than 1 on this bus.
    QStringList groups;
    int leaves = 0;
    // Counts the leaves over all visible groups, so a channel lost from any group changes the
    // total of 80 even when the group names still match.
    for (LTreeItem *g : kids(values)) {
        groups << g->data(0, Qt::DisplayRole).toString();
        leaves += g->childList.size();
    }
    QCOMPARE(groups, QStringList({"基本设定", "增益类", "速度类", "转矩类", "位置与程序JOG"}));
    QCOMPARE(leaves, 80);
    LTreeItem *speed = kids(values).at(0)->childList.at(0);
    QCOMPARE(speed->type, 1);
    QCOMPARE(speed->data(0, Qt::DisplayRole).toString(), QStringLiteral("电机转速"));
    QCOMPARE(speed->data(1, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(speed->data(1, Qt::UserRole).toInt(), 0);
    // Each axis has its own column: column 1 holds the key for axis 0 and column 2 the key for
    // axis 1. Column 3 has no key although the model has a heading for it.
    QCOMPARE(speed->data(1, Qt::UserRole + 1).toUInt(), Key::value(0, 0));
    QCOMPARE(speed->data(2, Qt::UserRole + 1).toUInt(), Key::value(1, 0));
    QVERIFY(!speed->data(3, Qt::UserRole + 1).isValid());
    // IO leaves hang directly under their category, whatever their level.
    QCOMPARE(bits->childList.size(), entry.TraceBitTable.size());
    LTreeItem *bit3 = bits->childList.at(3);
    QCOMPARE(bit3->data(0, Qt::DisplayRole).toString(), QStringLiteral("定位完成"));
    QCOMPARE(bit3->data(2, Qt::UserRole + 1).toUInt(), Key::io(1, 3));

    // A higher user level sees group 6 too.
    app->setUserLevel(4);
    // Declared before the second object, so it is destroyed after it and the rows' model is still
    // there when that object goes.
    LTreeModel more(QStringList{QString(), "A", "B", "C", "D"});
    TraceDeviceObj other(0, app.get(), host.get());
    other.setTraceDefinitions(entry.TraceValueTable, entry.TraceBitTable, entry.GroupDefine);
    // A null configuration tree is accepted. The second object then adds no configuration row,
    // which is why the count below is still 1.
    other.addTreeItems(&more, nullptr);
    QCOMPARE(kids(other.rootItem()).at(0)->childList.size(), 6);

    // The trace configuration row carries the form; the banner sits on the canvas.
    QCOMPARE(config->topLevelItemCount(), 1);
    QCOMPARE(config->topLevelItem(0)->text(0), QStringLiteral("0-SIM-DRIVE"));
    QCOMPARE(config->topLevelItem(0)->flags(), Qt::ItemIsEnabled);
    QCOMPARE(config->itemWidget(config->topLevelItem(0), 1), obj->traceSetWidget());
    QCOMPARE(obj->banner()->parentWidget(), &host->canvas);
    QCOMPARE(obj->banner()->width(), 200);
    QCOMPARE(obj->banner()->text(), QString());
}

void tst_TraceDeviceObj::channelLimits_data()
{
    QTest::addColumn<bool>("io");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("allowed");
    QTest::addColumn<QString>("message");
    QTest::newRow("IO") << true << 0 << 16 << QStringLiteral("最多选择16通道,已超限!");
    QTest::newRow("values, IO in every word") << false << 0 << 16
                                              << QStringLiteral("Merge格式下,最多选择16通道,已超限!");
    // There are 16 slots in total. In this format the IO bits take one of their own, which leaves
    // 16 - 1 = 15 for values. In the other format the IO bits travel inside the value words and
    // cost no slot.
    QTest::newRow("values, IO slot") << false << 1 << 15 << QStringLiteral("No Merge格式下,最多选择15通道,已超限!");
}

void tst_TraceDeviceObj::channelLimits()
{
    QFETCH(bool, io);
    QFETCH(int, format);
    QFETCH(int, allowed);
    QFETCH(QString, message);
    // The format counts as the working copy has it, not as the form shows it.
    host->sets[0].traceSetting.UploadFormat = format;
    // The index rises with i, so the keys are all different: axis 0 index 0, axis 1 index 1, and
    // so on up to index 15 at most. Index 40 below is therefore a new key and is refused for the
    // limit alone.
    for (int i = 0; i < allowed; ++i)
        QCOMPARE(obj->addChannel(io ? Key::io(i % 2, i) : Key::value(i % 2, i)), QString());
    QCOMPARE(obj->addChannel(io ? Key::io(0, 40) : Key::value(0, 40)), message);
    const S_OscDeviceSet set = host->sets.value(0);
    QCOMPARE(io ? set.ioChannels.size() : set.valueChannels.size(), allowed);
    // The limit is checked first: at the limit even a chosen key is refused.
    QCOMPARE(obj->addChannel(io ? Key::io(0, 0) : Key::value(0, 0)), message);
    // Axis 1 index 1 was added in the loop's second pass. Taking it out brings the count to one
    // below the limit, so the key refused before now fits.
    QCOMPARE(obj->removeChannel(io ? Key::io(1, 1) : Key::value(1, 1)), QString());
    QCOMPARE(obj->addChannel(io ? Key::io(0, 40) : Key::value(0, 40)), QString());
}

void tst_TraceDeviceObj::coloursAndTriggerLists()
{
    // Added out of order on purpose. Axis 1 index 0x10 comes first here but sorts last, so colours
    // given in order of adding would differ from the ones expected below.
    addValues({Key::value(1, 0x10), Key::value(0, 0x08), Key::io(1, 3), Key::value(0, 0x10)});
    S_OscDeviceSet set = host->sets.value(0);
    QCOMPARE(set.valueChannels.keys(), (QList<quint32>{Key::value(0, 0x08), Key::value(0, 0x10), Key::value(1, 0x10)}));
    QCOMPARE(set.valueChannels.value(Key::value(0, 0x08)).color, oscPaletteColor(0));
    QCOMPARE(set.valueChannels.value(Key::value(1, 0x10)).color, oscPaletteColor(2));
    // IO channels count their colours from 0 on their own, so an IO channel and a value channel
    // may share a colour.
    QCOMPARE(set.ioChannels.value(Key::io(1, 3)).color, oscPaletteColor(0));
    const S_OscValueChannel speed = set.valueChannels.value(Key::value(0, 0x10));
    QCOMPARE(speed.Names.getName(), QStringLiteral("有效增益"));
    QCOMPARE(int(speed.axis), 0);
    const S_OscValueChannel axis1 = set.valueChannels.value(Key::value(1, 0x10));
    // Axis 0 of the simulated drive has 6000 and 300. The values 6001 and 301 prove that the
    // limits were taken from the channel's own axis.
    QCOMPARE(axis1.maxSpeed, qint16(6001));
    QCOMPARE(axis1.maxTorque, qint16(301));

    QComboBox *a = obj->traceSetWidget()->comboBox_trigCh_A;
    // Three value channels come first and the IO channel follows, each part in key order. The item
    // data holds the channel key, so code finds a channel by key and not by its position or text.
    QCOMPARE(a->count(), 4);
    QCOMPARE(a->itemText(0), QStringLiteral("Axis0-0x8|V相电流"));
    QCOMPARE(a->itemText(2), QStringLiteral("Axis1-0x10|有效增益"));
    QCOMPARE(a->itemText(3), QStringLiteral("Axis1-IO-0x3|定位完成"));
    QCOMPARE(a->itemData(3).toUInt(), Key::io(1, 3));
    QCOMPARE(obj->traceSetWidget()->comboBox_trigCh_B->count(), 4);

    QCOMPARE(obj->removeChannel(Key::value(0, 0x08)), QString());
    set = host->sets.value(0);
    // Colours follow the position in key order and are given again after a removal. Index 0x10
    // moves from position 1 to position 0 and takes the first colour.
    QCOMPARE(set.valueChannels.value(Key::value(0, 0x10)).color, oscPaletteColor(0));
    QCOMPARE(a->count(), 3);
    obj->clearChannels();
    QVERIFY(host->sets.value(0).valueChannels.isEmpty());
    QVERIFY(host->sets.value(0).ioChannels.isEmpty());
    QCOMPARE(a->count(), 0);
}

void tst_TraceDeviceObj::busyModelChangesNothing()
{
    host->busy = true;
    // The text is empty as for a success, so the caller cannot tell from it that nothing was
    // added. The check of the set at the end is what shows it.
    QCOMPARE(obj->addChannel(Key::value(0, 1)), QString());
    // A start does report that the model cannot be reached, unlike the channel change above.
    QCOMPARE(obj->startStopTask(Task_ContinuousTrace, true), QStringLiteral("no this node"));
    host->busy = false;
    QVERIFY(host->sets.value(0).valueChannels.isEmpty());
}

void tst_TraceDeviceObj::effectSetting_data()
{
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("ios");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<int>("ringWords");
    // The slot count is the larger of the value count, plus one for a separate IO slot, and the IO
    // count. Here that is 3 + 1 = 4, and each slot gets 0x4000 / 4 = 4096 words.
    QTest::newRow("3 values, IO slot") << 3 << 0 << 1 << 4 << 4096;
    QTest::newRow("7 values, IO in every word") << 7 << 0 << 0 << 7 << 2340;
    QTest::newRow("2 IO") << 0 << 2 << 0 << 2 << 8192;
    // Value and IO counts are both 1, yet two slots are expected, so the count never falls below 2
    // in these rows.
    QTest::newRow("1 value, 1 IO") << 1 << 1 << 0 << 2 << 8192;
    QTest::newRow("15 values, IO slot") << 15 << 3 << 1 << 16 << 1024;
    // The counts are not added: the larger one, 11, decides. 16384 / 11 gives 1489 whole words,
    // but 1488 is expected, so the length is brought down to an even number and not just to a
    // whole one.
    QTest::newRow("5 values, 11 IO") << 5 << 11 << 0 << 11 << 1488;
}

void tst_TraceDeviceObj::effectSetting()
{
    QFETCH(int, values);
    QFETCH(int, ios);
    QFETCH(int, format);
    QFETCH(int, slotCount);
    QFETCH(int, ringWords);
    // The index falls from 0x20 while the channels are added, so slots filled in order of adding
    // would fail the slot check at the end.
    for (int i = 0; i < values; ++i)
        QCOMPARE(obj->addChannel(Key::value(i % 2, 0x20 - i)), QString());
    for (int i = 0; i < ios; ++i)
        QCOMPARE(obj->addChannel(Key::io(1, i)), QString());
    TraceSetWidget *form = obj->traceSetWidget();
    form->comboBox_merge->setCurrentIndex(format);
    // List index 1 stands for data length 2, the 32-bit form, as the check of DataLength below
    // confirms.
    form->comboBox_conti_datalen->setCurrentIndex(1);
    form->spinBox_conti_sampTime->setValue(3);
    form->spinBox_preTriPercent->setValue(30);
    form->comboBox_multTrigerMode->setCurrentIndex(2);
    LogCapture log;
    obj->effectTraceSetting();
    const S_TraceSetting s = obj->getDeviceSet().traceSetting;
    QCOMPARE(int(s.TrcChNum), slotCount);
    QCOMPARE(int(quint16(s.TrcBuffSize)), ringWords);
    QVERIFY(log.contains(QStringLiteral("TraceDeviceObj::effectTraceSetting")));
    QCOMPARE(s.UploadFormat, format);
    QCOMPARE(s.DataLength, 2);
    QCOMPARE(int(s.SampMultiple), 3);
    QCOMPARE(int(s.PreTrigPercent), 30);
    QCOMPARE(s.MultiTrigMode, 2);
    QCOMPARE(int(s.AskInterval), 50);
    // MaxFrameLen is a signed 16-bit field used as unsigned. It has to be cast before comparing,
    // or lengths above 32767 would read as negative.
    QCOMPARE(int(quint16(s.MaxFrameLen)), 2000);
    // Slots in ascending key order.
    const QList<quint32> keys = obj->getDeviceSet().valueChannels.keys();
    // Runs over all 16 slots and not just the used ones, so axes or indexes left over from a
    // larger selection would be found. Unused slots have to be 0.
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(int(s.ValChAxis[i]), i < keys.size() ? Key::axis(keys.at(i)) : 0);
        QCOMPARE(int(s.ValChIndex[i]), i < keys.size() ? Key::index(keys.at(i)) : 0);
        QCOMPARE(int(s.IoChIndex[i]), i < ios ? i : 0);
        QCOMPARE(int(s.IoChAxis[i]), i < ios ? 1 : 0);
    }
}

// Level of a trigger on a channel of base code `base` (axis 0: maximum speed 6000, torque 300).
void tst_TraceDeviceObj::levelScaling_data()
{
    QTest::addColumn<quint32>("key");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("dataLength");
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("stored");
    // The motor speed 0x00 has code 0xE701 ("MAXTRQC", scaled by the maximum speed), the torque
    // command 0x02 code 0xE702 ("OSVELCC", scaled by the maximum torque).
    QTest::newRow("0xE701, 16-bit, IO in words") << Key::value(0, 0x00) << 0 << 1 << 1500 << 0x4000 * 1500 / 6000;
    // The stored level is full scale x typed / maximum. With a separate IO slot full scale is
    // 0x8000, so 1500 of 6000 gives 8192. With IO inside the words it is 0x4000, and the same
    // level gives 4096.
    QTest::newRow("0xE701, 16-bit, IO slot") << Key::value(0, 0x00) << 1 << 1 << 1500 << 0x8000 * 1500 / 6000;
    // For 32-bit data full scale is 0x1000000 in this row. The sign is kept: -3000 of 6000 is
    // minus one half, stored as -8388608.
    QTest::newRow("0xE701, 32-bit") << Key::value(0, 0x00) << 0 << 2 << -3000 << -0x1000000 / 2;
    QTest::newRow("0xE702, 16-bit") << Key::value(0, 0x02) << 0 << 1 << 150 << 0x4000 * 150 / 300;
    // A channel without a scaling code stores the typed number unchanged, whatever the axis
    // maximum is.
    QTest::newRow("no code") << Key::value(0, 0x03) << 0 << 1 << 1234 << 1234;
}

void tst_TraceDeviceObj::levelScaling()
{
    QFETCH(quint32, key);
    QFETCH(int, format);
    QFETCH(int, dataLength);
    QFETCH(int, typed);
    QFETCH(int, stored);
    // The second channel has the higher index, 0x05, so the channel under test sorts first and has
    // slot 0.
    addValues({key, Key::value(0, 0x05)});
    TraceSetWidget *form = obj->traceSetWidget();
    form->comboBox_merge->setCurrentIndex(format);
    form->comboBox_conti_datalen->setCurrentIndex(dataLength - 1);
    form->comboBox_trigCh_A->setCurrentIndex(form->comboBox_trigCh_A->findData(key));
    // The condition is set after the channel, because the entries depend on the channel's kind.
    // Index 4 exists for a value channel, while an IO channel offers just four entries, 0 to 3.
    form->comboBox_trigCondition_A->setCurrentIndex(4);
    form->spinBox_trigValue_A->setValue(typed);
    obj->effectTraceSetting();
    const S_TraceSetting s = obj->getDeviceSet().traceSetting;
    QCOMPARE(s.TrigLevelA, stored);
    QCOMPARE(s.TrigCondA, 4);
    QCOMPARE(int(s.TrigValChA), obj->getDeviceSet().valueChannels.keys().indexOf(key));
    // A trigger uses either a value slot or an IO slot. The one not in use is -1, because 0 would
    // be a valid slot.
    QCOMPARE(int(s.TrigIoChA), -1);
}

void tst_TraceDeviceObj::triggerSlots()
{
    addValues({Key::value(0, 0x02), Key::value(1, 0x05), Key::io(0, 4), Key::io(0, 2)});
    TraceSetWidget *form = obj->traceSetWidget();
    form->comboBox_trigCh_A->setCurrentIndex(form->comboBox_trigCh_A->findData(Key::io(0, 4)));
    form->comboBox_trigCondition_A->setCurrentIndex(3);
    form->comboBox_trigCh_B->setCurrentIndex(form->comboBox_trigCh_B->findData(Key::value(1, 0x05)));
    obj->effectTraceSetting();
    S_TraceSetting s = obj->getDeviceSet().traceSetting;
    // The stored number is the slot in key order and not the order of adding. IO index 4 was added
    // before index 2 but sorts after it, so it has slot 1.
    QCOMPARE(int(s.TrigIoChA), 1);
    QCOMPARE(int(s.TrigValChA), -1);
    QCOMPARE(s.TrigCondA, 3);
    QCOMPARE(int(s.TrigValChB), 1);
    QCOMPARE(int(s.TrigIoChB), -1);

    // A maximum of 0 keeps the typed level (0x02 is a torque channel).
    S_ServoBaseInfo info = obj->baseInfo();
    // The level is scaled by dividing by this maximum, so 0 cannot be used as a divisor. The typed
    // 777 has to arrive unscaled, and the log has to say so.
    info.maxTorque[0] = 0;
    obj->setBaseInfo(info);
    form->comboBox_trigCh_A->setCurrentIndex(form->comboBox_trigCh_A->findData(Key::value(0, 0x02)));
    form->spinBox_trigValue_A->setValue(777);
    LogCapture log;
    obj->effectTraceSetting();
    s = obj->getDeviceSet().traceSetting;
    QCOMPARE(s.TrigLevelA, 777);
    QCOMPARE(int(s.TrigValChA), 0);
    QVERIFY(log.contains(QStringLiteral("level kept")));

    // No channel in the lists: no trigger channel.
    obj->clearChannels();
    obj->effectTraceSetting();
    // With the lists empty, the slots set by the earlier passes must not stay behind: both go back
    // to -1.
    s = obj->getDeviceSet().traceSetting;
    QCOMPARE(int(s.TrigValChA), -1);
    QCOMPARE(int(s.TrigIoChA), -1);
}

void tst_TraceDeviceObj::applyDeviceSet()
{
    S_OscDeviceSet set;
    set.traceSetting.AskInterval = 80;
    // 40000 does not fit a signed 16-bit number and is held as -25536. Cast back to unsigned it is
    // 40000 again, which the form has to show.
    set.traceSetting.MaxFrameLen = qint16(quint16(40000));
    set.traceSetting.SampMultiple = 4;
    set.traceSetting.DataLength = 2;
    set.traceSetting.PreTrigPercent = 25;
    // Slot 1 counts through the set's own IO channels in key order. These are index 0 and index 5,
    // so the form must select index 5.
    set.traceSetting.TrigIoChA = 1;
    set.traceSetting.TrigCondA = 2;
    set.traceSetting.TrigValChB = 0;
    set.traceSetting.TrigCondB = 5;
    set.traceSetting.TrigLevelB = -20;
    S_OscValueChannel v;
    // The two fields are treated differently on purpose in the checks below: the offset belongs to
    // the saved set and is kept, while the graph key 7 is dropped and comes back as -1.
    v.xOffset = 2.5;
    v.timeGraphKey = 7;
    set.valueChannels.insert(Key::value(1, 0x01), v);
    set.ioChannels.insert(Key::io(0, 0), S_OscIOChannel());
    set.ioChannels.insert(Key::io(0, 5), S_OscIOChannel());
    obj->addChannel(Key::value(0, 0x07)); // the caller clears first; this one stays unchecked
    obj->clearChannels();
    QCOMPARE(obj->applyDeviceSet(set), QString());

    const S_OscDeviceSet now = host->sets.value(0);
    QCOMPARE(now.valueChannels.keys(), QList<quint32>{Key::value(1, 0x01)});
    QCOMPARE(now.valueChannels.first().xOffset, 2.5);
    QCOMPARE(now.valueChannels.first().timeGraphKey, -1);
    QCOMPARE(now.ioChannels.size(), 2);
    TraceSetWidget *form = obj->traceSetWidget();
    QCOMPARE(form->spinBox_askInvTime->value(), 80);
    QCOMPARE(form->spinBox_maxDataframeLen->value(), 40000);
    QCOMPARE(form->spinBox_conti_sampTime->value(), 4);
    QCOMPARE(form->comboBox_conti_datalen->currentData().toInt(), 2);
    QCOMPARE(form->spinBox_preTriPercent->value(), 25);
    // Channel first, then its condition: an IO trigger keeps its falling edge.
    QCOMPARE(form->comboBox_trigCh_A->currentData().toUInt(), Key::io(0, 5));
    QCOMPARE(form->comboBox_trigCondition_A->count(), 4);
    QCOMPARE(form->comboBox_trigCondition_A->currentData().toInt(), 2);
    // An IO trigger is an edge of one bit, so the level field has nothing to hold and is disabled.
    QVERIFY(!form->spinBox_trigValue_A->isEnabled());
    QCOMPARE(form->comboBox_trigCh_B->currentData().toUInt(), Key::value(1, 0x01));
    QCOMPARE(form->comboBox_trigCondition_B->currentData().toInt(), 5);
    QCOMPARE(form->spinBox_trigValue_B->value(), -20);

    // The tree shows the chosen channels checked, and their parents.
    int checked = 0;
    // The lambda calls itself, which needs a named std::function and not auto. It checks both axis
    // columns of each leaf, and a failed check leaves just the current call of the lambda.
    std::function<void(LTreeItem *)> walk = [&](LTreeItem *item) {
        for (int c = 1; c <= 2; ++c) {
            if (item->type == 1 && item->data(c, Qt::CheckStateRole).toInt() == Qt::Checked) {
                ++checked;
                QVERIFY(set.valueChannels.contains(item->data(c, Qt::UserRole + 1).toUInt())
                        || set.ioChannels.contains(item->data(c, Qt::UserRole + 1).toUInt()));
                QCOMPARE(item->parentItem->data(0, Qt::CheckStateRole).toInt(), int(Qt::Checked));
            }
        }
        for (LTreeItem *child : item->childList)
            walk(child);
    };
    walk(obj->rootItem());
    // One value channel plus two IO channels. The walk proves that no wrong leaf is checked, and
    // this count proves that none is missing.
    QCOMPARE(checked, 3);
}

void tst_TraceDeviceObj::startRefusals_data()
{
    QTest::addColumn<int>("task");
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("ios");
    QTest::addColumn<int>("multiple");
    QTest::addColumn<QString>("answer");
    // With nothing chosen the answer is empty, the same as for a successful start. The state and
    // write checks in the test show that no run began.
    QTest::newRow("no channel") << 33 << 0 << 0 << 8 << QString();
    // One value and one IO channel are not enough: two channels of the same kind are needed.
    // continuousRun starts with two IO channels and no value channel.
    QTest::newRow("one of each") << 33 << 1 << 1 << 8 << QStringLiteral("0-SIM-DRIVE - 至少选择两个通道");
    QTest::newRow("one of each, triggered") << 35 << 1 << 1 << 8 << QStringLiteral("0-SIM-DRIVE - 至少选择两个通道");
    // Multiple 1 is the 62.5 us step, and nine channels are one over the limit of eight.
    // continuousRun starts the same nine-channel 32-bit load at multiple 2.
    QTest::newRow("9 at 62.5 us 32-bit") << 33 << 9 << 0 << 1
                                         << QStringLiteral("尚不支持62.5us 32bit 大于8通道的连续采样!");
    QTest::newRow("9 IO at 62.5 us 32-bit") << 33 << 0 << 9 << 1
                                            << QStringLiteral("尚不支持62.5us 32bit 大于8通道的连续采样!");
}

void tst_TraceDeviceObj::startRefusals()
{
    QFETCH(int, task);
    QFETCH(int, values);
    QFETCH(int, ios);
    QFETCH(int, multiple);
    QFETCH(QString, answer);
    for (int i = 0; i < values; ++i)
        obj->addChannel(Key::value(0, i));
    for (int i = 0; i < ios; ++i)
        obj->addChannel(Key::io(0, i));
    obj->traceSetWidget()->comboBox_conti_datalen->setCurrentIndex(1);
    obj->traceSetWidget()->spinBox_conti_sampTime->setValue(multiple);
    // Marks the present end of the drive's frame record, so frames from earlier tests do not
    // count. A refusal has to come before any operation write reaches the drive.
    const int frames = rigp->drive->frameCount();
    QCOMPARE(start(task), answer);
    QCOMPARE(obj->traceTask(task)->getState(-1), 0);
    QCOMPARE(obj->lastState(), 0);
    QCOMPARE(tracerig::opWrites(*rigp->drive, frames).size(), 0);
}

// Two IO channels and no value channel, 62.5 us 32-bit with nine channels at multiple 2: both
// start; the batches land in the rings of the chosen channels.
void tst_TraceDeviceObj::continuousRun()
{
    addValues({Key::value(0, 0x10), Key::value(1, 0x11), Key::io(0, 1), Key::io(1, 2)});
    for (int i = 0; i < 7; ++i)
        obj->addChannel(Key::value(0, 0x20 + i));
    TraceSetWidget *form = obj->traceSetWidget();
    form->comboBox_conti_datalen->setCurrentIndex(1);
    form->spinBox_conti_sampTime->setValue(2);
    // Connected before the start, so the first state change cannot be missed.
    QSignalSpy changed(obj.get(), &TraceDeviceObj::signal_TraceStateChanged);
    // The drive records in steps the reader keeps up with: on a busy machine a wall clock could
    // wrap the drive's ring over samples not yet read, which no reader can see.
    rigp->buffer->setClock(SimTraceBuffer::ManualClock);
    QCOMPARE(start(Task_ContinuousTrace), QString());
    TraceTaskBase *task = obj->traceTask(Task_ContinuousTrace);
    QCOMPARE(task->period(), 50);
    // Two value channels and the seven added in the loop make nine slots. The two IO channels add
    // none in the default format.
    QCOMPARE(task->traceSetting().TrcChNum, qint16(9));
    QTRY_COMPARE_WITH_TIMEOUT(obj->lastState(), 5, 30000);
    QCOMPARE(obj->banner()->text(), QStringLiteral("连续跟踪中"));
    QCOMPARE(obj->banner()->currentColor(), QColor("green"));
    QVERIFY(changed.count() >= 1);
    QCOMPARE(obj->removeChannel(Key::value(0, 0x10)), QStringLiteral("跟踪任务正在执行,请停止任务后修改配置!"));
    SampleRing *first = host->receive->valueRings.at(0);
    // Each step records 40 samples and waits until the ring has grown before the next one, so the
    // drive stays only a little ahead of the reader. The limit of 50 steps ends the loop even if
    // the count never passes 200.
    for (int step = 0; step < 50 && first->count() <= 200; ++step) {
        const int before = first->count();
        rigp->buffer->advance(40);
        QTRY_VERIFY_WITH_TIMEOUT(first->count() > before, 10000);
    }
    QVERIFY(first->count() > 200);

    // Ring i holds value slot i of the drive's recording, IO ring i IO slot i.
    for (int ring : {0, 1, 8}) {
        // Slots 0, 1 and 8 are the first two and the last of the nine, so a shift in the slot
        // order would show.
        SampleRing *r = host->receive->valueRings.at(ring);
        for (int k = 0; k < r->count(); k += 37) {
            // Turns the time in ms back into a sample number. At multiple 2 the samples are 2 x
            // 62.5 us = 0.125 ms apart, so a key of 4.625 is sample 37. Rounding takes out the
            // floating-point error.
            const qint64 sample = qRound64(r->at(k).key / 0.125);
            QCOMPARE(r->at(k).value, double(rigp->buffer->recordedValue(ring, sample)));
        }
    }
    SampleRing *io = host->receive->ioRings.at(1);
    QVERIFY(io->count() > 0);
    QCOMPARE(io->at(0).value, double(rigp->buffer->recordedIo(1, qRound64(io->at(0).key / 0.125))));
    // Two IO and nine value channels are chosen, so IO ring 2 and value ring 9 are the first ones
    // without a channel and must stay empty.
    QCOMPARE(host->receive->ioRings.at(2)->count(), 0);
    QCOMPARE(host->receive->valueRings.at(9)->count(), 0);

    QCOMPARE(obj->startStopTask(Task_ContinuousTrace, false), QString());
    // Compared without waiting: the state is already back to 0 when the stop returns.
    QCOMPARE(obj->lastState(), 0);
    QCOMPARE(obj->banner()->text(), QStringLiteral("任务退出/跟踪完成"));
    QVERIFY(!rigp->buffer->status().recording);
    // Disconnected: once what was on its way is in, nothing reaches the rings any more.
    QTest::qWait(100);
    const int count = host->receive->valueRings.at(0)->count();
    QTest::qWait(200);
    QCOMPARE(host->receive->valueRings.at(0)->count(), count);
    QCOMPARE(obj->removeChannel(Key::value(0, 0x10)), QString());

    // A start empties the rings.
    obj->clearChannels();
    addValues({});
    QCOMPARE(obj->addChannel(Key::io(0, 0)), QString());
    QCOMPARE(obj->addChannel(Key::io(0, 1)), QString());
    QCOMPARE(start(Task_ContinuousTrace), QString());
    // This ring held samples from the run before. The new run has IO channels only, so nothing can
    // refill it and an empty ring proves the clearing.
    QCOMPARE(host->receive->valueRings.at(0)->count(), 0);
    QCOMPARE(obj->traceTask(Task_ContinuousTrace)->traceSetting().TrcChNum, qint16(2));
}

// The drive's clock runs ahead of the reader by more than its ring holds: the samples it wrote
// over are counted, and the banner and the event log say how many were lost; the next run
// starts without them.
void tst_TraceDeviceObj::starvedReaderShowsLostSamples()
{
    addValues({Key::value(0, 0x10), Key::value(0, 0x11)});
    rigp->buffer->setClock(SimTraceBuffer::ManualClock);
    QCOMPARE(start(Task_ContinuousTrace), QString());
    QTRY_COMPARE_WITH_TIMEOUT(obj->lastState(), 5, 30000);
    SampleRing *ring = host->receive->valueRings.at(0);
    // A first small batch proves that the reader is keeping up, with nothing lost, before the
    // overrun is made.
    rigp->buffer->advance(40);
    QTRY_COMPARE_WITH_TIMEOUT(ring->count(), 40, 10000);
    QCOMPARE(obj->lostSamples(), qint64(0));
    QCOMPARE(obj->banner()->text(), QStringLiteral("连续跟踪中"));
    // Drops the lines from the start, so the count of 1 below covers the loss report alone.
    app->logLines.clear();

    // Two whole rings and 37 samples at once: the reader finds the newest ring less the sample
    // at the write pointer, the rest written over.
    const int ringSamples = rigp->buffer->status().ringSamples;
    QVERIFY(ringSamples > 37);
    const qint64 written = 2 * ringSamples + 37;
    // For a ring of 1000 samples, 2037 are written at once, 999 can still be read and 1038 are
    // lost.
    const qint64 lost = written - (ringSamples - 1);
    rigp->buffer->advance(written);
    // The count includes the lost samples, so they take up places in the ring and the later ones
    // keep their position. The sum is capped at the ring's capacity.
    QTRY_COMPARE_WITH_TIMEOUT(ring->count(), int(std::min<qint64>(40 + written, ring->capacity())), 10000);
    QCOMPARE(obj->lostSamples(), lost);
    QCOMPARE(obj->banner()->text(), QStringLiteral("连续跟踪中（跟不上，已丢失 %1 个采样点）").arg(lost));
    QVERIFY(contrast::isReadableVariant(obj->banner()->currentColor(), QColor("orange"),
                                        themeColor(appQssTheme(), 24)));
    QCOMPARE(app->logLines.size(), 1);
    QVERIFY(app->logLines.first().error);
    QVERIFY2(app->logLines.first().text.contains(QStringLiteral("丢失 %1 个采样点").arg(lost)),
             qPrintable(app->logLines.first().text));
    // The newest samples read keep their values.
    QCOMPARE(ring->at(ring->count() - 1).value, double(rigp->buffer->recordedValue(0, 40 + written - 1)));

    QCOMPARE(obj->startStopTask(Task_ContinuousTrace, false), QString());
    QCOMPARE(obj->banner()->text(), QStringLiteral("任务退出/跟踪完成"));
    // A start is refused until the stopped run's thread has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!rigp->manager->getThreadStates().trace.running, 10000);
    QCOMPARE(start(Task_ContinuousTrace), QString());
    QTRY_COMPARE_WITH_TIMEOUT(obj->lastState(), 5, 30000);
    QCOMPARE(obj->lostSamples(), qint64(0));
    QCOMPARE(obj->banner()->text(), QStringLiteral("连续跟踪中"));
    // Still the one line: neither the stop nor the new run has logged a loss again.
    QCOMPARE(app->logLines.size(), 1);
}

// A GUI thread slower than the reader: batches the run read still wait for it when the stop
// comes. Once the stop returns the rings hold every sample read, each once.
void tst_TraceDeviceObj::stopKeepsWhatWasRead()
{
    addValues({Key::value(0, 0x10), Key::value(0, 0x11)});
    rigp->buffer->setClock(SimTraceBuffer::ManualClock);
    QCOMPARE(start(Task_ContinuousTrace), QString());
    QTRY_COMPARE_WITH_TIMEOUT(obj->lastState(), 5, 30000);
    TraceTaskBase *task = obj->traceTask(Task_ContinuousTrace);
    TraceBatchHandOver *handOver = task->batchHandOver();
    TraceRecorder passed;
    // The recorder listens to the task on its own, which gives a second copy of the batches to
    // compare the rings with.
    passed.follow(task);
    // Each batch costs the GUI thread more than a delivery's slice: one passes per call.
    const QMetaObject::Connection slow = connect(task, &TraceTaskBase::signal_traceOriData, this,
                                                 [] { QThread::msleep(TraceBatchHandOver::SliceMs + 10); });
    // Breaks the connection on an early return as well, so the stop in cleanup is not slowed down
    // by it.
    const auto unhook = qScopeGuard([slow] { disconnect(slow); });

    // Four steps' batches read while this thread runs no events.
    for (int step = 1; step <= 4; ++step) {
        rigp->buffer->advance(10);
        const QDeadlineTimer deadline(30000);
        // Sleeps instead of using qWait, because qWait would run events and deliver the batches
        // that have to pile up here.
        while (handOver->waiting() < step && !deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY(handOver->waiting() >= step);
    }
    QCOMPARE(host->receive->valueRings.at(0)->count(), 0);

    // The stop itself has to deliver the waiting batches before it returns. No event loop runs
    // between this call and the counts below, which expect 4 x 10 = 40 samples.
    QCOMPARE(obj->startStopTask(Task_ContinuousTrace, false), QString());
    QCOMPARE(host->receive->valueRings.at(0)->count(), 40);
    QCOMPARE(host->receive->valueRings.at(1)->count(), 40);
    // The rings hold the run's batches as read, in order.
    QCOMPARE(passed.samples(), 40);
    const QVector<double> times = passed.times();
    for (int ring : {0, 1}) {
        SampleRing *r = host->receive->valueRings.at(ring);
        const QVector<double> values = passed.values(ring);
        for (int k = 0; k < r->count(); ++k) {
            // Keys and values are compared place by place, so a batch that is swapped, missing or
            // delivered twice is found.
            QCOMPARE(r->at(k).key, times.at(k));
            QCOMPARE(r->at(k).value, values.at(k));
        }
    }
    QCOMPARE(handOver->waiting(), 0);
    QCOMPARE(obj->lostSamples(), qint64(0));
    // The calls still posted for those batches pass nothing twice.
    QCoreApplication::processEvents();
    QCOMPARE(host->receive->valueRings.at(0)->count(), 40);
    QCOMPARE(passed.samples(), 40);
}

// The triggered capture end to end: armed, triggered, read, stopped by the object itself.
void tst_TraceDeviceObj::triggeredCapture()
{
    rigp->buffer->setGenerator(0, 0x10, SimTraceGenerator::sine(4000, 400));
    addValues({Key::value(0, 0x10), Key::value(0, 0x11)});
    TraceSetWidget *form = obj->traceSetWidget();
    // Entry 0 is the lowest chosen key, axis 0 index 0x10, the same channel the generator was set
    // for.
    form->comboBox_trigCh_A->setCurrentIndex(0);
    form->comboBox_trigCondition_A->setCurrentIndex(1);
    form->spinBox_trigValue_A->setValue(3000);
    form->spinBox_preTriPercent->setValue(40);
    TraceRecorder states;
    // Attached before the start so that it sees the whole run. It keeps a history of states, so a
    // state that passes between two polls is still found later.
    states.follow(obj->traceTask(Task_TriggerTrace));
    QSignalSpy changed(obj.get(), &TraceDeviceObj::signal_TraceStateChanged);
    QCOMPARE(start(Task_TriggerTrace), QString());
    QCOMPARE(obj->banner()->text(), QStringLiteral("预触发中"));
    // Orange in the dark theme it was chosen for; on this light background a darker orange.
    QVERIFY(contrast::isReadableVariant(obj->banner()->currentColor(), QColor("orange"),
                                        themeColor(appQssTheme(), 24)));
    // 16384 / 2 words per slot at 0.5 ms: the capture ends within about 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(states.states.contains(2), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(states.states.contains(4), 10000);
    // No stop is called in this test: the object has to go back to 0 by itself once the capture
    // has been read.
    QTRY_COMPARE_WITH_TIMEOUT(obj->lastState(), 0, 5000);
    QCOMPARE(states.batches.size(), 1);
    QVERIFY(changed.count() >= 4);
    // Gives late events time to arrive. The state, the banner and the drive must still show the
    // finished run afterwards.
    QTest::qWait(400);
    QCOMPARE(obj->lastState(), 0);
    QCOMPARE(obj->banner()->text(), QStringLiteral("任务退出/跟踪完成"));
    QCOMPARE(obj->traceTask(Task_TriggerTrace)->getState(-1), 0);
    QVERIFY(!rigp->buffer->status().recording);

    const SimTraceBuffer::Status st = rigp->buffer->status();
    SampleRing *ring = host->receive->valueRings.at(0);
    QCOMPARE(ring->count(), st.ringSamples);
    // The ring starts with the oldest sample kept, which lies preSamples before the trigger.
    // Sample k of the ring is therefore sample first + k of the recording.
    const qint64 first = st.triggerSample - st.preSamples;
    for (int k = 0; k < ring->count(); k += 13) {
        // Times count from the first kept sample and not from the trigger. With the default
        // spacing of 0.5 ms, sample 13 has the key 6.5.
        QCOMPARE(ring->at(k).key, k * 0.5);
        QCOMPARE(ring->at(k).value, double(rigp->buffer->recordedValue(0, first + k)));
    }
    // The place preSamples is the trigger sample itself. It has reached 3000 while the one before
    // it has not, so the capture is aligned to the rising crossing exactly.
    QVERIFY(ring->at(st.preSamples).value >= 3000);
    QVERIFY(ring->at(st.preSamples - 1).value < 3000);
    QCOMPARE(obj->removeChannel(Key::value(0, 0x11)), QString());
}

// A refused triggered start comes back as a text, with no box of its own.
void tst_TraceDeviceObj::refusalIsReturned()
{
    addValues({Key::value(0, 0x10), Key::value(0, 0x11)});
    rigp->node.harness->bus()->unplug(rigp->drive);
    // The node notices the missing drive after some time. Starting before that would test a node
    // that still counts as online.
    QTRY_VERIFY_WITH_TIMEOUT(rigp->node.commu->getCommuState() != CommuState_Online, 5000);
    QCOMPARE(start(Task_TriggerTrace), QStringLiteral("离线状态不可启动任务!"));
    // The caller decides how to show the text. A message box opened by the object would appear
    // here as a modal widget.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(obj->lastState(), 0);
    // The rig is shared, so the drive goes back on the bus and must be online again before the
    // next test.
    rigp->node.harness->bus()->plug(rigp->drive);
    QVERIFY(rigp->online());
}

void tst_TraceDeviceObj::shortBatchPushesWhatExists()
{
    addValues({Key::value(0, 1), Key::value(0, 2), Key::value(0, 3), Key::io(0, 1)});
    // The batch is built by hand and passed straight to the slot without a run, so its lists can
    // have different lengths.
    S_TraceOriData batch;
    batch.time = {1.0, 2.0, 3.0};
    batch.values[0] = {10, 20, 30};
    batch.values[1] = {11};
    batch.ioBits[0] = {1, 0, 1};
    obj->slot_traceOriData(batch);
    QCOMPARE(host->receive->valueRings.at(0)->count(), 3);
    // Three times but one value: the ring gets the one sample that exists. Ring 2 belongs to a
    // chosen channel without data, and ring 3 to no channel, so both stay empty.
    QCOMPARE(host->receive->valueRings.at(1)->count(), 1);
    QCOMPARE(host->receive->valueRings.at(2)->count(), 0);
    QCOMPARE(host->receive->ioRings.at(0)->at(2).value, 1.0);
    QCOMPARE(host->receive->valueRings.at(3)->count(), 0);
    // A busy model drops the batch.
    host->busy = true;
    obj->slot_traceOriData(batch);
    host->busy = false;
    QCOMPARE(host->receive->valueRings.at(0)->count(), 3);
}

void tst_TraceDeviceObj::bannerTheme()
{
    obj->recolourText();
    // No state has been shown yet, so the banner takes the theme's plain text colour and its text
    // stays empty.
    QCOMPARE(obj->banner()->currentColor(), QColor("#19232D"));
    app->setTheme(QStringLiteral("Dark"));
    obj->recolourText();
    QCOMPARE(obj->banner()->currentColor(), QColor("#DFE1E2"));
    QCOMPARE(obj->banner()->text(), QString());
    // A state on show keeps its text through theme changes; only its colour follows.
    obj->slot_reflashState(0, Task_TriggerTrace, 1);
    // Orange is readable on the dark background and is used unchanged. On the light one below, a
    // different shade has to replace it.
    QCOMPARE(obj->banner()->currentColor(), QColor("orange"));
    app->setTheme(QStringLiteral("Normal"));
    obj->recolourText();
    QCOMPARE(obj->banner()->text(), QStringLiteral("预触发中"));
    QVERIFY(obj->banner()->currentColor() != QColor("orange"));
    QVERIFY(contrast::isReadableVariant(obj->banner()->currentColor(), QColor("orange"),
                                        themeColor(QStringLiteral("Normal"), 24)));
    // Going back to Dark must give the exact orange again. The shade is therefore worked out from
    // the state's chosen colour each time and not from the shade shown last.
    app->setTheme(QStringLiteral("Dark"));
    obj->recolourText();
    QCOMPARE(obj->banner()->text(), QStringLiteral("预触发中"));
    QCOMPARE(obj->banner()->currentColor(), QColor("orange"));
}

// On a plot whose background is none of the theme's window colours (the scope's grey-blue in
// Dark), every state reads on that background in its own hue.
void tst_TraceDeviceObj::bannerOnThePlot_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QColor>("plot");
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("chosen");
    const struct
    {
        const char *theme;
        QColor plot;
    } plots[] = {{"Dark", QColor(111, 140, 161)}, {"Light", QColor(172, 177, 182)}, {"Normal", QColor(220, 220, 220)}};
    // Three themes with three states each give nine rows. State 5 is the continuous run, 1 the
    // pre-trigger and 0 the end of a run.
    for (const auto &p : plots) {
        QTest::addRow("%s, continuous", p.theme) << QString::fromLatin1(p.theme) << p.plot << 5 << QColor("green");
        QTest::addRow("%s, pre-trigger", p.theme) << QString::fromLatin1(p.theme) << p.plot << 1 << QColor("orange");
        QTest::addRow("%s, ended", p.theme) << QString::fromLatin1(p.theme) << p.plot << 0 << QColor("green");
    }
}

void tst_TraceDeviceObj::bannerOnThePlot()
{
    QFETCH(QString, theme);
    QFETCH(QColor, plot);
    QFETCH(int, state);
    QFETCH(QColor, chosen);
    app->setTheme(theme);
    // Set before the state is shown, so that the banner picks its shade against this background
    // and not against the theme's window colour.
    host->background = plot;
    const auto back = qScopeGuard([this] { host->background = QColor(); });
    obj->slot_reflashState(0, state == 1 ? Task_TriggerTrace : Task_ContinuousTrace, state);
    const QColor shown = obj->banner()->currentColor();
    // The text needs a contrast of at least 4.5 to 1 with the plot. On failure both colours and
    // the ratio are printed, since the row name alone would not explain it.
    QVERIFY2(contrastRatio(shown, plot) >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                                .arg(shown.name(), plot.name())
                                                                .arg(contrastRatio(shown, plot), 0, 'f', 2)));
    QVERIFY2(contrast::isReadableVariant(shown, chosen, plot), qPrintable(shown.name()));
    // A theme switch keeps it readable there.
    app->setTheme(theme == QLatin1String("Dark") ? QStringLiteral("Normal") : QStringLiteral("Dark"));
    obj->recolourText();
    QVERIFY(contrast::isReadableVariant(obj->banner()->currentColor(), chosen, plot));
    // The state was set by hand without a run, so it is taken back to 0 by hand as well.
    if (state != 0)
        obj->slot_reflashState(0, Task_ContinuousTrace, 0);
}

// The test class is declared in this source file, so the moc output has to be included below it
// for its signals and slots to link.
QTEST_MAIN(tst_TraceDeviceObj)
#include "tst_tracedeviceobj.moc"
