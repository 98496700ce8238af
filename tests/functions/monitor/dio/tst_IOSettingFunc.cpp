// The digital IO window "数字IO" in the whole application over a simulated drive whose database
// defines some of the signal registers (one at system level, one with two bit fields, one with a
// narrow signal field): rows, options, the rows following their registers, the edit mark, the
// whole-table read and write through the batch transfer, and the lamps.
#include "app/api/Theme.h"
#include "device/functions/FuncManager.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/monitor/dio/ComboStyle.h"
#include "functions/monitor/dio/IOSettingCell.h"
#include "functions/monitor/dio/IOSettingFunc.h"
#include "functions/monitor/dio/NoWheelComboBox.h"
#include "tests/functions/monitor/dio/IoDatabase.h"
#include "tests/functions/parameters/ParamAppRig.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "widgets/LightButton.h"
#include "widgets/SquareLightButton.h"

#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>

namespace {

const QColor Green(0x18, 0xbd, 0x9b);
const QColor Red(0xff, 0x6b, 0x6b);

// A box's field value, -1 without a selection.
int chosen(const QComboBox *box)
{
    return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}

QList<int> dataOf(const QComboBox *box)
{
    QList<int> out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemData(i).toInt();
    return out;
}

template <size_t N>
QList<int> valuesOf(const iodb::Option (&options)[N])
{
    QList<int> out;
    for (const iodb::Option &o : options)
        out << o.value;
    return out;
}

QString colouredSheet(int colour)
{
    QComboBox probe;
    setComboBoxColor(&probe, appQssTheme(), themeColor(appQssTheme(), colour));
    return probe.styleSheet();
}

} // namespace

class tst_IOSettingFunc : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    ParamAppRig r;
    IOSettingFunc *func = nullptr;
    QList<TransferShown> transfers;
    QList<int> m_openReads; // the registers the window read as it opened

    IOSettingCell *row(int index) const
    {
        return iodb::isInput(index) ? func->inputRows().value(index) : func->outputRows().value(index);
    }
    RegisterCell *mon(uint index) const { return r.model()->servoModel->getRegisterCell(0, RegArea_Mon, index); }
    bool readCells(QList<RegisterCell *> cells) const
    {
        return r.commu()->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_Normal, 3000);
    }
    // The register's value on the drive, then read into its cell.
    bool setAndRead(int index, quint32 value) const
    {
        r.drive()->setValue(0, RegArea_Pn, index, value);
        return readCells({r.cell(0, uint(index))});
    }
    QList<int> visibleIndexes(bool inputs) const
    {
        QList<int> out;
        for (int i = inputs ? iodb::FirstInput : iodb::FirstOutput; i <= (inputs ? iodb::LastInput : iodb::LastOutput); ++i)
            if (iodb::defined(i) && i != iodb::SystemLevel)
                out << i;
        return out;
    }

private slots:
    void initTestCase();
    void init();
    void comboStyleSheets_data();
    void comboStyleSheets();
    void rowsForDefinedVisibleRegisters();
    void optionsFromThreeFields();
    void rowFollowsItsRegister_data();
    void rowFollowsItsRegister();
    void editMarkClearedByAnyChange_data();
    void editMarkClearedByAnyChange();
    void wheelChangesNothing();
    void writeLeavesOutUnknownRows();
    void readAllThenWrite();
    void lamps_data();
    void lamps();
    void lampTouchedOnlyOnChange();
    void flipRepaintsTheLampsAlone_data();
    void flipRepaintsTheLampsAlone();
    void screenshots();
};

