#include "tests/device/ParamFixtures.h"
#include "tests/support/ColourTrail.h"
#include "tests/support/DueProbe.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestApplication.h"

#include "device/model/PnPrmItem.h"
#include "device/model/PrmEditItem.h"
#include "device/model/RegisterRows.h"
#include "device/model/SettleClock.h"
#include "devicelib/registers/RegisterChangeBatch.h"
#include "devicelib/registers/ServoModel.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListView>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Palette entries of the "Normal" theme the rows use.
const QMap<int, QString> kNormal = {{0, "#c7f0f0"},  {2, "#8edcdc"},  {5, "#9be6f0"},  {8, "#bfedec"},
                                    {10, "#f3ddc3"}, {11, "#cac7f0"}, {12, "#dcdcdc"}, {13, "#c8ffce"},
                                    {15, "#b6dcbd"}, {16, "#ffc3c3"}, {18, "#dca8a8"}};

QString bg(const LTreeItem *item, int column)
{
    return item->data(column, Qt::BackgroundRole).value<QColor>().name();
}

QString text(const LTreeItem *item, int column)
{
    return item->data(column, Qt::DisplayRole).toString();
}

// The rows of one register of a fixture drive of n axes.
struct Rig
{
    TestApplication app;
    ServoModel servo;
    LTreeModel model;
    std::unique_ptr<PnPrmItem> row;

    Rig(int axes, uint index, int area = 0)
        : servo(axes, fixture::entry()), model(3 + axes + 4)
    {
        row.reset(new PnPrmItem(0, &app, &model, servo.getRegisterMap().value(area).value(index)));
    }
    RegisterCell *cell(int axis) const { return row->getCellList().at(axis); }
    LTreeItem *main() const { return row->getMainItem(); }
    LTreeItem *sub(quint32 start) const { return row->getBitItems().value(S_BitOptionKey(0, start)); }
};

} // namespace

