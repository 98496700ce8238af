// The communication console on answers made here: which answers reach the log, the lines and
// colours of each entry form, the flush period, the block cap and the manual panel's input rules.
#include "app/api/Theme.h"
#include "devicelib/records/S_RegResult.h"
#include "functions/monitor/console/CommuFunc.h"
#include "functions/monitor/console/CommuWin.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Feeds hand-made answers to the communication console and reads back what it queued, displayed or
// refused. An answer enters through slot_DataFrameReceived, passes the check box filter and waits
// in pendingLines until timer ticks through slot_appTimeout add up to the flush period, when the
// lines move to the text document. Tests that look at the document therefore have to tick first,
// while filter tests can read the pending lines directly. The manual panel is tested both through
// its static parser and through the form. Each test function builds its own CommuFunc, so no log
// or tick count carries over.
S_RegResult answer(int frameType, const QList<VirtualAddrCell> &cells, const QList<quint32> &values, int error = 0)
{
    S_RegResult rs;
    rs.valid = true;
    rs.frameType = frameType;
    rs.errorCode = error;
    rs.time = QStringLiteral("10:20:30");
    rs.queueWaitMs = 3;
    rs.answerMs = 7;
    rs.addrList = cells;
    rs.valueList = values;
    return rs;
}

// The last argument is the same for all cells made here; tests vary just the axis, area and index.
VirtualAddrCell cell(int axis, int area, int index)
{
    return VirtualAddrCell(quint8(axis), area, index, 2);
}

// Ticks of 10 ms until the console flushed once; how many it took.
int tickUntilFlush(CommuFunc &f)
{
    // A flush shows as the elapsed time falling from above zero back to zero. The limit of 1000
    // ticks, 10 s of simulated time, ends the loop if no flush comes, and -1 then fails the
    // caller's comparison.
    for (int n = 1; n <= 1000; ++n) {
        // Taken before the tick, so that a count that was already zero is not mistaken for a
        // flush.
        const bool before = f.elapsedMs() > 0;
        f.slot_appTimeout(10);
        if (before && f.elapsedMs() == 0)
            return n;
    }
    return -1;
}

struct LogLine
{
    QString text;
    QColor colour;
};

// Returns one entry per text block, with the colour of the block's first fragment. An empty block
// has no fragment to ask, so its colour stays invalid; the blank line that ends an entry is such a
// block.
QList<LogLine> logLines(CommuFunc &f)
{
    QList<LogLine> out;
    const QTextDocument *doc = f.form()->plainTextEdit_receive->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QColor colour;
        if (!b.text().isEmpty())
            colour = b.begin().fragment().charFormat().foreground().color();
        out.append({b.text(), colour});
    }
    return out;
}

// The lines' own colours as the theme shows them (no theme here: the light one): black as it
// is, the red and the pink darker, so they read on white.
const QColor kBlack = themeReadable(QColor(QStringLiteral("black")), QString());
const QColor kRed = themeReadable(QColor(QStringLiteral("red")), QString());
const QColor kPink = themeReadable(QColor(255, 182, 193), QString());

} // namespace

Q_DECLARE_METATYPE(QList<quint32>)