void tst_IOSettingFunc::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(iodb::writeDatabase(m_dir.path()));
    QVERIFY(r.start(2, {}, [this](SimLauncher::Options &o) { o.databaseFolder = m_dir.path(); }));
    QVERIFY(r.stopMonitor());
    answerTransfers(*r.dialogs, &transfers);
    // Read before the window opens: that row shows it from the start.
    QVERIFY(setAndRead(0x5B0, 0x1303));
    r.drive()->clearFrameLog();
    // Opening on the online drive reads every row; here the drive refuses those reads, and the
    // rows stay without a value until they are read again.
    for (int index = iodb::FirstInput; index <= iodb::LastOutput; ++index)
        r.drive()->setException(RegArea_Pn, index, 2);
    func = qobject_cast<IOSettingFunc *>(r.plugin()->getFuncManager(0)->getIFunction(FuncName_DigitalIO));
    QVERIFY(func);
    QTRY_COMPARE(r.cell(0, 0x590)->getRegState(0), 3);
    QTRY_COMPARE(r.cell(0, 0x5BF)->getRegState(0), 3);
    for (int index = iodb::FirstInput; index <= iodb::LastOutput; ++index)
        r.drive()->setException(RegArea_Pn, index, 0);
    for (const SimAccess &a : r.drive()->accessesSince(0)) {
        QVERIFY(!a.write);
        m_openReads << a.index;
    }
}

void tst_IOSettingFunc::init()
{
    // No choice of an earlier row is left over.
    for (const QHash<int, IOSettingCell *> *rows : {&func->inputRows(), &func->outputRows()})
        for (IOSettingCell *row : *rows)
            if (row->anyChosen())
                row->takeDriveValue();
}

void tst_IOSettingFunc::comboStyleSheets_data()
{
    const QString arrows =
        "QComboBox::down-arrow {image: url(\":/qss_icons/light/rc/%1.png\");height: 8px;width: 8px;}"
        "QComboBox::drop-down {subcontrol-origin: padding;subcontrol-position: top right;width: 12px;"
        "border-left: 1px solid transparent;}"
        "QComboBox::down-arrow:on, QComboBox::down-arrow:hover, QComboBox::down-arrow:focus "
        "{image: url(\":/qss_icons/light/rc/%2.png\");}";
    const QString plain = "QComboBox {border: 1px solid %1;padding-left: 4px;padding-right: 4px;}";
    const QString coloured = "QComboBox { background-color: %1;border: 1px solid %2;padding-left: 4px;padding-right: 4px;}";
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("colouredSheet");
    QTest::addColumn<QString>("fixedArrow");
    // The focused box's border in the theme's focus blue.
    const QString focus = "QComboBox:focus {border: 1px solid %1;}";
    QTest::newRow("Dark") << "Dark"
                          << plain.arg("#455364") + arrows.arg("arrow_down_disabled", "arrow_down_disabled") + focus.arg("#8cc4ff")
                          << coloured.arg("#12ab0f", "#455364") + arrows.arg("arrow_down_disabled", "arrow_down_disabled") +
                                 focus.arg("#8cc4ff")
                          << coloured.arg("#12ab0f", "#455364") + arrows.arg("arrow_down_disabled", "arrow_down_disabled") +
                                 focus.arg("#8cc4ff");
    for (const char *theme : {"Normal", "Light", ""})
        QTest::newRow(*theme ? theme : "unset")
            << theme << plain.arg("#C0C4C8") + arrows.arg("arrow_down_disabled", "arrow_down") + focus.arg("#0b3d66")
            << coloured.arg("#12ab0f", "#C0C4C8") + arrows.arg("arrow_down", "arrow_down") + focus.arg("#0b3d66")
            << coloured.arg("#12ab0f", "#C0C4C8") + arrows.arg("arrow_down_disabled", "arrow_down") + focus.arg("#0b3d66");
}

