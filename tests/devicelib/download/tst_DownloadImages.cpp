/*
 * Qt Test suite that feeds built-in byte images to the download parsers and compares error text,
 * decoded members and the usable flag with expected values. The images come from the fixtures
 * helpers, and most of the larger tests take them as rows from a data slot. Motor parameters are
 * also followed in the opposite direction: an image is unpacked, members are edited, and the image
 * and its ini text are rebuilt and parsed again. The last tests go through real files in a
 * temporary directory, to check size limits and which kinds of path are readable. Parse results
 * and temporary directories are local to each test, so the slots do not depend on running order.
 */
#include "devicelib/download/DownloadFileReader.h"
#include "devicelib/download/FirmwareImages.h"
#include "devicelib/download/MotorParamFile.h"
#include "tests/support/DownloadFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The parsers and readDownloadFile() report a wrong size with this one text. Tests compare it
// character by character, so a change of wording or punctuation in the library must be repeated
// here.
QString sizeText()
{
    return QString::fromUtf8("文件大小不正确!");
}

// QByteArray::fromHex takes two digits per byte, so "0800" becomes the bytes 08 00. It skips
// characters that are not hex digits, so a typing error here shortens the expected value instead
// of failing.
QByteArray hex(const char *t)
{
    return QByteArray::fromHex(t);
}

QList<uint8_t> bytes(const char *t)
{
    return fixtures::toByteList(hex(t));
}

} // namespace

