/*
 * Checks the boot loader's byte formats without a drive: how answers are judged and logged, how
 * commands are laid out, and how versions and block data are taken from an answer. The larger
 * checks are tables of hex bytes, one row per case. hex() gives the bytes as written and withCrc()
 * adds the checksum that ends an answer on the link, while LogCapture shows what a call wrote to
 * the log.
 */
#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/download/DeviceWorkFlow.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/LogCapture.h"

#include <QtTest>

namespace {

using Bytes = QList<uint8_t>;

Bytes hex(const char *text)
{
    return fixtures::toByteList(QByteArray::fromHex(text));
}

// A whole answer as the link hands it over: the bytes plus their CRC.
Bytes withCrc(const char *text)
{
    QByteArray b = QByteArray::fromHex(text);
    MemobusAppendCRC16MB(b);
    return fixtures::toByteList(b);
}

} // namespace

class tst_BootLoaderCommands : public QObject
{
    Q_OBJECT
private slots:
    void checkAnswer_data()
    {
        QTest::addColumn<Bytes>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("logsCode");
        // Below three bytes there is no result code to look at, so the text gives only the length.
        QTest::newRow("empty") << Bytes() << "Frame Length Error! Length: 0" << false << false;
        QTest::newRow("one byte") << hex("01") << "Frame Length Error! Length: 1" << false << false;
        QTest::newRow("two bytes") << hex("01D0") << "Frame Length Error! Length: 2" << false << false;
        // A refusal needs both bytes, 0x85 and 0x34; the next row changes the second one and
        // passes.
        QTest::newRow("application refusal") << withCrc("018534") << "Error: 0x85 0x34" << false << false;
        QTest::newRow("85 without 34") << withCrc("018535") << "" << true << false;
        QTest::newRow("normal answer") << withCrc("015000030000") << "" << true << false;
        // No CRC follows these three bytes and the answer still passes: the checksum is not part
        // of this check.
        QTest::newRow("shortest accepted") << hex("015000") << "" << true << false;
        QTest::newRow("ERR_SIZE")
            << withCrc("01D022") << QString::fromUtf8("Error Code: 0x22 Name:ERR_SIZE = 0x22,        /* 指令大小异常*/")
            << false << true;
        // A 0xD0 answer is a failure whatever its code, even the code that stands for success.
        QTest::newRow("success code is still a failure")
            << withCrc("01D000")
            << QString::fromUtf8("Error Code: 0x0 Name:SUCESS_EXE = 0x00,      /* 成功完成执行 */") << false << true;
        QTest::newRow("unknown code, no leading zero")
            << withCrc("01D005") << "Error Code: 0x5 Name:Unknown Error" << false << true;
        QTest::newRow("ERR_FLWR spacing")
            << withCrc("01D023") << QString::fromUtf8("Error Code: 0x23 Name:ERR_FLWR   = 0x23,      /* 写入失败*/")
            << false << true;
        QTest::newRow("ERR_BRIDGE_SWITCH")
            << withCrc("01D041")
            << QString::fromUtf8("Error Code: 0x41 Name:ERR_BRIDGE_SWITCH = 0x41, /* XML桥接错误*/") << false << true;
        QTest::newRow("upper-case hex") << withCrc("01D0AB") << "Error Code: 0xAB Name:Unknown Error" << false << true;
        QTest::newRow("error answer of three bytes")
            << hex("01D043") << QString::fromUtf8("Error Code: 0x43 Name:ERR_FLCHKSUM  = 0x43,   /* 运行时校验和异常*/")
            << false << true;
    }

    void checkAnswer()
    {
        QFETCH(Bytes, answer);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(bool, logsCode);
        QCOMPARE(DeviceWorkFlow::checkAnswer(answer), text);
        // The capture starts after checkAnswer, so the lines found are those of isAnswerOk, which
        // returns only a bool and puts the text into the log.
        LogCapture log;
        QCOMPARE(UpgradeNode::isAnswerOk(answer), ok);
        QCOMPARE(log.contains(QStringLiteral("Error Code")), logsCode);
        if (logsCode) {
            // Byte 2 is the result code. Only the digits are made upper case, so the prefix stays
            // "0x".
            const QString code = QStringLiteral("0x") + QString::number(answer.at(2), 16).toUpper();
            QVERIFY(log.contains(code));
        }
    }