void tst_IOSettingFunc::comboStyleSheets()
{
    QFETCH(QString, theme);
    QFETCH(QString, base);
    QFETCH(QString, colouredSheet);
    QFETCH(QString, fixedArrow);
    NoWheelComboBox box(theme);
    QCOMPARE(box.baseStyleSheet(), base);
    QCOMPARE(box.styleSheet(), base);
    setComboBoxColor(&box, theme, QColor(0x12, 0xab, 0x0f));
    QCOMPARE(box.styleSheet(), colouredSheet);
    setComboBoxColorFixedArrow(&box, theme, QColor(0x12, 0xab, 0x0f));
    QCOMPARE(box.styleSheet(), fixedArrow);
    // The images the sheets name are there.
    for (const char *name : {"arrow_down", "arrow_down_disabled"})
        QVERIFY(QFile::exists(QStringLiteral(":/qss_icons/light/rc/%1.png").arg(name)));
}

void tst_IOSettingFunc::rowsForDefinedVisibleRegisters()
{
    QCOMPARE(func->info().name, g_FuncInfoMap.value(FuncName_DigitalIO).name);
    QCOMPARE(func->widget()->objectName(), QStringLiteral("IOSettingFunc"));
    QCOMPARE(func->form()->groupBox->title(), QStringLiteral("数字IO配置 [红色代表低电平,绿色代表高电平]"));
    QCOMPARE(func->form()->pushButton_read->text(), QStringLiteral("读取配置"));
    QCOMPARE(func->form()->pushButton_write->text(), QStringLiteral("写入配置"));
    QTreeWidget *tree = func->form()->treeWidget;
    QCOMPARE(tree->columnCount(), 5);
    const QStringList header{"名称", "轴选择", "信号分配", "极性配置", "当前状态"};
    for (int c = 0; c < 5; ++c)
        QCOMPARE(tree->headerItem()->text(c), header[c]);
    QVERIFY(!tree->header()->stretchLastSection());
    for (int c : {0, 2, 3})
        QCOMPARE(tree->columnWidth(c), 200);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Input"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Output"));

    // Rows for the defined registers below system level only, in index order.
    for (bool inputs : {true, false}) {
        const QList<int> expected = visibleIndexes(inputs);
        QTreeWidgetItem *group = inputs ? func->inputItem() : func->outputItem();
        QVERIFY(group->isExpanded());
        QCOMPARE(group->childCount(), expected.size());
        const QHash<int, IOSettingCell *> &rows = inputs ? func->inputRows() : func->outputRows();
        QCOMPARE(rows.size(), expected.size());
        for (int k = 0; k < expected.size(); ++k) {
            IOSettingCell *cell = rows.value(expected[k]);
            QVERIFY2(cell, qPrintable(QString::number(expected[k], 16)));
            QCOMPARE(group->child(k), cell->treeItem);
            QCOMPARE(cell->regCell->regDef().RegNumber, quint32(expected[k]));
            QCOMPARE(cell->treeItem->text(0), (inputs ? QStringLiteral("输入信号选择%1") : QStringLiteral("输出信号选择%1"))
                                                  .arg(expected[k] - (inputs ? iodb::FirstInput : iodb::FirstOutput) + 1));
            QCOMPARE(tree->itemWidget(cell->treeItem, 1), cell->axisCombo);
            QCOMPARE(tree->itemWidget(cell->treeItem, 2), cell->signalCombo);
            QCOMPARE(tree->itemWidget(cell->treeItem, 3), cell->polarityCombo);
            QCOMPARE(tree->itemWidget(cell->treeItem, 4), cell->lamp);
            QCOMPARE(qobject_cast<LightButton *>(cell->lamp) != nullptr, inputs);
            QCOMPARE(qobject_cast<SquareLightButton *>(cell->lamp) != nullptr, !inputs);
            QVERIFY(cell->lamp->maximumWidth() <= 35 && cell->lamp->maximumHeight() <= 35);
            QVERIFY(qobject_cast<QListView *>(cell->signalCombo->view()));
        }
    }
    QVERIFY(!row(iodb::SystemLevel));
    for (int missing : iodb::Missing)
        QVERIFY(!row(missing));
    // Opening read every row once, nothing else.
    QList<int> reads = m_openReads;
    std::sort(reads.begin(), reads.end());
    QList<int> rows = visibleIndexes(true) + visibleIndexes(false);
    std::sort(rows.begin(), rows.end());
    QCOMPARE(reads, rows);
}

