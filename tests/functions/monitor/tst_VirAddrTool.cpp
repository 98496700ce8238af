// The virtual-address calculator: decoding and encoding through its form, as a user types.
#include "functions/monitor/address/VirAddrTool.h"
#include "functions/monitor/address/VirAddrToolFunc.h"
#include "tests/support/TestApplication.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QtTest>

// Drives the calculator through its own widgets: a test fills the input fields, triggers the
// button and compares the text in the result field. QtTest runs each private slot as a test, and a
// slot named with a _data suffix supplies the rows for the slot it is named after. Every row
// builds a fresh tool, so no field content carries over from one row to the next.
class tst_VirAddrTool : public QObject
{
    Q_OBJECT
private slots:
    void decode_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        // The rows show the axis in the hex digit worth 0x100000 and the index as a halved byte
        // offset: in 80102004 the axis digit is 1, and 0x2004 lies 4 bytes past 0x2000, giving
        // index 2.
        QTest::newRow("Pn axis 1") << "80102004" << "轴: 1 ;Area: Parameter ;Index: 0x2";
        QTest::newRow("blanks removed") << " 8010 2004" << "轴: 1 ;Area: Parameter ;Index: 0x2";
        // Operation indexes do not restart at zero in this window: 0x7002 is 2 bytes past 0x7000
        // yet reads as 0x1801, so 0x7000 itself corresponds to 0x1800.
        QTest::newRow("op window 7000") << "80007002" << "轴: 0 ;Area: Operation ;Index: 0x1801";
        QTest::newRow("trace axis 1") << "80131234" << "轴: 1 ;Area: Trace ;Index: 0x91a";
        QTest::newRow("op high") << "80020000" << "轴: 0 ;Area: Operation ;Index: 0x10000";
        QTest::newRow("eeprom") << "80000206" << "轴: 0 ;Area: ParameterEEPROM ;Index: 0x103";
        QTest::newRow("info") << "0x80018010" << "轴: 0 ;Area: Information ;Index: 0x8";
        QTest::newRow("monitor axis 3") << "8031c636" << "轴: 3 ;Area: Monitor ;Index: 0x31b";
        QTest::newRow("outside windows") << "12345678" << "计算失败！";
        QTest::newRow("zero") << "0" << "计算失败！";
        QTest::newRow("not hex") << "8000200G" << "计算失败！";
        QTest::newRow("empty") << "" << "计算失败！";
        // Nine digits must be refused as a whole. Cut to the low 32 bits the value would be
        // 80002000, which looks like an ordinary Parameter address.
        QTest::newRow("wider than 32 bits") << "180002000" << "计算失败！";
        QTest::newRow("between windows") << "80008000" << "计算失败！";
    }
    void decode()
    {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        VirAddrTool tool;
        // The stale text proves that a failed decode overwrites the previous answer instead of
        // leaving it standing.
        tool.lineEdit_indexResult->setText(QStringLiteral("old"));
        tool.lineEdit_viraddrhex->setText(input);
        QTest::mouseClick(tool.pushButton, Qt::LeftButton);
        QCOMPARE(tool.lineEdit_indexResult->text(), shown);
        // Squeezed to its smallest, the window still shows the whole answer, the index included.
        tool.resize(tool.minimumSizeHint());
        // The layout has to be applied at the reduced size before the field's width means
        // anything, hence the show and the wait for exposure.
        tool.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tool));
        QLineEdit *result = tool.lineEdit_indexResult;
        QStyleOptionFrame opt;
        opt.initFrom(result);
        // The style reports the area inside the field's frame, which is narrower than the widget
        // and is what the text really gets.
        const QRect textRoom = result->style()->subElementRect(QStyle::SE_LineEditContents, &opt, result);
        QVERIFY2(textRoom.width() >= result->fontMetrics().horizontalAdvance(shown),
                 qPrintable(QStringLiteral("%1 < %2").arg(textRoom.width()).arg(result->fontMetrics().horizontalAdvance(shown))));
        QCOMPARE(tool.lineEdit_viraddrResult->text(), QString()); // the other group is untouched
    }

    void encode_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("axis");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Pn axis B") << 0 << 1 << "2" << "0x80102004";
        QTest::newRow("op high window") << 2 << 0 << "10000" << "0x80020000";
        // A well-formed index that does not fit the area yields 0x0, while text that cannot be
        // parsed yields the failure message. The ffff row of roundTrip stays inside Trace.
        QTest::newRow("trace beyond its window") << 5 << 0 << "10001" << "0x0";
        QTest::newRow("monitor axis D lower case") << 4 << 3 << "31B" << "0x8031c636";
        // Unlike the address field, which drops blanks, the index field rejects them.
        QTest::newRow("blank inside fails") << 0 << 0 << "10 00" << "计算失败！";
        QTest::newRow("not hex") << 3 << 0 << "xyz" << "计算失败！";
        QTest::newRow("empty") << 0 << 0 << "" << "计算失败！";
    }
    void encode()
    {
        QFETCH(int, area);
        QFETCH(int, axis);
        QFETCH(QString, index);
        QFETCH(QString, shown);
        VirAddrTool tool;
        // The entry is looked up by its stored number, not its row; an unknown number gives -1,
        // which clears the selection.
        tool.comboBox_area->setCurrentIndex(tool.comboBox_area->findData(area));
        tool.comboBox_axis->setCurrentIndex(tool.comboBox_axis->findData(axis));
        tool.lineEdit_index->setText(index);
        QTest::mouseClick(tool.pushButton_2, Qt::LeftButton);
        QCOMPARE(tool.lineEdit_viraddrResult->text(), shown);
    }

    // What one group makes, the other reads back.
    void roundTrip_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("axis");
        QTest::addColumn<QString>("index");
        QTest::newRow("op 10000") << 2 << 0 << "10000";
        QTest::newRow("op 1801") << 2 << 2 << "1801";
        QTest::newRow("info 845") << 3 << 1 << "845";
        QTest::newRow("trace ffff") << 5 << 3 << "ffff";
    }
    // Calls the two slots directly, so the button wiring is left to encode and decode. The
    // encoder's text is fed back with its 0x prefix: Operation 10000 becomes 0x80020000 and must
    // return as 0x10000. The index is compared as typed, so rows need lower-case digits without
    // leading zeros.
    void roundTrip()
    {
        QFETCH(int, area);
        QFETCH(int, axis);
        QFETCH(QString, index);
        VirAddrTool tool;
        tool.comboBox_area->setCurrentIndex(tool.comboBox_area->findData(area));
        tool.comboBox_axis->setCurrentIndex(tool.comboBox_axis->findData(axis));
        tool.lineEdit_index->setText(index);
        tool.on_pushButton_2_clicked();
        tool.lineEdit_viraddrhex->setText(tool.lineEdit_viraddrResult->text());
        tool.on_pushButton_clicked();
        QCOMPARE(tool.lineEdit_indexResult->text(),
                 QStringLiteral("轴: %1 ;Area: %2 ;Index: 0x%3")
                     .arg(axis)
                     .arg(tool.comboBox_area->itemText(tool.comboBox_area->findData(area)), index));
    }

    // Pins the order and the stored numbers of both lists, which the encode and roundTrip rows use
    // as bare integers, such as 5 for Trace.
    void form()
    {
        VirAddrTool tool;
        QCOMPARE(tool.objectName(), QStringLiteral("VirAddrTool"));
        QStringList areas, axes;
        for (int i = 0; i < tool.comboBox_area->count(); ++i) {
            areas << tool.comboBox_area->itemText(i);
            QCOMPARE(tool.comboBox_area->itemData(i).toInt(), i);
        }
        for (int i = 0; i < tool.comboBox_axis->count(); ++i) {
            axes << tool.comboBox_axis->itemText(i);
            QCOMPARE(tool.comboBox_axis->itemData(i).toInt(), i);
        }
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(areas, (QStringList{"Parameter", "ParameterEEPROM", "Operation", "Information", "Monitor", "Trace"}));
        QCOMPARE(axes, (QStringList{"轴A", "轴B", "轴C", "轴D"}));
        QCOMPARE(tool.pushButton->text(), QStringLiteral("生成"));
        QCOMPARE(tool.pushButton_2->text(), QStringLiteral("生成"));
    }

    // The project-level function: its catalogue row, its window and the restyle on a theme change.
    void function()
    {
        TestApplication app;
        app.setTheme(QStringLiteral("Light"));
        VirAddrToolFunc f(&app);
        QCOMPARE(f.info().key, QStringLiteral("func/Virtual"));
        QCOMPARE(f.deviceIndex(), 0);
        QCOMPARE(f.widget().data(), static_cast<QWidget *>(f.tool()));
        const QString light = f.tool()->pushButton->styleSheet();
        QVERIFY(!light.isEmpty());
        app.setTheme(QStringLiteral("Dark"));
        // The theme has already changed here, so an unchanged style sheet shows that an unrelated
        // option key does not trigger the restyle; only the following option/app call does.
        f.applyOption(QStringLiteral("option/other"));
        QCOMPARE(f.tool()->pushButton->styleSheet(), light);
        f.applyOption(QStringLiteral("option/app"));
        QVERIFY(f.tool()->pushButton->styleSheet() != light);
        QCOMPARE(f.tool()->pushButton_2->styleSheet(), f.tool()->pushButton->styleSheet());
    }
};

QTEST_MAIN(tst_VirAddrTool)
#include "tst_VirAddrTool.moc"