    void resultTable()
    {
        const QList<int> codes{0x00, 0x01, 0x11, 0x12, 0x13, 0x14, 0x22, 0x23, 0x32, 0x41, 0x43};
        // The whole key list is compared, so a code added to the table has to be added here as
        // well.
        QCOMPARE(g_BootResultTexts.keys(), codes);
        QCOMPARE(bootResultText(0x13), QString::fromUtf8("ERR_FLDEL  = 0x13,      /* 擦除失败*/"));
        QCOMPARE(bootResultText(0x11), QString::fromUtf8("ERR_CMD = 0x11,         /* 命令异常（不支持的命令）*/"));
        // 0x42 lies between two known codes, so a lookup that took the nearest entry would show
        // here.
        QCOMPARE(bootResultText(0x42), QStringLiteral("Unknown Error"));
    }

    void logAnswerWritesHexWithoutLeadingZeros_data()
    {
        QTest::addColumn<Bytes>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << hex("01500A00FF")
                               << QStringLiteral("(\"0x1\", \"0x50\", \"0xA\", \"0x0\", \"0xFF\")");
        QTest::newRow("one byte") << hex("10") << QStringLiteral("UpgradeNode::logAnswer (\"0x10\")");
        QTest::newRow("empty") << Bytes() << QStringLiteral("UpgradeNode::logAnswer ()");
        // A whole block answer: every byte, each once, in order.
        Bytes block;
        QString all;
        // 37 is odd, so i * 37 cut to eight bits runs through all 256 values before it repeats,
        // and a lost or doubled byte changes the text.
        for (int i = 0; i < 462; ++i) {
            block.append(uint8_t(i * 37));
            all += (i ? QStringLiteral(", ") : QString()) + QStringLiteral("\"0x%1\"").arg(QString::number(uint8_t(i * 37), 16).toUpper());
        }
        QTest::newRow("block") << block << QStringLiteral("(%1)").arg(all);
    }

    void logAnswerWritesHexWithoutLeadingZeros()
    {
        QFETCH(Bytes, answer);
        QFETCH(QString, text);
        LogCapture log;
        UpgradeNode::logAnswer(answer);
        QVERIFY2(log.contains(text), qPrintable(log.lines().join('\n').left(300)));
    }

    void listWriters_data()
    {
        QTest::addColumn<Bytes>("start");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<uint>("offset");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("littleEndian");
        QTest::addColumn<Bytes>("expected");
        // Writing past the end grows the list and fills the gap with zeros: offset 6 plus four
        // bytes gives ten.
        QTest::newRow("u32 big-endian at 6 into empty")
            << Bytes() << 0x98100000u << 6u << 4 << false << hex("00000000000098100000");
        // Memory order puts the lowest byte first, so 0x98100000 becomes 00 00 10 98.
        QTest::newRow("u32 memory order") << Bytes() << 0x98100000u << 0u << 4 << true << hex("00001098");
        QTest::newRow("u16 big-endian") << Bytes() << 0x0B00u << 4u << 2 << false << hex("000000000B00");
        QTest::newRow("u16 memory order") << Bytes() << 0x1234u << 1u << 2 << true << hex("003412");
        QTest::newRow("overwrites inside, keeps the rest")
            << hex("AABBCCDDEEFF") << 0x01020304u << 1u << 4 << false << hex("AA01020304FF");
    }

    void listWriters()
    {
        QFETCH(Bytes, start);
        QFETCH(quint32, value);
        QFETCH(uint, offset);
        QFETCH(int, width);
        QFETCH(bool, littleEndian);
        QFETCH(Bytes, expected);
        if (width == 4) {
            listPutUInt32(start, &value, offset, littleEndian);
        } else {
            const quint16 v16 = quint16(value);
            listPutUInt16(start, &v16, offset, littleEndian);
        }
        QCOMPARE(start, expected);
    }