void tst_IOSettingFunc::optionsFromThreeFields()
{
    IOSettingCell *normal = row(0x590);
    QCOMPARE(dataOf(normal->signalCombo), valuesOf(iodb::SignalOptions));
    QCOMPARE(dataOf(normal->polarityCombo), valuesOf(iodb::PolarityOptions));
    // The project keeps the axis choices up to the drive's axis count (two here).
    QCOMPARE(dataOf(normal->axisCombo), valuesOf(iodb::AxisOptions).mid(0, 3));
    QCOMPARE(normal->signalCombo->itemText(6), QStringLiteral("原点信号"));
    QCOMPARE(normal->axisCombo->itemText(1), QStringLiteral("轴B"));
    // Not read yet: nothing chosen.
    for (QComboBox *box : {normal->axisCombo, normal->signalCombo, normal->polarityCombo})
        QCOMPARE(box->currentIndex(), -1);
    QVERIFY(!normal->valueKnown());

    // Two fields: every box empty. A 4-bit field at bit 0 is not the signal field.
    for (QComboBox *box : {row(iodb::TwoFields)->axisCombo, row(iodb::TwoFields)->signalCombo,
                           row(iodb::TwoFields)->polarityCombo})
        QCOMPARE(box->count(), 0);
    QCOMPARE(row(iodb::NarrowSignal)->signalCombo->count(), 0);
    QCOMPARE(row(iodb::NarrowSignal)->polarityCombo->count(), 4);
    QCOMPARE(row(iodb::NarrowSignal)->axisCombo->count(), 3);

    // Read before the window opened: shown from the start, in the drive's colour.
    IOSettingCell *early = row(0x5B0);
    QVERIFY(early->valueKnown());
    QCOMPARE(chosen(early->axisCombo), 1);
    QCOMPARE(chosen(early->polarityCombo), 3);
    QCOMPARE(chosen(early->signalCombo), 3);
    QCOMPARE(early->signalCombo->styleSheet(), colouredSheet(24));
}

void tst_IOSettingFunc::rowFollowsItsRegister_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("polarity");
    QTest::newRow("0x2305") << quint32(0x2305) << 2 << 5 << 3;
    QTest::newRow("0x1F0A") << quint32(0x1F0A) << 1 << 0x0A << 0xF;
    QTest::newRow("signal without option") << quint32(0x1004) << 1 << -1 << 0;
    QTest::newRow("nothing matches") << quint32(0xF7F4) << -1 << -1 << -1;
}

void tst_IOSettingFunc::rowFollowsItsRegister()
{
    QFETCH(quint32, value);
    QFETCH(int, axis);
    QFETCH(int, signal);
    QFETCH(int, polarity);
    IOSettingCell *cell = row(0x590);
    QVERIFY(setAndRead(0x590, value));
    QTRY_COMPARE_WITH_TIMEOUT(chosen(cell->axisCombo), axis, 3000);
    QCOMPARE(chosen(cell->signalCombo), signal);
    QCOMPARE(chosen(cell->polarityCombo), polarity);
    for (QComboBox *box : {cell->axisCombo, cell->signalCombo, cell->polarityCombo})
        QCOMPARE(box->styleSheet(), colouredSheet(24));
    // Other rows stay as they were.
    QCOMPARE(chosen(row(0x591)->signalCombo), -1);
}

void tst_IOSettingFunc::editMarkClearedByAnyChange_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("drive value") << 0;
    QTest::newRow("edited value") << 1;
}