// Qt Test calls each private slot as a test, and a slot with a matching _data slot runs once per
// row. Several slots share their name with a fixture builder, so calls to the builder need the
// fixtures:: prefix; inside the class the bare name finds the slot.
class tst_DownloadImages : public QObject
{
    Q_OBJECT
private slots:
    // ---- core firmware
    void coreFirmware_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("project");
        QTest::addColumn<int>("core");
        QTest::addColumn<int>("axes");
        const QString format = QString::fromUtf8("文件格式不正确!");
        // Five underscores give six parts: part 1 is the project, part 2 the core and part 3 the
        // axis count, counting from 0. Here that yields PRJ, 1 and 2.
        QTest::newRow("rule name, 1536 bytes") << QByteArray("X_PRJ_CORE1_2Axis_v_x") << 1536 << "" << "PRJ" << 1 << 2;
        QTest::newRow("1535 bytes") << QByteArray("X_PRJ_CORE1_2Axis_v_x") << 1535 << sizeText() << "" << 0 << 0;
        QTest::newRow("CORE2 4Axis, 1 MiB") << QByteArray("A_B_CORE2_4Axis_c_d") << (1 << 20) << "" << "B" << 2 << 4;
        // Name parts are decoded from left to right and decoding stops at the first bad one. An
        // unknown core leaves the project set with core and axes 0, while a bad axis part in the
        // next row leaves the core set too.
        QTest::newRow("CORE3") << QByteArray("X_PRJ_CORE3_2Axis_v_x") << 1536 << format << "PRJ" << 0 << 0;
        QTest::newRow("5Axis") << QByteArray("X_PRJ_CORE1_5Axis_v_x") << 1536 << format << "PRJ" << 1 << 0;
        // A name that does not split into exactly six parts is no error: the project stays empty
        // and the defaults core 2 and one axis apply. The rows with four and six underscores check
        // both sides of that rule.
        QTest::newRow("no underscore: core 2, one axis") << QByteArray("FIRMWARE") << 1536 << "" << "" << 2 << 1;
        QTest::newRow("four underscores") << QByteArray("X_PRJ_CORE1_2Axis_v") << 1536 << "" << "" << 2 << 1;
        // Splitting this name gives "", "", CORE1, 1Axis, "", "". Dropping the empty parts would
        // leave two, and the result would fall back to core 2.
        QTest::newRow("empty parts kept") << QByteArray("__CORE1_1Axis__") << 1536 << "" << "" << 1 << 1;
        QTest::newRow("six underscores") << QByteArray("X_PRJ_CORE1_2Axis_v_x_") << 1536 << "" << "" << 2 << 1;
    }

    void coreFirmware()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, size);
        QFETCH(QString, error);
        QFETCH(QString, project);
        QFETCH(int, core);
        QFETCH(int, axes);
        fixtures::CoreSpec spec;
        spec.name = name;
        spec.size = size;
        const QByteArray file = fixtures::coreFirmware(spec);
        S_CoreFileInfo info;
        QCOMPARE(parseCoreFirmware(info, file), error);
        QCOMPARE(info.usable, error.isEmpty());
        // The input is kept in fileData even when the image is refused, so this holds for the
        // error rows as well.
        QCOMPARE(info.fileData, file);
        // Below 1536 bytes only the error, the flag and the kept input are defined by this test.
        // The format errors are 1536 bytes long and go on, because their header members must still
        // be filled.
        if (size < 1536)
            return;
        QCOMPARE(info.projectName, project);
        QCOMPARE(info.core, core);
        QCOMPARE(info.axisCount, axes);
        // The name is a fixed field of 64 characters and is not cut to the length of the text,
        // hence the prefix comparison on the next line.
        QCOMPARE(info.name.size(), 64);
        QVERIFY(info.name.startsWith(QString::fromLatin1(name)));
        // The explicit length 8 keeps the three trailing NUL characters, which belong to the
        // expected value. Without it the literal would end after "V1.02" and the comparison would
        // fail.
        QCOMPARE(info.version, QString::fromLatin1("V1.02\0\0\0", 8));
        QCOMPARE(info.buildDate.left(10), QStringLiteral("2024-05-01"));
        QCOMPARE(info.value1364, 0x11223344u);
        QCOMPARE(info.core1Addr, 0x98000000u);
        QCOMPARE(info.core1Length, 0x100000u);
        QCOMPARE(info.core2Addr, 0x98100000u);
        QCOMPARE(info.core2Length, 0x100000u);
    }

    // ---- .prm
    void prmImage_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("axes");
        QTest::addColumn<int>("kept");
        const QByteArray good = fixtures::prmImage();
        QTest::newRow("L 256, block 0") << good << "" << 1 << 256;
        // The file must have exactly 0x8000 bytes; this row and the next are one byte off on
        // either side.
        QTest::newRow("0x8001 bytes") << good + '\0' << sizeText() << 0 << 0;
        QTest::newRow("0x7FFF bytes") << good.left(0x7FFF) << sizeText() << 0 << 0;
        fixtures::PrmSpec big;
        big.blockLength = 0x2000;
        // The header takes 20 bytes and four blocks of L bytes follow, so 4L + 20 must not exceed
        // 0x8000. L = 0x2000 needs 0x8014. This message ends in a full-width exclamation mark,
        // unlike the others.
        QTest::newRow("L 0x2000") << fixtures::prmImage(big) << QString::fromUtf8("文件头-FileLength超限！") << 0 << 0;
        // The first three lengths overflow if 4L + 20 is worked out in 32 bits: 0x40000000 and
        // 0x80000000 wrap to 20, and 0xFFFFFFFF wraps to 16, which would all seem to fit. 0x1FFC
        // is the smallest length that is too large, since 4 * 0x1FFC + 20 = 0x8004.
        for (quint32 L : {0x40000000u, 0xFFFFFFFFu, 0x80000000u, 0x1FFCu}) {
            fixtures::PrmSpec s;
            s.blockLength = L;
            s.nonEmptyBlocks = 0;
            QTest::newRow(qPrintable(QStringLiteral("L 0x%1").arg(L, 0, 16)))
                << fixtures::prmImage(s) << QString::fromUtf8("文件头-FileLength超限！") << 0 << 0;
        }
        fixtures::PrmSpec edge;
        edge.blockLength = 0x1FFB; // 4L + 20 = 0x8000: fits exactly
        edge.nonEmptyBlocks = 4;
        QTest::newRow("largest L, four axes") << fixtures::prmImage(edge) << "" << 4 << 4 * 0x1FFB;
        fixtures::PrmSpec zeroL;
        zeroL.blockLength = 0;
        // A zero length passes the limit check but leaves no block content, so the file counts as
        // empty.
        QTest::newRow("L 0: empty") << fixtures::prmImage(zeroL) << QString::fromUtf8("文件数据为空!") << 0 << 0;
        fixtures::PrmSpec two;
        two.nonEmptyBlocks = 2;
        QTest::newRow("two blocks") << fixtures::prmImage(two) << "" << 2 << 512;
        // A checksum error comes after the blocks have been counted and copied, so these rows
        // expect one axis and 256 kept bytes together with the error.
        QTest::newRow("checksum 0 over non-zero data")
            << fixtures::withPrmChecksum(good, 0) << QString::fromUtf8("校验和不正确!") << 1 << 256;
        fixtures::PrmSpec bad;
        bad.goodChecksum = false;
        QTest::newRow("checksum off by one") << fixtures::prmImage(bad) << QString::fromUtf8("校验和不正确!") << 1 << 256;

        // Block sums are signed: 0x01 and 0xFF cancel out.
        QByteArray cancel(0x8000, '\0');
        cancel[12] = char(0x00);
        // The block length is little-endian at offset 12: bytes 00 01 give 0x0100 = 256.
        cancel[13] = char(0x01); // L = 256
        cancel[20] = char(0x01);
        cancel[21] = char(0xFF);
        QTest::newRow("0x01 and 0xFF is empty") << cancel << QString::fromUtf8("文件数据为空!") << 0 << 0;

        // Only block 3 non-empty: the first block is kept, its checksum is what counts.
        QByteArray third(0x8000, '\0');
        third[13] = char(0x01); // L = 256
        // Block 3 starts at 20 + 3 * 256 = 788. One non-empty block means one axis, and the data
        // kept is the first 1 * 256 bytes after the header. Those are all zero, so the stored
        // checksum 0 matches.
        third[20 + 3 * 256] = char(0x05);
        QTest::newRow("block 3 counts, block 0 kept")
            << fixtures::withPrmChecksum(third, 0) << "" << 1 << 256;
    }

    void prmImage()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QFETCH(int, axes);
        QFETCH(int, kept);
        S_PrmFileInfo info;
        QCOMPARE(parsePrmImage(info, file), error);
        QCOMPARE(info.usable, error.isEmpty());
        // Errors found before any data is kept define no further members here. Checksum errors
        // have kept = 256 and continue to the comparisons below.
        if (!error.isEmpty() && kept == 0)
            return;
        QCOMPARE(info.axisCount, axes);
        QCOMPARE(info.data.size(), kept);
        QCOMPARE(info.header, file.left(20));
        // The kept data is one run from offset 20, axisCount * blockLength bytes long, whichever
        // blocks were the non-empty ones.
        QCOMPARE(info.data, file.mid(20, kept));
    }

    void prmFacts()
    {
        const QByteArray file = fixtures::prmImage();
        S_PrmFileInfo info;
        QCOMPARE(parsePrmImage(info, file), QString());
        QCOMPARE(info.name, QStringLiteral("ABCDE"));
        QCOMPARE(info.blockLength, 256u);
        QCOMPARE(info.projectText.left(12), QStringLiteral("PRJ-PRM-TEXT"));
        QCOMPARE(info.projectText.size(), 32);
        QCOMPARE(uint32_t(info.computedChecksum), info.storedChecksum);
        quint32 sum = 0;
        for (char c : info.data)
            sum += quint8(c);
        // The stored checksum is the 32-bit two's complement of the sum of the data bytes, so
        // adding both wraps to 0. The bytes are added as unsigned values here, whereas the test
        // for an empty block adds them as signed ones.
        QCOMPARE(sum + info.storedChecksum, 0u);
    }

    // ---- EtherCAT image
    void escImage_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<QList<uint8_t>>("list");
        QTest::addColumn<bool>("usable");
        // The expected list is 08 00 followed by a two-byte checksum of the image.
        QTest::newRow("2048 zero bytes") << QByteArray(2048, '\0') << 2048 << bytes("0800419F") << true;
        QTest::newRow("0..255 eight times") << fixtures::escImage(2048) << 2048 << bytes("08009C48") << true;
        // The list equals that of the row above, so the checksum covers only the 2048 bytes that
        // are kept.
        QTest::newRow("3000 bytes cut to 2048") << fixtures::escImage(3000) << 2048 << bytes("08009C48") << true;
        // With no bytes to process the checksum stays at its start value FF FF. The list is filled
        // in although the image is refused.
        QTest::newRow("empty is refused") << QByteArray() << 0 << bytes("0800FFFF") << false;
        // The digits 1 to 9 are the usual check input for CRC algorithms. CRC-16/MODBUS gives
        // 0x4B37 for them, stored low byte first as 37 4B. A short image is accepted and is not
        // padded, and the list still begins with 08 00.
        QTest::newRow("short image") << QByteArray("123456789") << 9 << bytes("0800374B") << true;
    }

    void escImage()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, imageSize);
        QFETCH(QList<uint8_t>, list);
        QFETCH(bool, usable);
        S_XmlFileInfo info;
        QCOMPARE(parseXmlImage(info, file).isEmpty(), usable);
        // Parsing again into the same object must give the same refusal, and the comparisons below
        // then look at the result of that second call.
        if (!usable)
            QCOMPARE(parseXmlImage(info, file), sizeText());
        QCOMPARE(info.image.size(), imageSize);
        QCOMPARE(info.image, file.left(2048));
        QCOMPARE(info.preUpdateList, list);
        QCOMPARE(info.usable, usable);
    }

    // ---- byte writers
    void byteWriters()
    {
        QByteArray a;
        // The arguments are an offset and a field width. Writing past the end grows the array with
        // zeros, and text shorter than its field is filled with zeros: four bytes of gap, then 41
        // 42 00.
        putString(a, QStringLiteral("AB"), 4, 3);
        QCOMPARE(a, hex("00000000414200"));
        // Longer text is cut to the field, so XYZW in two bytes becomes 58 59. The write replaces
        // bytes in place; inserting them would push 41 42 to the right.
        putString(a, QStringLiteral("XYZW"), 1, 2);
        QCOMPARE(a, hex("00585900414200"));
        const quint32 v = 0x11223344;
        QByteArray b;
        // On a little-endian host the value lies in memory as 44 33 22 11. Passing true writes
        // that order, and passing false below writes the reverse, 11 22 33 44.
        putUInt32(b, reinterpret_cast<const char *>(&v), 2, true);
        QCOMPARE(b, hex("000044332211"));
        putUInt32(b, reinterpret_cast<const char *>(&v), 0, false);
        QCOMPARE(b, hex("112233442211"));
        const char c = char(0x9C);
        // The array has six bytes, so writing at offset 7 also creates a zero byte at offset 6.
        putUInt8(b, &c, 7);
        QCOMPARE(b, hex("112233442211009C"));
        // Padding only ever extends: a target below the current size leaves the eight bytes as
        // they are.
        padByteArray(b, 4);
        QCOMPARE(b.size(), 8);
        padByteArray(b, 10);
        QCOMPARE(b, hex("112233442211009C0000"));
    }

    // ---- motor parameter image and file
    void motorImageFixture()
    {
        const QByteArray img = fixtures::motorImage();
        // These two bytes add up to 0x64 + 0x9C = 0x100, which is 0 modulo 256. Byte 159 is the
        // checksum that brings the whole image to zero.
        QCOMPARE(quint8(img.at(119)), quint8(0x64));
        QCOMPARE(quint8(img.at(159)), quint8(0x9C));
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamImage(f, img), QString());
        QVERIFY(f.usable);
        QCOMPARE(f.phaseResistance, quint16(100));
        QByteArray text;
        QCOMPARE(buildMotorParamIni(f, text), QString());
        QCOMPARE(f.image, img);
        // The prefix "[EEprom]\ndata=" has 14 characters, and 160 entries of four characters with
        // 159 commas take 799, together 813. Entry n therefore starts at 14 + 5n, which the mid()
        // call below and the damaged row in iniTexts_data() rely on.
        QCOMPARE(text.size(), 813);
        QVERIFY(text.startsWith("[EEprom]\ndata=0x00,0x00,"));
        QVERIFY(text.endsWith(",0x9C"));
        QCOMPARE(text.mid(14 + 119 * 5, 5), QByteArray("0x64,"));
        QCOMPARE(text, fixtures::motorIni(img));
    }

    void motorImageSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("159") << 159;
        QTest::newRow("161") << 161;
        QTest::newRow("0") << 0;
    }

    void motorImageSizes()
    {
        QFETCH(int, size);
        S_MotorParamFile f;
        QByteArray img = fixtures::motorImage(true);
        // Growing to 161 leaves the content of the added byte open. That does no harm, because the
        // size alone decides the result and the comparison uses the same array.
        img.resize(size);
        QCOMPARE(parseMotorParamImage(f, img), sizeText());
        QVERIFY(!f.usable);
        QCOMPARE(f.image, img);
    }

    // Members are unpacked even if the checksum is wrong; only the error text and the usable flag
    // tell the caller that they come from a damaged image.
    void motorChecksumErrorKeepsMembers()
    {
        QByteArray img = fixtures::motorImage(true);
        img[159] = char(quint8(img.at(159)) + 1); // the bytes now sum to 1 modulo 256
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamImage(f, img), QString::fromUtf8("校验和不正确!"));
        QVERIFY(!f.usable);
        QCOMPARE(f.encoderName.left(9), QStringLiteral("ENC-23BIT"));
        QCOMPARE(f.offsetAngle, quint16(90));
        QCOMPARE(f.vibrationFrequency, 500u);
        QCOMPARE(f.phaseResistance, quint16(100));
    }

    void motorFieldsLittleEndianAtOddOffsets()
    {
        // Starting from zeros makes each expected value depend only on the bytes set here, so a
        // read at a wrong offset or in the wrong byte order shows up.
        QByteArray img(160, '\0');
        auto put16 = [&img](int off, quint16 v) {
            img[off] = char(v & 0xFF);
            img[off + 1] = char(v >> 8);
        };
        put16(105, 0x0301); // max torque
        put16(107, 0x0A0B); // rated current
        put16(109, 0x1234);
        put16(111, 0x4321);
        // Two one-byte values share this word: 0x1E = 30 in the low byte at 113 and 0x3C = 60 in
        // the high byte at 114.
        put16(113, 0x3C1E); // rated 30, max 60
        put16(119, 0x0064);
        put16(121, 0x0102);
        put16(14, 0x1705);  // encoder date 23-5
        put16(74, 0x0217);  // 23 bits, point 2
        img[125] = char(120);
        img[128] = char(50);
        img[129] = char(30);
        put16(140, 380);
        // The checksum must be renewed after the last edit, or the parser would answer with its
        // checksum error.
        img = fixtures::withMotorChecksum(img);
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamImage(f, img), QString());
        QCOMPARE(f.maxTorque, quint16(0x0301));
        QCOMPARE(f.ratedCurrent, quint16(0x0A0B));
        QCOMPARE(f.maxCurrent, quint16(0x1234));
        QCOMPARE(f.voltageConstant, quint16(0x4321));
        QCOMPARE(f.ratedMaxSpeed & 0xFF, 30);
        QCOMPARE(f.ratedMaxSpeed >> 8, 60);
        QCOMPARE(f.phaseInductance, quint16(0x0102));
        QCOMPARE(f.encoderDate >> 8, 0x17);
        QCOMPARE(f.resolutionAndPoint & 0xFF, 23);
        QCOMPARE(f.overloadBaseCurrent, quint16(120));
        QCOMPARE(f.overloadMidTime, quint16(50));
        QCOMPARE(f.overloadMaxTime, quint16(30));
        QCOMPARE(f.ratedVoltage, quint16(380));
        // One-byte members go back as their low byte only.
        f.overloadBaseCurrent = 0x1FF;
        QByteArray text;
        QCOMPARE(buildMotorParamIni(f, text), QString());
        QCOMPARE(quint8(f.image.at(125)), quint8(0xFF));
        QCOMPARE(quint8(f.image.at(126)), quint8(0));
    }

    // The angle is stored in steps of two degrees, so 179 reads as 358. Stored values from 180 up
    // would reach a full turn or more and read as 0.
    void offsetAngle_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("degrees");
        QTest::newRow("179 -> 358") << 179 << 358;
        QTest::newRow("180 -> 0") << 180 << 0;
        QTest::newRow("255 -> 0") << 255 << 0;
        QTest::newRow("0 -> 0") << 0 << 0;
    }

    void offsetAngle()
    {
        QFETCH(int, stored);
        QFETCH(int, degrees);
        QByteArray img = fixtures::motorImage();
        img[139] = char(stored);
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamImage(f, fixtures::withMotorChecksum(img)), QString());
        QCOMPARE(int(f.offsetAngle), degrees);
    }

    void packing_data()
    {
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("storedAngle");
        QTest::addColumn<uint>("vibration");
        QTest::addColumn<int>("storedVibration");
        // Packing halves the angle and rounds down, so 359 is stored as 179; the 361 and 1000 rows
        // show that angles above 360 are stored as 181. The frequency is divided by 100 without
        // rounding up: 550 becomes 5 and 99 becomes 0. Going through the image can therefore
        // change a member: 360 is stored as 180, which reads back as 0.
        QTest::newRow("360 / 550 Hz") << 360 << 180 << 550u << 5;
        QTest::newRow("361 / 99 Hz") << 361 << 181 << 99u << 0;
        QTest::newRow("359 / 655 Hz") << 359 << 179 << 655u << 6;
        QTest::newRow("0 / 65535 x 100 Hz") << 0 << 0 << 6553500u << 65535;
        QTest::newRow("1000 / 70000 Hz") << 1000 << 181 << 70000u << 700;
    }

    void packing()
    {
        QFETCH(int, angle);
        QFETCH(int, storedAngle);
        QFETCH(uint, vibration);
        QFETCH(int, storedVibration);
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamImage(f, fixtures::motorImage()), QString());
        f.offsetAngle = quint16(angle);
        f.vibrationFrequency = vibration;
        QByteArray text;
        QCOMPARE(buildMotorParamIni(f, text), QString());
        QCOMPARE(int(quint8(f.image.at(139))), storedAngle);
        // The frequency takes two bytes, low byte first, so 70000 Hz is stored as 700 = 0x02BC,
        // with BC at 150 and 02 at 151.
        QCOMPARE(int(quint8(f.image.at(150)) | quint8(f.image.at(151)) << 8), storedVibration);
        // Building renews the checksum after the edits, so all 160 bytes, the checksum included,
        // again add up to 0 modulo 256.
        quint8 sum = 0;
        for (char c : f.image)
            sum = quint8(sum + quint8(c));
        QCOMPARE(int(sum), 0);
        QCOMPARE(f.computedChecksum, quint8(f.image.at(159)));
    }

    // Stored values above 655 give more than 65535 once multiplied by 100, so the member must be
    // wider than 16 bits. Rebuilding the unedited image must return exactly the bytes it came
    // from.
    void vibrationAbove655KeepsItsValue()
    {
        QByteArray img = fixtures::motorImage();
        img[150] = char(0x10);
        img[151] = char(0x27); // 10000 -> 1,000,000 Hz
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamImage(f, fixtures::withMotorChecksum(img)), QString());
        QCOMPARE(f.vibrationFrequency, 1000000u);
        const QByteArray before = f.image;
        QByteArray text;
        QCOMPARE(buildMotorParamIni(f, text), QString());
        QCOMPARE(f.image, before);
    }

    void roundTripIsByteExact()
    {
        // Both fixture variants go from image to members, back to image and ini text, and from
        // that text to an image again, without a single byte changing.
        for (bool rich : {false, true}) {
            const QByteArray img = fixtures::motorImage(rich);
            S_MotorParamFile f;
            QCOMPARE(parseMotorParamImage(f, img), QString());
            QByteArray text;
            QCOMPARE(buildMotorParamIni(f, text), QString());
            QCOMPARE(f.image, img);
            S_MotorParamFile g;
            QCOMPARE(parseMotorParamIni(g, text), QString());
            QCOMPARE(g.image, img);
        }
    }

    void editedMultiTurnLimitReachesImage()
    {
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamImage(f, fixtures::motorImage(true)), QString());
        // The member is read before the edit so that byte 76 can be compared with the old value:
        // the new limit may change only its own bytes 78 and 79.
        const quint32 value76 = f.value76;
        f.multiTurnLimit = 0xBEEF;
        QByteArray text;
        QCOMPARE(buildMotorParamIni(f, text), QString());
        QCOMPARE(quint8(f.image.at(78)), quint8(0xEF));
        QCOMPARE(quint8(f.image.at(79)), quint8(0xBE));
        QCOMPARE(quint8(f.image.at(76)), quint8(value76 & 0xFF));
        S_MotorParamFile g;
        QCOMPARE(parseMotorParamImage(g, f.image), QString());
        QCOMPARE(g.multiTurnLimit, quint16(0xBEEF));
    }

    // All zeros satisfy the checksum, because the sum is 0, so parsing accepts the image. Building
    // refuses it, clears the usable flag and leaves both the output text and the image as they
    // were.
    void zeroImageUnpacksButDoesNotPack()
    {
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamImage(f, QByteArray(160, '\0')), QString());
        QVERIFY(f.usable);
        QByteArray text("unchanged");
        const QByteArray image = f.image;
        QCOMPARE(checkMotorParamUsable(f), QString::fromUtf8("文件数据处于不可用状态!"));
        QCOMPARE(buildMotorParamIni(f, text), QString::fromUtf8("文件数据处于不可用状态!"));
        QVERIFY(!f.usable);
        QCOMPARE(text, QByteArray("unchanged"));
        QCOMPARE(f.image, image);
    }

    void iniTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray img = fixtures::motorImage(true);
        QTest::newRow("as written") << fixtures::motorIni(img) << "";
        QTest::newRow("Windows line ends") << fixtures::motorIni(img, true) << "";
        QByteArray spaced = fixtures::motorIni(img);
        // Blanks and tabs around an entry are ignored, so this text must give the same image as
        // the compact one.
        spaced.replace(",", ", \t");
        QTest::newRow("blanks and tabs") << spaced << "";
        QTest::newRow("159 entries") << fixtures::motorIni(img.left(159)) << sizeText();
        QTest::newRow("two entries") << QByteArray("[EEprom]\ndata=0x01,0x02") << sizeText();
        QByteArray bad = fixtures::motorIni(img);
        // The piece still counts as an entry, so there are 160 of them and the size check passes.
        // It is read as 0, and the changed sum is what reveals the damage.
        bad.replace(14, 4, "0xZZ"); // first byte does not convert: 0
        QTest::newRow("a piece that does not convert") << bad << QString::fromUtf8("校验和不正确!");
        QTest::newRow("no data") << QByteArray("[EEprom]") << sizeText();
        QTest::newRow("empty") << QByteArray() << sizeText();
    }

    void iniTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        S_MotorParamFile f;
        QCOMPARE(parseMotorParamIni(f, text), error);
        QCOMPARE(f.usable, error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(f.image, fixtures::motorImage(true));
    }

    // ---- hostile inputs: every prefix of each good file gives its size or format text
    void everyPrefixIsRefusedCleanly()
    {
        const QByteArray core = fixtures::coreFirmware();
        for (int n = 0; n < core.size(); ++n) {
            S_CoreFileInfo info;
            QCOMPARE(parseCoreFirmware(info, core.left(n)), sizeText());
            QVERIFY(!info.usable);
        }
        const QByteArray prm = fixtures::prmImage();
        // The step is 1 up to 64, which covers each cut inside the 20-byte header, and 97 from
        // there on.
        for (int n = 0; n < prm.size(); n += (n < 64 ? 1 : 97)) {
            S_PrmFileInfo info;
            QCOMPARE(parsePrmImage(info, prm.left(n)), sizeText());
        }
        const QByteArray img = fixtures::motorImage(true);
        for (int n = 0; n < img.size(); ++n) {
            S_MotorParamFile f;
            QCOMPARE(parseMotorParamImage(f, img.left(n)), sizeText());
        }
        const QByteArray ini = fixtures::motorIni(img);
        for (int n = 0; n < ini.size(); ++n) {
            S_MotorParamFile f;
            const QString e = parseMotorParamIni(f, ini.left(n));
            // Most cuts leave fewer than 160 entries and give the size text. A cut inside the last
            // entry can still leave 160 pieces with a wrong final value, and then the checksum
            // text is the answer.
            QVERIFY2(e == sizeText() || e == QString::fromUtf8("校验和不正确!"), qPrintable(QString::number(n)));
            QVERIFY(!f.usable);
        }
        const QByteArray esc = fixtures::escImage();
        // The loop starts at 1 because an empty image is refused. Each longer prefix is a valid
        // short image, so here success is expected and not an error.
        for (int n = 1; n < esc.size(); n += 31) {
            S_XmlFileInfo info;
            QCOMPARE(parseXmlImage(info, esc.left(n)), QString());
            QCOMPARE(info.image.size(), n);
        }
    }

    // ---- the reading helper
    void readingHelper_data()
    {
        // The kind travels as int, so the enum needs no metatype of its own for the data table;
        // readingHelper() casts it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("sizeError");
        QTest::addColumn<int>("bytesRead");
        QTest::newRow("prm exact") << int(E_DownloadFile::PrmImage) << 0x8000 << false << 0x8000;
        QTest::newRow("prm one more") << int(E_DownloadFile::PrmImage) << 0x8001 << true << 0;
        QTest::newRow("prm one less") << int(E_DownloadFile::PrmImage) << 0x7FFF << true << 0;
        QTest::newRow("ini 64 KiB") << int(E_DownloadFile::MotorIni) << 65536 << false << 65536;
        QTest::newRow("ini above 64 KiB") << int(E_DownloadFile::MotorIni) << 65537 << true << 0;
        QTest::newRow("core 16 MiB") << int(E_DownloadFile::CoreFirmware) << (16 << 20) << false << (16 << 20);
        QTest::newRow("core above 16 MiB") << int(E_DownloadFile::CoreFirmware) << (16 << 20) + 1 << true << 0;
        // An EtherCAT image has no upper size limit when it is read: the helper returns the first
        // 2048 bytes and reports no error.
        QTest::newRow("esc large, first 2048") << int(E_DownloadFile::EscImage) << 100000 << false << 2048;
        QTest::newRow("esc short") << int(E_DownloadFile::EscImage) << 10 << false << 10;
        // The helper accepts the empty file; refusing it is left to parseXmlImage().
        QTest::newRow("esc empty") << int(E_DownloadFile::EscImage) << 0 << false << 0;
        QTest::newRow("xml above 1 MiB") << int(E_DownloadFile::StepXml) << (1 << 20) + 1 << true << 0;
    }

    void readingHelper()
    {
        QFETCH(int, kind);
        QFETCH(int, size);
        QFETCH(bool, sizeError);
        QFETCH(int, bytesRead);
        QTemporaryDir dir;
        // Sparse: the size is there, the blocks are not.
        const QString path = dir.filePath(QStringLiteral("f.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(size));
        f.close();
        const S_DownloadFileRead r = readDownloadFile(path, E_DownloadFile(kind));
        // A file of the wrong size is still readable. The readable flag is about access and file
        // type, error is about size, and ok() needs both to be in order.
        QVERIFY(r.readable);
        QCOMPARE(!r.error.isEmpty(), sizeError);
        if (sizeError)
            QCOMPARE(r.error, sizeText());
        QCOMPARE(r.bytes.size(), bytesRead);
        QCOMPARE(r.ok(), !sizeError);
    }

    void hostileFiles()
    {
        QTemporaryDir dir;
        // A 5 GB sparse file, a FIFO, a link to /dev/null (only read), a directory, a link to a good file.
        const QString huge = dir.filePath(QStringLiteral("huge.bin"));
        {
            QFile f(huge);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The suffix LL makes the shift 64 bits wide; 5 << 30 does not fit in an int. The size
            // is also above 32 bits, so a reader that stores it in an int would see a wrong value.
            QVERIFY(f.resize(5LL << 30));
        }
        const QString fifo = dir.filePath(QStringLiteral("pipe.bin"));
        // Opening a FIFO for reading normally blocks until a writer appears, and there is none
        // here. A reader that opens it that way would hang the test instead of failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString zero = dir.filePath(QStringLiteral("zero.bin"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), zero));
        const QString good = fixtures::writeFile(dir.path(), QStringLiteral("good.prm"), fixtures::prmImage());
        const QString link = dir.filePath(QStringLiteral("link.prm"));
        QVERIFY(QFile::link(good, link));

        for (E_DownloadFile kind : {E_DownloadFile::CoreFirmware, E_DownloadFile::PrmImage, E_DownloadFile::MotorIni,
                                    E_DownloadFile::StepXml}) {
            const S_DownloadFileRead r = readDownloadFile(huge, kind);
            QVERIFY(r.readable);
            QCOMPARE(r.error, sizeText());
            QVERIFY(r.bytes.isEmpty());
        }
        const S_DownloadFileRead esc = readDownloadFile(huge, E_DownloadFile::EscImage);
        QVERIFY(esc.ok());
        // Holes in a sparse file read as zeros, and only the first 2048 bytes are fetched from the
        // 5 GB.
        QCOMPARE(esc.bytes, QByteArray(2048, '\0'));

        // None of these paths leads to a regular file, so they must come back as not readable with
        // no bytes, whichever kind is asked for.
        for (const QString &p : {fifo, zero, dir.path(), dir.filePath(QStringLiteral("missing")), QString()}) {
            for (E_DownloadFile kind : {E_DownloadFile::EscImage, E_DownloadFile::MotorIni}) {
                const S_DownloadFileRead r = readDownloadFile(p, kind);
                QVERIFY2(!r.readable, qPrintable(p));
                QVERIFY(r.bytes.isEmpty());
                QVERIFY(!r.ok());
            }
        }
        // A link is followed and judged by its target: the one to /dev/null is refused above, this
        // one to a regular file is read.
        const S_DownloadFileRead linked = readDownloadFile(link, E_DownloadFile::PrmImage);
        QVERIFY(linked.ok());
        QCOMPARE(linked.bytes, fixtures::prmImage());
    }
};

// The guiless variant creates a QCoreApplication, so no display is needed. The moc file is
// included after the class because a Q_OBJECT class defined in a .cpp file needs its generated
// code in the same translation unit.
QTEST_GUILESS_MAIN(tst_DownloadImages)
#include "tst_DownloadImages.moc"