    void commandLayouts()
    {
        // Size, a 16-bit 64 and the address, each with the high byte first, make ten bytes.
        QCOMPARE(bootEraseData(0x100000, 64, 0x98100000), hex("001000000040" "98100000"));
        // Also ten bytes: four zeros, the length 2816 (0x0B00) in two bytes, then the address.
        QCOMPARE(bootBlockHeader(2816, 0x98100B00), hex("00000000" "0B00" "98100B00"));
        QCOMPARE(escBridgeCodeBytes(), hex("5AA5"));
        // Here the value goes low byte first: 0x9F41 is sent as 41 9F.
        QCOMPARE(preUpdateList(0x9F41), hex("0800419F"));
        // The default pre-update CRC is the CRC of a blank 2048-byte image.
        const QByteArray blank(2048, '\0');
        QCOMPARE(MemobusCRC16(blank.constData(), blank.size()), g_DefaultPreUpdateCrc);
    }

    void answerReaders()
    {
        // The boot loader is recognised by 0x5C in both byte 4 and byte 5; one of them is not
        // enough.
        QVERIFY(bootAnswerFromBootLoader(withCrc("015000035C5C")));
        QVERIFY(!bootAnswerFromBootLoader(withCrc("015000035C00")));
        QVERIFY(!bootAnswerFromBootLoader(withCrc("01500003"))); // bytes 4-5 would be the CRC
        QVERIFY(!bootAnswerFromBootLoader(hex("015000035C")));

        quint16 v1 = 7, v2 = 7;
        // The versions are two words in bytes 6 to 9, high byte first. With the CRC that takes
        // twelve bytes, and the answer of eleven further down is refused.
        QVERIFY(bootAnswerVersions(withCrc("015000010000ABCD1234"), v1, v2));
        QCOMPARE(v1, quint16(0xABCD));
        QCOMPARE(v2, quint16(0x1234));
        v1 = v2 = 7;
        QVERIFY(!bootAnswerVersions(withCrc("01500001"), v1, v2)); // six bytes: no version words
        QVERIFY(!bootAnswerVersions(withCrc("015000010000ABCD12"), v1, v2));
        // A refused answer leaves the caller's value alone, so the 7 set above is still there.
        QCOMPARE(v1, quint16(7));
    }

    void blockReadLength_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("ok");
        // An answer has 14 bytes before the data and 2 after it, and its size must match exactly:
        // 448 + 16 = 464.
        QTest::newRow("448 in 464") << 448 << 464 << true;
        QTest::newRow("448 in 463") << 448 << 463 << false;
        QTest::newRow("448 in 465") << 448 << 465 << false;
        QTest::newRow("0 in 16") << 0 << 16 << true;
        QTest::newRow("160 in 176") << 160 << 176 << true;
        QTest::newRow("160 in 175") << 160 << 175 << false;
    }

    void blockReadLength()
    {
        QFETCH(int, n);
        QFETCH(int, size);
        QFETCH(bool, ok);
        Bytes answer;
        // Each byte holds its own index cut to eight bits, so the data tells where it was taken
        // from: the first byte must be 14 and the last size - 3, just ahead of the two closing
        // bytes.
        for (int i = 0; i < size; ++i)
            answer.append(uint8_t(i));
        // The text put in beforehand shows whether a refused answer wrote to the output.
        QByteArray data("untouched");
        QCOMPARE(bootBlockReadFits(answer, uint(n)), ok);
        QCOMPARE(bootBlockReadData(answer, uint(n), data), ok);
        if (ok) {
            QCOMPARE(data.size(), n);
            if (n > 0) {
                QCOMPARE(quint8(data.at(0)), quint8(14));
                QCOMPARE(quint8(data.at(n - 1)), quint8(size - 3));
            }
        } else {
            QCOMPARE(data, QByteArray("untouched"));
        }
    }
};

QTEST_GUILESS_MAIN(tst_BootLoaderCommands)
#include "tst_BootLoaderCommands.moc"