// A box the user chose in keeps the choice and its mark over any later change of the register
// (a read, another window's edit); the other boxes follow the drive.
void tst_IOSettingFunc::editMarkClearedByAnyChange()
{
    QFETCH(int, mode);
    IOSettingCell *cell = row(0x590);
    QVERIFY(setAndRead(0x590, 0x2305));
    QTRY_COMPARE_WITH_TIMEOUT(chosen(cell->signalCombo), 5, 3000);

    cell->signalCombo->setCurrentIndex(cell->signalCombo->findData(0x15));
    QCOMPARE(cell->signalCombo->styleSheet(), colouredSheet(11));
    QCOMPARE(cell->axisCombo->styleSheet(), colouredSheet(24)); // only the changed box

    if (mode == 0) {
        QVERIFY(setAndRead(0x590, 0x1205));
        QTRY_COMPARE_WITH_TIMEOUT(chosen(cell->axisCombo), 1, 3000);
    } else {
        cell->regCell->setRegState(1, 1);
        QCoreApplication::processEvents();
    }
    QCOMPARE(chosen(cell->signalCombo), 0x15);
    QCOMPARE(cell->signalCombo->styleSheet(), colouredSheet(11));
    QCOMPARE(cell->axisCombo->styleSheet(), colouredSheet(24));
    QCOMPARE(cell->valueToWrite(), std::optional<quint32>(mode == 0 ? 0x1215u : 0x2315u));
}

void tst_IOSettingFunc::wheelChangesNothing()
{
    IOSettingCell *cell = row(0x590);
    QComboBox *box = cell->signalCombo;
    const int before = box->currentIndex();
    QVERIFY(before >= 0);
    box->show();
    for (int delta : {120, -120, -360}) {
        QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
        QCOMPARE(box->currentIndex(), before);
    }
    // A plain combo box does move, so the wheel really reached it.
    QComboBox plain;
    plain.addItems({"a", "b", "c"});
    plain.setCurrentIndex(1);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plain, &wheel);
    QVERIFY(plain.currentIndex() != 1);
}

// Rows never read and not chosen in are left out of a write. A row the user chose in whose
// value was never read is read first and written with the choice over the drive's word; one
// that cannot be read stops the write, naming the choice, before anything is sent.
void tst_IOSettingFunc::writeLeavesOutUnknownRows()
{
    // Known so far: 0x590 (read) and 0x5B0 (read before opening). 0x591 and 0x596 were never
    // read.
    QVERIFY(setAndRead(0x590, 0xF7F4)); // no option matches: every field kept as on the drive
    QTRY_COMPARE_WITH_TIMEOUT(chosen(row(0x590)->signalCombo), -1, 3000);
    IOSettingCell *unknown = row(0x591);
    QVERIFY(!unknown->valueKnown());
    QVERIFY(!row(0x596)->valueKnown());
    unknown->signalCombo->setCurrentIndex(unknown->signalCombo->findData(5));
    r.drive()->setValue(0, RegArea_Pn, 0x591, 0x1ABC);
    r.drive()->setValue(0, RegArea_Pn, 0x596, 0x0222);

    // First the drive refuses the read.
    r.drive()->setException(RegArea_Pn, 0x591, 2);
    transfers.clear();
    r.dialogs->messages.clear();
    int from = r.drive()->frameCount();
    func->form()->pushButton_write->click();
    r.drive()->setException(RegArea_Pn, 0x591, 0);
    QVERIFY(transfers.isEmpty());
    QCOMPARE(r.dialogs->shown(),
             QStringList{QStringLiteral("错误: 以下参数未从驱动器读取，未写入：\n") + unknown->treeItem->text(0)
                         + QStringLiteral(" 信号分配")});
    for (const SimAccess &a : r.drive()->accessesSince(from))
        QVERIFY(!a.write);

    // Then it answers: the choice goes over its word.
    transfers.clear();
    r.dialogs->messages.clear();
    from = r.drive()->frameCount();
    func->form()->pushButton_write->click();
    QCOMPARE(transfers.size(), 1);
    QCOMPARE(transfers.first().title, QStringLiteral("寄存器写入进度"));
    QVERIFY(transfers.first().lines.contains(QStringLiteral("操作完成！")));
    QList<std::tuple<int, int, quint32>> writes;
    for (const SimAccess &a : r.drive()->accessesSince(from))
        if (a.write)
            writes << std::make_tuple(a.area, a.index, a.value);
    const QList<std::tuple<int, int, quint32>> expected{{RegArea_PnEEPROM, 0x590, 0xF7F4},
                                                        {RegArea_PnEEPROM, 0x591, 0x1A05},
                                                        {RegArea_PnEEPROM, 0x5B0, 0x1303}};
    QCOMPARE(writes, expected);
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x591), quint32(0x1A05));
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x596), quint32(0x0222));
    QVERIFY(!unknown->anyChosen());
    // After the write every box has the drive's colour with the resting arrow.
    QComboBox probe;
    setComboBoxColorFixedArrow(&probe, appQssTheme(), themeColor(appQssTheme(), 24));
    QCOMPARE(unknown->signalCombo->styleSheet(), probe.styleSheet());
    r.drive()->setValue(0, RegArea_Pn, 0x591, 0x0ABC);
}