class tst_CommuFunc : public QObject
{
    Q_OBJECT
private slots:
    void filterMatrix_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("untick");
        QTest::addColumn<bool>("onlyError");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("shown");
        // Which box governs each area; area 6 has none and never shows.
        const QMap<int, QString> governs{{0, "checkBox_paramWatch"},     {1, "checkBox_paramWatch"},
                                         {2, "checkBox_operWatch"},      {3, "checkBox_deviceInfoWatch"},
                                         {4, "checkBox_watchFrame"},     {5, "checkBox_oscWatch"}};
        // The empty name stands for leaving the boxes as they start. The last box governs none of
        // the areas, so clearing it must change nothing.
        const QStringList boxes{"", "checkBox_paramWatch", "checkBox_operWatch", "checkBox_deviceInfoWatch",
                                "checkBox_watchFrame", "checkBox_oscWatch", "checkBox_manageWatch"};
        // Seven areas, seven box choices, two error-only settings and two error codes make 196
        // rows, so clearing a box is also shown not to affect areas it does not govern.
        for (int area = 0; area <= 6; ++area)
            for (const QString &box : boxes)
                for (bool onlyError : {true, false})
                    for (int error : {0, 8}) {
                        // The contains check is needed for area 6: looking it up yields an empty
                        // string, which differs from every named box and would otherwise count as
                        // passing.
                        const bool areaPasses = governs.contains(area) && governs.value(area) != box;
                        // With the error-only box ticked, an answer with code 0 is dropped.
                        // Ticking it does not override the area filter.
                        const bool shown = areaPasses && !(onlyError && error == 0);
                        QTest::addRow("area%d %s only%d err%d", area, qPrintable(box.isEmpty() ? "-" : box),
                                      int(onlyError), error)
                            << area << box << onlyError << error << shown;
                    }
    }
    void filterMatrix()
    {
        QFETCH(int, area);
        QFETCH(QString, untick);
        QFETCH(bool, onlyError);
        QFETCH(int, error);
        QFETCH(bool, shown);
        CommuFunc f(0, nullptr);
        // Boxes are found by object name and used without a null check, so renaming one in the
        // form crashes this test until the table above follows.
        QWidget *top = f.widget();
        if (!untick.isEmpty())
            top->findChild<QCheckBox *>(untick)->setChecked(false);
        f.form()->checkBox_onlyError->setChecked(onlyError);
        QCOMPARE(f.isFrameShown(area, error), shown);
        // The same case is sent through the real receiving path, so the predicate and the slot
        // cannot drift apart. Pending lines are enough here, no flush is needed.
        f.slot_DataFrameReceived(answer(1, {cell(0, area, 5)}, {1}, error));
        QCOMPARE(!f.pendingLines().isEmpty(), shown);
    }

    void entryForms_data()
    {
        QTest::addColumn<int>("frameType");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<QColor>>("colours");
        const QString readHead = QStringLiteral("Read|轴：1 功能区：Pn参数 时间戳：10:20:30 等待时间：3ms 耗时 7ms");
        const QString writeHead = QStringLiteral("Write|轴：1 功能区：Pn参数 时间戳：10:20:30 等待时间：3ms 耗时 7ms");
        // Although the answer covers two cells, just the first address is logged, followed by both
        // values: 500 appears as 0x1F4. The final empty text is the blank block that closes the
        // entry.
        QTest::newRow("read ok") << 1 << 0
                                 << QStringList{readHead, "读取地址:0x103,", "返回值:0x0,0x1F4,", ""}
                                 << QList<QColor>{kBlack, kBlack, kBlack, QColor()};
        // A failed read shows the error in place of the values, and the whole entry turns red.
        QTest::newRow("read error") << 1 << 8
                                    << QStringList{readHead, "读取地址:0x103,", "错误码:条件错误   CONDTION_ERROR", ""}
                                    << QList<QColor>{kRed, kRed, kRed, QColor()};
        QTest::newRow("write ok") << 2 << 0
                                  << QStringList{writeHead, "写入地址:0x103,", "写入值:0x0,0x1F4,", ""}
                                  << QList<QColor>{kBlack, kBlack, kBlack, QColor()};
        // A failed write keeps its values, since they tell what was attempted, and adds the error
        // below them. Its head is pink and the other lines red.
        QTest::newRow("write error") << 2 << 6
                                     << QStringList{writeHead, "写入地址:0x103,", "写入值:0x0,0x1F4,",
                                                    "错误码:设置值范围外错误  RANGOUTS_ERROR", ""}
                                     << QList<QColor>{kPink, kRed, kRed, kRed, QColor()};
        // A code without a known text still gets its line, with nothing after the label.
        QTest::newRow("unlisted code") << 1 << 10 << QStringList{readHead, "读取地址:0x103,", "错误码:", ""}
                                       << QList<QColor>{kRed, kRed, kRed, QColor()};
        QTest::newRow("timeout") << 1 << 4097 << QStringList{readHead, "读取地址:0x103,", "错误码:下位机超时未响应", ""}
                                 << QList<QColor>{kRed, kRed, kRed, QColor()};
    }
    void entryForms()
    {
        QFETCH(int, frameType);
        QFETCH(int, error);
        QFETCH(QStringList, texts);
        QFETCH(QList<QColor>, colours);
        CommuFunc f(0, nullptr);
        f.form()->checkBox_onlyError->setChecked(false);
        f.slot_DataFrameReceived(answer(frameType, {cell(1, 0, 0x103), cell(1, 0, 0x104)}, {0, 500}, error));
        // The period is checked against the time counted so far: 200 ticks bring it to 2000 ms,
        // and the following tick flushes, hence 201.
        QCOMPARE(tickUntilFlush(f), 201);
        const QList<LogLine> lines = logLines(f);
        QStringList got;
        for (const LogLine &l : lines)
            got << l.text;
        // This also guards the loop below: once the texts match, the line count equals that of the
        // row's colour list, so the index stays in range.
        QCOMPARE(got, texts);
        for (int i = 0; i < lines.size(); ++i) {
            if (!lines.at(i).text.isEmpty())
                QCOMPARE(lines.at(i).colour, colours.at(i));
        }
        // Frames of type 0 never reach the log.
        f.slot_DataFrameReceived(answer(0, {cell(1, 0, 0x103)}, {1}, 8));
        // The flush above emptied the queue, so anything found here would come from this frame.
        // Its non-zero code shows that an error does not bring it in either.
        QVERIFY(f.pendingLines().isEmpty());
    }

    // A list frame logs its entries in order up to the first one the filter drops.
    void listFrames_data()
    {
        QTest::addColumn<int>("filteredEntry");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("none filtered") << -1 << QStringList{"读取地址:0x10,", "返回值:0xA,", "读取地址:0x11,", "返回值:0xB,",
                                                            "读取地址:0x12,", "返回值:0xC,", "读取地址:0x13,", "返回值:0xD,"};
        // Entries 2 and 3 would pass the filter on their own, yet they are not logged: the first
        // dropped entry ends the frame.
        QTest::newRow("entry 1 filtered") << 1 << QStringList{"读取地址:0x10,", "返回值:0xA,"};
        QTest::newRow("entry 3 filtered") << 3 << QStringList{"读取地址:0x10,", "返回值:0xA,", "读取地址:0x11,", "返回值:0xB,",
                                                              "读取地址:0x12,", "返回值:0xC,"};
    }
    void listFrames()
    {
        QFETCH(int, filteredEntry);
        QFETCH(QStringList, addresses);
        CommuFunc f(0, nullptr);
        f.form()->checkBox_onlyError->setChecked(false);
        // This box governs the monitor area, which the data row gives to one chosen entry. The
        // remaining entries are in the parameter area and pass.
        f.form()->checkBox_watchFrame->setChecked(false);
        QList<VirtualAddrCell> cells;
        for (int i = 0; i < 4; ++i)
            cells << cell(0, i == filteredEntry ? RegArea_Mon : RegArea_Pn, 0x10 + i);
        f.slot_DataFrameReceived(answer(3, cells, {10, 11, 12, 13}));
        QStringList got;
        for (const S_CommuLogLine &l : f.pendingLines()) {
            // Each entry brings its own head line; heads are left out so that the comparison
            // covers addresses and values alone.
            if (!l.text.startsWith(QLatin1String("Read|")))
                got << l.text.trimmed();
        }
        QCOMPARE(got, addresses);
    }

    // The log is written on the first tick at which 2000 ms are reached, not before; lines
    // past the block cap push the oldest ones out and never pile up between flushes.
    void flushAndCap()
    {
        CommuFunc f(0, nullptr);
        f.form()->checkBox_onlyError->setChecked(false);
        // The queue is empty during these ticks. They bring the count to 2000 ms, so that the
        // answer sent next must still wait for one more tick.
        for (int i = 0; i < 200; ++i)
            f.slot_appTimeout(10);
        f.slot_DataFrameReceived(answer(1, {cell(0, 0, 1)}, {1}));
        QVERIFY(f.form()->plainTextEdit_receive->document()->isEmpty());
        f.slot_appTimeout(10);
        // Head, address, value and the closing blank make four blocks per successful read.
        QCOMPARE(f.form()->plainTextEdit_receive->document()->blockCount(), 4);
        QVERIFY(f.pendingLines().isEmpty());

        for (int i = 0; i < 1500; ++i)
            f.slot_DataFrameReceived(answer(1, {cell(0, 0, i)}, {quint32(i)}));
        int pendingBlocks = 0;
        // One queued line can span several blocks, so its line breaks are counted as well. The
        // queue must respect the cap before a flush, or a long burst would grow it without bound.
        for (const S_CommuLogLine &l : f.pendingLines())
            pendingBlocks += 1 + l.text.count(QLatin1Char('\n'));
        QVERIFY(pendingBlocks <= CommuFunc::LogBlockLimit);
        // Again 201 ticks, so the flush set the count back to zero and carried nothing over.
        QCOMPARE(tickUntilFlush(f), 201);
        // The pointer is used again after the next flush, which works because flushing edits this
        // document and does not install another.
        const QTextDocument *doc = f.form()->plainTextEdit_receive->document();
        QCOMPARE(doc->blockCount(), CommuFunc::LogBlockLimit);
        // The newest entry ends the log, the oldest kept is entry 500 (1500 entries of 4 blocks).
        QCOMPARE(doc->findBlockByNumber(doc->blockCount() - 2).text(), QStringLiteral("返回值:0x5DB,"));
        QCOMPARE(doc->findBlockByNumber(1).text(), QStringLiteral("读取地址:0x1F4,"));

        // A batch that pushes only part of the log out: 1000 blocks stay, in front of the batch.
        for (int i = 0; i < 750; ++i)
            f.slot_DataFrameReceived(answer(1, {cell(0, 0, 0x800 + i)}, {quint32(i)}));
        // 750 entries bring 3000 blocks. With a cap of 4000, the 1000 kept blocks are the 250
        // entries from 1250 to 1499.
        QCOMPARE(tickUntilFlush(f), 201);
        QCOMPARE(doc->blockCount(), CommuFunc::LogBlockLimit);
        QCOMPARE(doc->findBlockByNumber(1).text(), QStringLiteral("读取地址:0x4E2,")); // entry 1250
        // Blocks 0 to 999 are old, 1000 is the head of the new batch and 1001 its first address.
        QCOMPARE(doc->findBlockByNumber(1001).text(), QStringLiteral("读取地址:0x800,"));
        QCOMPARE(doc->findBlockByNumber(999).text(), QStringLiteral(""));
        QCOMPARE(doc->findBlockByNumber(doc->blockCount() - 2).text(), QStringLiteral("返回值:0x2ED,"));
        // Text added after a trim must keep the log's font size, checked at the seam between old
        // and new.
        QCOMPARE(doc->findBlockByNumber(1000).charFormat().fontPointSize(), 9.0);
    }

    void busLoadLabels()
    {
        CommuFunc f(0, nullptr);
        // Loads are passed as fractions and shown as percentages with six significant digits and
        // no trailing zeros: 0.123456789 gives 12.3457 and 0.5 gives 50.
        f.updateBandwidth(0.123456789, 0.5, 120, 300);
        QCOMPARE(f.form()->label_bandwith->text(), QStringLiteral("当前带宽占用：:12.3457%"));
        QCOMPARE(f.form()->label_bandwithtop->text(), QStringLiteral("峰值带宽占用：:50%"));
        QCOMPARE(f.form()->label_numrwsec->text(), QStringLiteral("当前每秒收发：:120次"));
        QCOMPARE(f.form()->label_numRwPerS->text(), QStringLiteral("每秒最大收发：:300次"));
    }

    void clearEmptiesLog()
    {
        CommuFunc f(0, nullptr);
        f.form()->checkBox_onlyError->setChecked(false);
        f.slot_DataFrameReceived(answer(1, {cell(0, 0, 1)}, {1}));
        // Without a flush the answer would still be queued and the document empty, and the click
        // would prove nothing.
        tickUntilFlush(f);
        QVERIFY(!f.form()->plainTextEdit_receive->document()->isEmpty());
        f.form()->pushButton_clear->click();
        QVERIFY(f.form()->plainTextEdit_receive->document()->isEmpty());
    }

    void manualFields_data()
    {
        QTest::addColumn<QString>("axis");
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("value"); // empty: a read
        QTest::addColumn<bool>("accepted");
        // Axis and size are read as decimal, index and value as hexadecimal.
        QTest::newRow("read Pn103") << "0" << 0 << "103" << "2" << "" << true;
        QTest::newRow("read 4 bytes axis 3") << "3" << 4 << "0a0" << "4" << "" << true;
        QTest::newRow("write fits 2") << "1" << 0 << "103" << "2" << "ffff" << true;
        QTest::newRow("write fits 4") << "1" << 2 << "10" << "4" << "12345678" << true;
        QTest::newRow("index not hex") << "0" << 0 << "10g" << "2" << "" << false;
        QTest::newRow("index empty") << "0" << 0 << "" << "2" << "" << false;
        QTest::newRow("axis not decimal") << "a" << 0 << "103" << "2" << "" << false;
        // Cut to eight bits, 258 would become the valid size 2, so the range has to be checked
        // before narrowing.
        QTest::newRow("size 258") << "0" << 0 << "103" << "258" << "" << false;
        QTest::newRow("size 3") << "0" << 0 << "103" << "3" << "" << false;
        QTest::newRow("size text") << "0" << 0 << "103" << "two" << "" << false;
        // 0x10000 needs 17 bits and does not fit two bytes, whereas ffff above just does.
        QTest::newRow("value too wide") << "0" << 0 << "103" << "2" << "10000" << false;
        QTest::newRow("value not hex") << "0" << 0 << "103" << "2" << "zz" << false;
        QTest::newRow("index past the area") << "0" << 0 << "100000" << "2" << "" << false;
        // 300 does not fit the 8-bit axis and would wrap to 44.
        QTest::newRow("axis past the address") << "300" << 0 << "103" << "2" << "" << false;
    }
    void manualFields()
    {
        QFETCH(QString, axis);
        QFETCH(int, area);
        QFETCH(QString, index);
        QFETCH(QString, size);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        CommuFunc::ManualRequest r;
        // A null value pointer marks a read; an empty text would instead be a value to parse.
        QCOMPARE(CommuFunc::parseManualRequest(axis, area, index, size, value.isEmpty() ? nullptr : &value, &r), accepted);
        if (accepted) {
            QCOMPARE(r.axis, quint8(axis.toUInt()));
            QCOMPARE(r.index, index.toUInt(nullptr, 16));
            QCOMPARE(int(r.dataLen), size.toInt());
            // For a read the text is empty and converts to 0, so the request must carry the value
            // 0.
            QCOMPARE(r.value, value.toUInt(nullptr, 16));
        }
        // Through the form: a refused field only shows the format error.
        CommuFunc f(0, nullptr);
        f.form()->checkBox_wrEnable->setChecked(true);
        f.form()->lineEdit_read_axis->setText(axis);
        f.form()->lineEdit_read_paraIndex->setText(index);
        f.form()->lineEdit_read_dataSize->setText(size);
        // The form is exercised for reads alone: neither the row's area nor its value is entered,
        // which is why rows with a value skip the checks of the result box.
        f.form()->pushButton_read_sent->click();
        if (!accepted && value.isEmpty())
            QCOMPARE(f.form()->textBrowser_read_result->toPlainText(), QStringLiteral("返回: \n Error:格式不正确！"));
        // Accepted, with no drive to ask: no answer came, and the box says so.
        if (accepted && value.isEmpty())
            QCOMPARE(f.form()->textBrowser_read_result->toPlainText(), QStringLiteral("返回: \n Error:下位机超时未响应"));
    }
};

QTEST_MAIN(tst_CommuFunc)
#include "tst_CommuFunc.moc"