class tst_PnPrmItem : public QObject
{
    Q_OBJECT
    // The held batch's clock in heldRowsCatchUpAtRelease: read in the storing threads.
    static inline std::atomic<qint64> s_now{0};
    static qint64 testClock() { return s_now.load(); }
private slots:
    void registerIds_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<uint>("index");
        QTest::addColumn<QString>("id");
        QTest::newRow("Pn") << 0 << 0x1Au << "Pn01A";
        QTest::newRow("Pn EEPROM") << 1 << 0x1Au << "Pn01A";
        QTest::newRow("Op") << 2 << 0x10u << "Op010";
        QTest::newRow("Info") << 3 << 5u << "Info005";
        QTest::newRow("Un") << 4 << 0u << "Un000";
        QTest::newRow("Trace") << 5 << 0xABCu << "TraceABC";
        QTest::newRow("four digits") << 0 << 0x1000u << "Pn1000";
    }
    void registerIds()
    {
        QFETCH(int, area);
        QFETCH(uint, index);
        QFETCH(QString, id);
        QCOMPARE(RegisterRows::registerId(area, index), id);
    }

    void columns_data()
    {
        QTest::addColumn<int>("axes");
        QTest::addColumn<uint>("index");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Pn01A, 1 axis") << 1 << 0x1Au << QStringList{"Pn01A", "速度环增益", "Hz", "100", "100", "0", "1000", "立即生效"};
        QTest::newRow("Pn01A, 2 axes") << 2 << 0x1Au
                                       << QStringList{"Pn01A", "速度环增益", "Hz", "100", "100", "100", "0", "1000", "立即生效"};
        QTest::newRow("Pn000, 2 axes") << 2 << 0x000u
                                       << QStringList{"Pn000", "功能开关0", "-", "0000", "0000", "0000", "0000", "1111", "断电生效"};
    }
    void columns()
    {
        QFETCH(int, axes);
        QFETCH(uint, index);
        QFETCH(QStringList, texts);
        Rig r(axes, index);
        QCOMPARE(r.row->getColumnCount(), axes + 7);
        QCOMPARE(r.row->getAxisCount(), axes);
        QCOMPARE(r.model.rowCount(), 1);
        QCOMPARE(r.main()->type, 1);
        QCOMPARE(RegisterRows::rowOf(r.main()), r.row.get());
        QStringList got;
        for (int c = 0; c < axes + 7; ++c)
            got << text(r.main(), c);
        QCOMPARE(got, texts);
    }

    // Sub-rows: one per field, by start bit, with the key name, the field name and the field's
    // option text per axis.
    void bitRows()
    {
        Rig r(2, 0x000);
        r.cell(1)->setRegRawValue(0, 0xA001);
        r.cell(1)->setRegState(0, 2);
        const QModelIndex main = r.model.index(0, 0);
        QCOMPARE(r.model.rowCount(main), 4);
        QStringList names, fields;
        for (int i = 0; i < 4; ++i) {
            const LTreeItem *sub = r.model.itemFromIndex(r.model.index(i, 0, main));
            QCOMPARE(sub->type, 2);
            QCOMPARE(RegisterRows::rowOf(sub), r.row.get());
            names << text(sub, 0);
            fields << text(sub, 1);
        }
        QCOMPARE(names, (QStringList{"0", "1", "2", "3"}));
        QCOMPARE(fields, (QStringList{"方向选择", "方式选择", "地址选择", "类型选择"}));
        QCOMPARE(text(r.sub(0), 3), r.cell(0)->getRegBitText(0, 0, 4));
        QCOMPARE(text(r.sub(0), 4), r.cell(1)->getRegBitText(0, 0, 4));
        QCOMPARE(text(r.sub(12), 4), r.cell(1)->getRegBitText(0, 12, 4));
        QVERIFY(text(r.sub(12), 4) != text(r.sub(12), 3));
    }

    void axisCountOutOfRange_data()
    {
        QTest::addColumn<int>("cells");
        QTest::newRow("none") << 0;
        QTest::newRow("five") << 5;
    }
    void axisCountOutOfRange()
    {
        QFETCH(int, cells);
        ServoModel servo(4, fixture::entry());
        QList<RegisterCell *> list = servo.getRegisterMap().value(0).value(0x1A);
        while (list.size() < cells)
            list << list.first();
        list = list.mid(0, cells);
        LTreeModel model(11);
        LogCapture log;
        PnPrmItem row(0, nullptr, &model, list);
        QVERIFY(log.contains("Axis Num Error"));
        QVERIFY(!row.getMainItem());
        QCOMPARE(model.rowCount(), 0);
        row.reflashColor();
        QVERIFY(!row.createEditor(3, nullptr));
    }

    void editableColumns_data()
    {
        QTest::addColumn<uint>("index");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable") << 0x000u << false;
        QTest::newRow("read-only") << 0x100u << true;
    }
    void editableColumns()
    {
        QFETCH(uint, index);
        QFETCH(bool, readOnly);
        Rig r(2, index);
        const QModelIndex main = r.model.index(0, 0);
        for (int c = 0; c < 9; ++c) {
            const bool axisColumn = c == 3 || c == 4;
            QCOMPARE(bool(r.model.flags(r.model.index(0, c)) & Qt::ItemIsEditable), axisColumn && !readOnly);
            QCOMPARE(bool(r.model.flags(r.model.index(0, c, main)) & Qt::ItemIsEditable), axisColumn && !readOnly);
        }
        const QString mainColor = kNormal.value(readOnly ? 5 : 2);
        for (int c : {0, 1, 2, 5, 8})
            QCOMPARE(bg(r.main(), c), mainColor);
        const LTreeItem *sub = r.model.itemFromIndex(r.model.index(0, 0, main));
        for (int c : {0, 2, 5, 8})
            QCOMPARE(bg(sub, c), kNormal.value(8));
        for (int c : {3, 4})
            QCOMPARE(bg(sub, c), kNormal.value(10));
    }

    // The axis column by the cell's state: which slot's value shows, and on what colour.
    void stateColors_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("color");      // -1: unchanged
        QTest::addColumn<int>("textMode");
        QTest::newRow("drive 0 unread") << 0 << 0 << 12 << 0;
        QTest::newRow("drive 1") << 0 << 1 << 12 << 0;
        QTest::newRow("drive 2 read") << 0 << 2 << 13 << 0;
        QTest::newRow("drive 3 read failed") << 0 << 3 << 16 << 0;
        QTest::newRow("drive 4 written") << 0 << 4 << 13 << 0;
        QTest::newRow("drive 5 write failed") << 0 << 5 << 16 << 0;
        QTest::newRow("drive 6 other") << 0 << 6 << -1 << 0;
        QTest::newRow("edit 6 edited") << 1 << 6 << 11 << 1;
        QTest::newRow("edit 7 writing") << 1 << 7 << 11 << 1;
        QTest::newRow("edit 8") << 1 << 8 << 11 << 0;
        QTest::newRow("edit 9 read queued") << 1 << 9 << 11 << 0;
        QTest::newRow("edit 2 other") << 1 << 2 << -1 << 0;
    }
    void stateColors()
    {
        QFETCH(int, mode);
        QFETCH(int, state);
        QFETCH(int, color);
        QFETCH(int, textMode);
        Rig r(2, 0x000);
        r.cell(0)->setRegRawValue(0, 0x1021);
        r.cell(0)->setRegRawValue(1, 0x0304);
        // a known colour first, so "unchanged" can be seen
        r.cell(0)->setRegState(0, 0);
        QCOMPARE(bg(r.main(), 3), kNormal.value(12));
        r.cell(0)->setRegState(mode, state);
        QCOMPARE(bg(r.main(), 3), kNormal.value(color < 0 ? 12 : color));
        QCOMPARE(text(r.main(), 3), r.cell(0)->getRegText(textMode));
        QCOMPARE(text(r.sub(4), 3), r.cell(0)->getRegBitText(textMode, 4, 4));
        // axis B keeps its own colour
        QCOMPARE(bg(r.main(), 4), kNormal.value(12));
    }

    // 2000 ms after a read or write the fresh colour settles; a column with an edit pending
    // keeps its edit colour.
    void settleColors()
    {
        Rig r(4, 0x01A);
        // Due before the settle timers started next: fired by the time the colour settles.
        const DueProbe settling(PnPrmItem::SettleMs * 9 / 10);
        const QList<int> states{2, 3, 4, 5};
        for (int axis = 0; axis < 4; ++axis)
            r.cell(axis)->setRegState(0, states.at(axis));
        QCOMPARE(bg(r.main(), 3), kNormal.value(13));
        QCOMPARE(bg(r.main(), 4), kNormal.value(16));
        QList<bool> settledAfterProbe; // at each change of axis A's colour
        QString shown = bg(r.main(), 3);
        QObject watching; // goes before what the watch writes to
        connect(&r.model, &QAbstractItemModel::dataChanged, &watching, [&] {
            if (bg(r.main(), 3) != shown) {
                shown = bg(r.main(), 3);
                settledAfterProbe << settling.fired();
            }
        });
        r.cell(3)->setRegState(1, 6);   // axis D edited meanwhile
        QCOMPARE(bg(r.main(), 3), kNormal.value(13));
        QTRY_COMPARE_WITH_TIMEOUT(bg(r.main(), 3), kNormal.value(15), 30000);
        QCOMPARE(settledAfterProbe, QList<bool>{true});
        QCOMPARE(bg(r.main(), 4), kNormal.value(18));
        QCOMPARE(bg(r.main(), 5), kNormal.value(15));
        QCOMPARE(bg(r.main(), 6), kNormal.value(11));
        // a new read restarts the fresh colour
        r.cell(0)->setRegState(0, 2);
        QCOMPARE(bg(r.main(), 3), kNormal.value(13));
    }

    // Rows sharing a change batch and a settle clock: answers stored in another thread reach
    // both rows on one wake-up, and their fresh colours settle together on one more.
    void sharedFeedsMergeWakeUps()
    {
        TestApplication app;
        ServoModel servo(4, fixture::entry());
        LTreeModel model(3 + 4 + 4);
        RegisterChangeBatch changes;
        SettleClock settle(100);
        const QList<RegisterCell *> gain = servo.getRegisterMap().value(0).value(0x01A);
        const QList<RegisterCell *> speed = servo.getRegisterMap().value(4).value(0x000);
        PnPrmItem a(0, &app, &model, gain, &changes, &settle);
        PnPrmItem b(0, &app, &model, speed, &changes, &settle);
        const QString unreadA = text(a.getMainItem(), 3);
        std::unique_ptr<QThread> node(QThread::create([&] {
            for (int axis = 0; axis < 4; ++axis) {
                gain.at(axis)->setRegRawValueAndState(0, quint32(200 + axis), 2);
                speed.at(axis)->setRegRawValueAndState(0, quint32(7 + axis), 2);
            }
        }));
        node->start();
        node->wait();
        // Nothing reaches a row before the one queued call.
        QCOMPARE(text(a.getMainItem(), 3), unreadA);
        QTRY_COMPARE(changes.deliveries(), 1);
        for (int axis = 0; axis < 4; ++axis) {
            QCOMPARE(text(a.getMainItem(), 3 + axis), gain.at(axis)->getRegText(0));
            QCOMPARE(text(b.getMainItem(), 3 + axis), speed.at(axis)->getRegText(0));
            QCOMPARE(bg(a.getMainItem(), 3 + axis), kNormal.value(13));
            QCOMPARE(bg(b.getMainItem(), 3 + axis), kNormal.value(13));
        }
        QCOMPARE(text(b.getMainItem(), 6), QStringLiteral("10"));
        QTRY_COMPARE_WITH_TIMEOUT(bg(b.getMainItem(), 6), kNormal.value(15), 30000);
        for (int axis = 0; axis < 4; ++axis) {
            QCOMPARE(bg(a.getMainItem(), 3 + axis), kNormal.value(15));
            QCOMPARE(bg(b.getMainItem(), 3 + axis), kNormal.value(15));
        }
        QCOMPARE(settle.wakeups(), 1);
        QCOMPARE(changes.deliveries(), 1);
    }

    // Rows whose batch is held (no view shows them) change nothing while their cells change;
    // released, they show the cells' current values, in the colour their age calls for: a read
    // or a refusal older than the settle time is shown settled at once, a younger one fresh
    // until it settles.
    void heldRowsCatchUpAtRelease()
    {
        TestApplication app;
        ServoModel servo(4, fixture::entry());
        LTreeModel model(3 + 4 + 4);
        s_now.store(10000);
        RegisterChangeBatch changes(nullptr, &testClock);
        SettleClock settle(100);
        const QList<RegisterCell *> gain = servo.getRegisterMap().value(0).value(0x01A);
        PnPrmItem row(0, &app, &model, gain, &changes, &settle);
        LTreeItem *main = row.getMainItem();
        changes.setHeld(true);
        QSignalSpy modelChanged(&model, &QAbstractItemModel::dataChanged);
        auto storeElsewhere = [](const std::function<void()> &store) {
            std::unique_ptr<QThread> node(QThread::create(store));
            node->start();
            node->wait();
        };
        const QString unread = text(main, 3);
        storeElsewhere([&] {
            gain.at(0)->setRegRawValueAndState(0, 201, 2);
            gain.at(1)->setRegRawValueAndState(0, 202, 3);
        });
        s_now.store(10000 + PnPrmItem::SettleMs - 500);
        storeElsewhere([&] { gain.at(2)->setRegRawValueAndState(0, 203, 2); });
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(modelChanged.size(), 0);
        QCOMPARE(text(main, 3), unread);
        QCOMPARE(bg(main, 3), kNormal.value(12));

        s_now.store(10000 + PnPrmItem::SettleMs + 100);
        changes.setHeld(false);
        QCOMPARE(text(main, 3), gain.at(0)->getRegText(0));
        QCOMPARE(text(main, 4), gain.at(1)->getRegText(0));
        QCOMPARE(text(main, 5), gain.at(2)->getRegText(0));
        QCOMPARE(bg(main, 3), kNormal.value(15));
        QCOMPARE(bg(main, 4), kNormal.value(18));
        QCOMPARE(bg(main, 5), kNormal.value(13));
        QCOMPARE(bg(main, 6), kNormal.value(12));
        QTRY_COMPARE_WITH_TIMEOUT(bg(main, 5), kNormal.value(15), 30000);
        // Only the young column needed the settle clock.
        QCOMPARE(settle.wakeups(), 1);
    }

    void themes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("bitAxis");
        QTest::newRow("Dark") << "Dark" << "#135a5a" << "#2e6252" << "#786249";
        QTest::newRow("Light") << "Light" << "#43c8c8" << "#a5d2a8" << "#dcc0a0";
        QTest::newRow("Normal") << "Normal" << "#8edcdc" << "#c8ffce" << "#f3ddc3";
    }
    void themes()
    {
        QFETCH(QString, theme);
        QFETCH(QString, main);
        QFETCH(QString, fresh);
        QFETCH(QString, bitAxis);
        Rig r(2, 0x000);
        r.cell(1)->setRegState(0, 2);
        r.app.setTheme(theme);
        r.row->reflashColor();
        QCOMPARE(bg(r.main(), 0), main);
        QCOMPARE(bg(r.main(), 4), fresh);
        QCOMPARE(bg(r.sub(0), 3), bitAxis);
    }

    void checkable()
    {
        Rig r(1, 0x000, 4);
        r.row->setCheckable(false);
        QVERIFY(!(r.main()->flags() & Qt::ItemIsUserCheckable));
        r.row->setCheckable(true);
        QVERIFY(r.main()->flags() & Qt::ItemIsUserCheckable);
        QCOMPARE(text(r.main(), 0), QStringLiteral("Un000"));
    }

    // The editor follows the display format; sub-rows get a list of the field's values or a
    // plain whole-number box.
    void editors_data()
    {
        QTest::addColumn<uint>("index");
        QTest::addColumn<int>("start");       // -1: the main row
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("autoFill");
        QTest::newRow("NBL") << 0x300u << -1 << "QLineEdit" << false;
        QTest::newRow("HEX") << 0x000u << -1 << "QLineEdit" << true;
        QTest::newRow("DEC") << 0x01Au << -1 << "QDoubleSpinBox" << false;
        QTest::newRow("BIT main") << 0x200u << -1 << "QComboBox" << true;
        QTest::newRow("field with values") << 0x000u << 0 << "QComboBox" << true;
        QTest::newRow("field without values") << 0x000u << 8 << "QDoubleSpinBox" << false;
    }
    void editors()
    {
        QFETCH(uint, index);
        QFETCH(int, start);
        QFETCH(QString, kind);
        QFETCH(bool, autoFill);
        Rig r(2, index);
        LTreeItem *item = start < 0 ? r.main() : r.sub(quint32(start));
        QVERIFY(item);
        std::unique_ptr<QWidget> editor(r.row->createEditor(4, item));
        QVERIFY(editor);
        QCOMPARE(QString(editor->metaObject()->className()), kind);
        QCOMPARE(editor->autoFillBackground(), autoFill);
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor.get())) {
            QCOMPARE(spin->decimals(), 0);
            if (start < 0) {
                QCOMPARE(spin->minimum(), 0.0);
                QCOMPARE(spin->maximum(), 1000.0);
            } else {
                // the field's own range (4 bits), at whole numbers: nothing typed is cut to its bits
                QCOMPARE(spin->minimum(), 0.0);
                QCOMPARE(spin->maximum(), 15.0);
            }
        }
        if (auto *combo = qobject_cast<QComboBox *>(editor.get())) {
            if (start < 0) {
                QCOMPARE(combo->count(), 0);
            } else {
                QVERIFY(qobject_cast<QListView *>(combo->view()));
                QCOMPARE(combo->font().family(), QStringLiteral("微软雅黑"));
                QCOMPARE(combo->font().pointSize(), 9);
                QCOMPARE(combo->count(), 3);
                QCOMPARE(combo->itemText(0), QStringLiteral("0H << 关 >> "));
                QCOMPARE(combo->itemText(2), QStringLiteral("AH << 十 >> "));
                QCOMPARE(combo->itemData(2).toUInt(), 0xAu);
            }
        }
        // no editor outside the axis columns
        QVERIFY(!r.row->createEditor(2, item));
        QVERIFY(!r.row->createEditor(5, item));
    }

    // A text edit goes into the edit slot as hex; the drive value stays; the column shows the
    // edit on the pending colour. Text that is not hex, or the drive's own value again, leaves
    // the slot's value and marks nothing: an unchanged value is no edit to write.
    void lineEditCommit_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<uint>("expected");
        QTest::addColumn<bool>("marked");
        QTest::newRow("hex") << "2AH" << 0x2Au << true;
        QTest::newRow("not hex") << "xyz" << 0x1021u << false;
        QTest::newRow("same value") << "1021H" << 0x1021u << false;
    }
    void lineEditCommit()
    {
        QFETCH(QString, input);
        QFETCH(uint, expected);
        QFETCH(bool, marked);
        Rig r(2, 0x000);
        r.cell(0)->setRegRawValue(0, 0x1021);
        r.cell(0)->setRegState(0, 2);
        std::unique_ptr<QWidget> editor(r.row->createEditor(3, r.main()));
        r.row->setEditorData(3, r.main(), editor.get());
        auto *edit = qobject_cast<QLineEdit *>(editor.get());
        QCOMPARE(edit->text(), r.cell(0)->getRegText(0));
        QCOMPARE(r.cell(0)->getRegValue(1), 0x1021u);
        QCOMPARE(r.cell(0)->getRegState(1), 0);   // loading the editor marks nothing
        edit->setText(input);
        r.row->setModelData(3, r.main(), editor.get());
        QCOMPARE(r.cell(0)->getRegValue(1), expected);
        QCOMPARE(r.cell(0)->getRegValue(0), 0x1021u);
        if (!marked) {
            QCOMPARE(r.cell(0)->getRegState(1), 0);
            QCOMPARE(r.cell(0)->getLastChangedMode(), 0);
            QCOMPARE(text(r.main(), 3), r.cell(0)->getRegText(0));
            return;
        }
        QCOMPARE(r.cell(0)->getRegState(1), 6);
        QCOMPARE(r.cell(0)->getLastChangedMode(), 1);
        QCOMPARE(bg(r.main(), 3), kNormal.value(11));
        QCOMPARE(text(r.main(), 3), r.cell(0)->getRegText(1));
        // the other axis is untouched
        QCOMPARE(r.cell(1)->getRegState(1), 0);
        QCOMPARE(bg(r.main(), 4), kNormal.value(12));
    }

    void spinCommit()
    {
        Rig r(2, 0x01A);
        r.cell(1)->setRegRawValue(0, 500);
        std::unique_ptr<QWidget> editor(r.row->createEditor(4, r.main()));
        r.row->setEditorData(4, r.main(), editor.get());
        auto *spin = qobject_cast<QDoubleSpinBox *>(editor.get());
        QCOMPARE(spin->value(), 500.0);
        spin->setValue(42);
        r.row->setModelData(4, r.main(), editor.get());
        QCOMPARE(r.cell(1)->getRegValue(1), 42u);
        QCOMPARE(r.cell(1)->getRegState(1), 6);
    }

    // A field edit changes only the field's bits of the edit slot.
    void fieldCommit()
    {
        Rig r(1, 0x000);
        r.cell(0)->setRegRawValue(0, 0x1021);
        std::unique_ptr<QWidget> editor(r.row->createEditor(3, r.sub(0)));
        r.row->setEditorData(3, r.sub(0), editor.get());
        auto *combo = qobject_cast<QComboBox *>(editor.get());
        QCOMPARE(combo->currentData().toUInt(), 1u);
        combo->setCurrentIndex(combo->findData(0xAu));
        r.row->setModelData(3, r.sub(0), editor.get());
        QCOMPARE(r.cell(0)->getRegValue(1), 0x102Au);
        QCOMPARE(r.cell(0)->getRegState(1), 6);
        QCOMPARE(text(r.sub(0), 3), r.cell(0)->getRegBitText(1, 0, 4));

        // a pending edit is the start of the next one: the drive value is not copied again
        std::unique_ptr<QWidget> plain(r.row->createEditor(3, r.sub(8)));
        r.row->setEditorData(3, r.sub(8), plain.get());
        auto *spin = qobject_cast<QDoubleSpinBox *>(plain.get());
        QCOMPARE(spin->value(), 0.0);
        spin->setValue(7);
        r.row->setModelData(3, r.sub(8), plain.get());
        QCOMPARE(r.cell(0)->getRegValue(1), 0x172Au);
        QCOMPARE(r.cell(0)->getRegValue(0), 0x1021u);
    }

    // A value that no list entry carries selects nothing.
    void fieldWithoutMatchingEntry()
    {
        Rig r(1, 0x000);
        r.cell(0)->setRegRawValue(0, 0x0005);
        std::unique_ptr<QWidget> editor(r.row->createEditor(3, r.sub(0)));
        r.row->setEditorData(3, r.sub(0), editor.get());
        QCOMPARE(qobject_cast<QComboBox *>(editor.get())->currentIndex(), -1);
        // Left without a choice, the field keeps its value: no edit.
        r.row->setModelData(3, r.sub(0), editor.get());
        QCOMPARE(r.cell(0)->getRegValue(1), 0x0005u);
        QCOMPARE(r.cell(0)->getRegState(1), 0);
        QCOMPARE(r.cell(0)->getLastChangedMode(), 0);
    }

    // A value outside the database's range or the box's default range is shown as the drive
    // holds it; leaving the editor makes no edit.
    void drivesValueNotClipped()
    {
        Rig r(1, 0x01A); // 0..1000
        r.cell(0)->setRegRawValue(0, 1500);
        std::unique_ptr<QWidget> editor(r.row->createEditor(3, r.main()));
        r.row->setEditorData(3, r.main(), editor.get());
        QCOMPARE(qobject_cast<QDoubleSpinBox *>(editor.get())->value(), 1500.0);
        r.row->setModelData(3, r.main(), editor.get());
        QCOMPARE(r.cell(0)->getRegValue(1), 1500u);
        QCOMPARE(r.cell(0)->getRegState(1), 0);
        QCOMPARE(r.cell(0)->getLastChangedMode(), 0);

        // A field without named values has its bits' range, which holds any value of the field.
        Rig b(1, 0x000);
        b.cell(0)->setRegRawValue(0, 0x0F00);
        std::unique_ptr<QWidget> plain(b.row->createEditor(3, b.sub(8)));
        b.row->setEditorData(3, b.sub(8), plain.get());
        auto *spin = qobject_cast<QDoubleSpinBox *>(plain.get());
        QCOMPARE(spin->maximum(), 15.0);
        QCOMPARE(spin->value(), 15.0);
        b.row->setModelData(3, b.sub(8), plain.get());
        QCOMPARE(b.cell(0)->getRegState(1), 0);
    }

    // The empty list of a bit-format register's main row keeps the slot's value as it is and,
    // the value being the drive's own, marks no edit.
    void bitMainCommit()
    {
        Rig r(1, 0x200);
        r.cell(0)->setRegRawValue(0, 0x11);
        std::unique_ptr<QWidget> editor(r.row->createEditor(3, r.main()));
        r.row->setEditorData(3, r.main(), editor.get());
        r.row->setModelData(3, r.main(), editor.get());
        QCOMPARE(r.cell(0)->getRegValue(1), 0x11u);
        QCOMPARE(r.cell(0)->getRegState(1), 0);
        QCOMPARE(r.cell(0)->getLastChangedMode(), 0);
    }

    // An edit of a register common to all axes lands in every axis's edit slot, even where
    // that slot held something else.
    void axisCommonCommit_data()
    {
        QTest::addColumn<int>("start");   // -1: the main row
        QTest::addColumn<uint>("expected");
        QTest::newRow("word") << -1 << 0x77u;
        QTest::newRow("field") << 0 << 0x0301u;
    }
    void axisCommonCommit()
    {
        QFETCH(int, start);
        QFETCH(uint, expected);
        Rig r(4, 0x101);
        for (int axis = 0; axis < 4; ++axis) {
            r.cell(axis)->setRegRawValue(0, 0x0300);
            r.cell(axis)->setRegRawValue(1, 0xBEEF);   // stale
        }
        LTreeItem *item = start < 0 ? r.main() : r.sub(quint32(start));
        std::unique_ptr<QWidget> editor(r.row->createEditor(4, item));
        r.row->setEditorData(4, item, editor.get());
        if (auto *edit = qobject_cast<QLineEdit *>(editor.get()))
            edit->setText(QStringLiteral("77"));
        else
            qobject_cast<QComboBox *>(editor.get())->setCurrentIndex(1);
        r.row->setModelData(4, item, editor.get());
        for (int axis = 0; axis < 4; ++axis) {
            QCOMPARE(r.cell(axis)->getRegValue(1), expected);
            QCOMPARE(r.cell(axis)->getRegState(1), 6);
            QCOMPARE(bg(r.main(), axis + 3), kNormal.value(11));
        }
    }

    // Cell signals from another thread reach the row queued and refresh the right column.
    void crossThreadChange()
    {
        Rig r(2, 0x01A);
        QThread worker;
        worker.start();
        RegisterCell *cell = r.cell(1);
        QObject runner;
        runner.moveToThread(&worker);
        // The failure colour settles after a while: recorded, so a slow run still sees it.
        ColourTrail refused(r.model.index(0, 4));
        QMetaObject::invokeMethod(&runner, [cell] {
            cell->setRegRawValue(0, 777);
            cell->setRegState(0, 3);
        });
        QTRY_COMPARE_WITH_TIMEOUT(refused.colours, (QStringList{kNormal.value(16), kNormal.value(18)}), 20000);
        QCOMPARE(bg(r.main(), 4), kNormal.value(18));
        QCOMPARE(text(r.main(), 4), QStringLiteral("777"));
        QCOMPARE(bg(r.main(), 3), kNormal.value(12));
        worker.quit();
        worker.wait();
    }

    // Import rows: drive value beside the imported one, marked and listed where they differ.
    void importRow()
    {
        ServoModel servo(2, fixture::entry());
        LTreeModel model(8);
        const QList<RegisterCell *> cells = servo.getRegisterMap().value(0).value(0x000);
        auto *row = new PrmEditItem(cells, &model, &model);
        QCOMPARE(row->getColumnCount(), 8);
        LTreeItem *main = row->getMainItem();
        QCOMPARE(text(main, 0), QStringLiteral("0x000"));
        QCOMPARE(text(main, 1), QStringLiteral("功能开关0"));
        for (int c = 0; c < 8; ++c)
            QCOMPARE(bg(main, c), kNormal.value(0));
        QCOMPARE(model.rowCount(model.index(0, 0)), 4);
        QVERIFY(!row->isDifferent());
        QVERIFY(row->getWriteList().isEmpty());
        for (int c = 0; c < 8; ++c)
            QVERIFY(!(model.flags(model.index(0, c)) & Qt::ItemIsEditable));

        cells.at(0)->setRegRawValue(0, 0x1021);
        cells.at(1)->setRegRawValue(0, 0x1021);
        row->setImportValue(1, 0x1021);
        QVERIFY(!row->isDifferent());
        row->setImportValue(-1, 0x0011);
        QVERIFY(row->isDifferent());
        QCOMPARE(row->getWriteList().size(), 2);
        QCOMPARE(row->getWriteList().at(1).first, cells.at(1));
        QCOMPARE(row->getWriteList().at(1).second, 0x0011u);
        QCOMPARE(text(main, 3), cells.at(0)->getRegText(0));
        QCOMPARE(text(main, 4), FormatRegValue(cells.at(0)->regDef(), 0x11).text);
        QCOMPARE(text(main, 7), FormatRegValue(cells.at(0)->regDef(), 0x11).text);
        row->clearImport();
        QVERIFY(!row->isDifferent());
        QCOMPARE(text(main, 4), QString());
    }
};

QTEST_MAIN(tst_PnPrmItem)
#include "tst_PnPrmItem.moc"