void tst_IOSettingFunc::readAllThenWrite()
{
    // A choice left from before: the user's read of the table replaces it.
    IOSettingCell *earlier = row(0x590);
    earlier->polarityCombo->setCurrentIndex(earlier->polarityCombo->findData(1));
    QVERIFY(earlier->anyChosen());
    // Whole-table read: every row, inputs then outputs, through the EEPROM address.
    r.drive()->setValue(0, RegArea_Pn, 0x593, 0x0304);
    r.drive()->setValue(0, RegArea_Pn, 0x594, 0x0102);
    transfers.clear();
    int from = r.drive()->frameCount();
    func->form()->pushButton_read->click();
    QCOMPARE(transfers.size(), 1);
    QCOMPARE(transfers.first().title, QStringLiteral("寄存器读取进度"));
    QList<int> reads;
    for (const SimAccess &a : r.drive()->accessesSince(from)) {
        QVERIFY(!a.write);
        QCOMPARE(a.area, int(RegArea_PnEEPROM));
        reads << a.index;
    }
    QCOMPARE(reads, visibleIndexes(true) + visibleIndexes(false));
    QTRY_VERIFY_WITH_TIMEOUT(row(0x5BF)->valueKnown(), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(chosen(row(0x591)->signalCombo), -1, 3000); // 0x0ABC: signal 0xBC has no option
    QCOMPARE(chosen(row(0x591)->axisCombo), 0);
    for (QComboBox *box : {row(0x5A3)->axisCombo, row(0x5A3)->signalCombo, row(0x5A3)->polarityCombo})
        QCOMPARE(box->styleSheet(), colouredSheet(24));
    QVERIFY(!earlier->anyChosen());
    QCOMPARE(chosen(earlier->polarityCombo), -1); // 0xF7F4: polarity 7 has no option
    QCOMPARE(earlier->polarityCombo->styleSheet(), colouredSheet(24));

    // Signal 0x15, polarity 1, axis 2 on Pn590; polarity 1 on the row without a signal box.
    IOSettingCell *cell = row(0x590);
    cell->signalCombo->setCurrentIndex(cell->signalCombo->findData(0x15));
    cell->polarityCombo->setCurrentIndex(cell->polarityCombo->findData(1));
    cell->axisCombo->setCurrentIndex(cell->axisCombo->findData(2));
    row(iodb::NarrowSignal)->polarityCombo->setCurrentIndex(row(iodb::NarrowSignal)->polarityCombo->findData(1));
    transfers.clear();
    from = r.drive()->frameCount();
    func->form()->pushButton_write->click();
    QCOMPARE(transfers.size(), 1);
    QMap<int, quint32> writes;
    QList<int> order;
    for (const SimAccess &a : r.drive()->accessesSince(from)) {
        QVERIFY(a.write);
        writes.insert(a.index, a.value);
        order << a.index;
    }
    // Every row is written, changed or not.
    QCOMPARE(order, visibleIndexes(true) + visibleIndexes(false));
    QCOMPARE(writes.value(0x590), quint32(0x2115));
    QCOMPARE(r.drive()->value(0, RegArea_Pn, 0x590), quint32(0x2115));
    QCOMPARE(writes.value(iodb::NarrowSignal), quint32(0x0104));
    QCOMPARE(writes.value(iodb::TwoFields), quint32(0x0102)); // no boxes: the drive's value
    QCOMPARE(writes.value(0x591), quint32(0x0ABC));
    QCOMPARE(writes.value(0x5B0), quint32(0x1303));
}

void tst_IOSettingFunc::lamps_data()
{
    QTest::addColumn<uint>("levels");   // monitor register
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("lit");       // the register whose lamp goes green
    QTest::newRow("input 0x5A3 on bit 19") << 6u << quint32(1u << 19) << 0x5A3;
    QTest::newRow("input 0x590 on bit 0") << 6u << quint32(1u) << 0x590;
    QTest::newRow("output 0x5BF on bit 15") << 7u << quint32(1u << 15) << 0x5BF;
    QTest::newRow("output 0x5B4 on bit 4, the bit of a missing row set") << 7u << quint32(0x30) << 0x5B4;
}

void tst_IOSettingFunc::lamps()
{
    QFETCH(uint, levels);
    QFETCH(quint32, value);
    QFETCH(int, lit);
    const QHash<int, IOSettingCell *> &rows = levels == 6 ? func->inputRows() : func->outputRows();
    r.drive()->setValue(0, RegArea_Mon, int(levels), value);
    QVERIFY(readCells({mon(levels)}));
    QTRY_COMPARE_WITH_TIMEOUT(rows.value(lit)->lamp->bgColor(), Green, 3000);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        if (it.key() != lit)
            QCOMPARE(it.value()->lamp->bgColor(), Red);
    // Cleared: red again.
    r.drive()->setValue(0, RegArea_Mon, int(levels), 0);
    QVERIFY(readCells({mon(levels)}));
    QTRY_COMPARE_WITH_TIMEOUT(rows.value(lit)->lamp->bgColor(), Red, 3000);
}

void tst_IOSettingFunc::lampTouchedOnlyOnChange()
{
    auto *timer = func->findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 500);
    QCOMPARE(timer->timerType(), Qt::VeryCoarseTimer);

    IOSettingCell *cell = row(0x5A3);
    QCOMPARE(cell->lamp->bgColor(), Red);
    cell->lamp->setBlue(); // a mark only a repaint of the level would remove
    const QColor blue = cell->lamp->bgColor();
    QVERIFY(blue != Red);
    func->slot_updateInputState();
    QTest::qWait(600); // a tick of the lamp timer too
    QCOMPARE(cell->lamp->bgColor(), blue);
    mon(6)->setRegRawValueAndState(0, 1u << 19, 2);
    QCOMPARE(cell->lamp->bgColor(), Green);
}

namespace {
// Counts the paint events each watched widget receives.
struct PaintCounter : QObject
{
    QHash<QObject *, int> paints;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints[o];
        return false;
    }
};
} // namespace

void tst_IOSettingFunc::flipRepaintsTheLampsAlone_data()
{
    QTest::addColumn<QString>("theme"); // empty: no style sheet
    QTest::newRow("no theme") << QString();
    QTest::newRow("Normal") << "Normal";
    QTest::newRow("Dark") << "Dark";
}

// Every level flips at once: each lamp repaints, the tree's rows beneath are not drawn again,
// and the round lamps' corners still show the tree's own background beside them.
void tst_IOSettingFunc::flipRepaintsTheLampsAlone()
{
    QFETCH(QString, theme);
    if (theme.isEmpty()) {
        qApp->setStyleSheet(QString());
    } else {
        r.settings()->setValue(QStringLiteral("App/Qss"), theme);
        applyThemeStyleSheet(nullptr);
    }
    func->applyOption(QStringLiteral("option/app"));
    QWidget *w = func->widget();
    w->resize(1300, 2000); // every row in sight
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *tree = w->findChild<QTreeWidget *>();
    QVERIFY(tree);
    QList<IOSettingCell *> rows = func->inputRows().values() + func->outputRows().values();
    QVERIFY(rows.size() > 8);
    const quint32 inputs = mon(6)->getRegValue(0), outputs = mon(7)->getRegValue(0);
    PaintCounter counter;
    tree->viewport()->installEventFilter(&counter);
    for (IOSettingCell *row : rows)
        row->lamp->installEventFilter(&counter);
    // The theme's repaints done now, so that only the flip's are counted.
    QCoreApplication::processEvents();
    w->repaint();
    QCoreApplication::processEvents();
    counter.paints.clear();
    mon(6)->setRegRawValueAndState(0, ~inputs, 2);
    mon(7)->setRegRawValueAndState(0, ~outputs & 0xFFFF, 2);
    for (IOSettingCell *row : rows)
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints.value(row->lamp) >= 1, 3000);
    QTest::qWait(50);
    QCOMPARE(counter.paints.value(tree->viewport()), 0);

    // The round input lamps leave their corners to the background.
    const QImage shot = tree->viewport()->grab().toImage();
    for (IOSettingCell *row : func->inputRows()) {
        const QRect lamp = row->lamp->geometry();
        const QRect cell = tree->visualItemRect(row->treeItem);
        QVERIFY2(lamp.right() + 6 < tree->viewport()->width(), "the cell right of the lamp is in sight");
        const QColor beside = shot.pixelColor(lamp.right() + 5, lamp.top() + 1);
        QCOMPARE(shot.pixelColor(lamp.topLeft() + QPoint(1, 1)), beside);
        QCOMPARE(shot.pixelColor(lamp.topRight() + QPoint(-1, 1)), beside);
        QVERIFY(cell.intersects(lamp));
    }
    tree->viewport()->removeEventFilter(&counter);
    for (IOSettingCell *row : rows)
        row->lamp->removeEventFilter(&counter);
    qApp->setStyleSheet(QString());
    r.settings()->remove(QStringLiteral("App/Qss"));
}

void tst_IOSettingFunc::screenshots()
{
    r.drive()->setValue(0, RegArea_Mon, 6, 0x00080005);
    r.drive()->setValue(0, RegArea_Mon, 7, 0x8003);
    QVERIFY(readCells({mon(6), mon(7)}));
    QTRY_COMPARE_WITH_TIMEOUT(row(0x5BF)->lamp->bgColor(), Green, 3000);
    row(0x591)->signalCombo->setCurrentIndex(2); // one box with the edited mark
    QWidget *w = func->widget();
    w->resize(1009, 902);
    w->show();
    for (const QString theme : {"Normal", "Dark"}) {
        r.settings()->setValue(QStringLiteral("App/Qss"), theme);
        applyThemeStyleSheet(nullptr);
        func->applyOption(QStringLiteral("option/app"));
        row(0x591)->signalCombo->setCurrentIndex(row(0x591)->signalCombo->currentIndex() == 2 ? 3 : 2);
        QTest::qWait(50);
        QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
        QVERIFY(w->grab().save(QStringLiteral(ZK_SHOT_DIR "/digital-io-%1.png").arg(theme.toLower())));
    }
    qApp->setStyleSheet(QString());
    r.settings()->remove(QStringLiteral("App/Qss"));
}

QTEST_MAIN(tst_IOSettingFunc)
#include "tst_IOSettingFunc.moc"
