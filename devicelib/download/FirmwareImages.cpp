/*
 * Checks firmware, parameter and EtherCAT images held in memory and offers the writers that build
 * such images byte by byte. Each parser clears the usable flag or sets it from its result, fills
 * the record as it goes, and returns an empty text on success. The core check works on a record
 * that was already parsed, comparing its name, axis count and size with the flow that would write
 * it. All multi-byte fields are read through the two little-endian readers, which rely on the size
 * checks made before them.
 */
#include "devicelib/download/FirmwareImages.h"

#include "devicelib/download/BootLoaderCommands.h"
#include "devicelib/protocol/MemobusProtocol.h"

#include <QCoreApplication>
#include <QStringList>

QString downloadImagesTr(const char *text)
{
    return QCoreApplication::translate("DownloadImages", text);
}

namespace {

QString latin1(const QByteArray &file, int offset, int size)
{
    // The explicit size keeps zero bytes in the string instead of ending it at the first one.
    return QString::fromLatin1(file.constData() + offset, size);
}

} // namespace

uint16_t imageUInt16(const QByteArray &image, int offset)
{
    // The unsigned casts prevent sign extension: bytes 34 92 give 0x9234, whereas a negative char
    // would fill the upper bits.
    return uint16_t(quint8(image.at(offset)) | quint8(image.at(offset + 1)) << 8);
}

uint32_t imageUInt32(const QByteArray &image, int offset)
{
    return uint32_t(imageUInt16(image, offset)) | uint32_t(imageUInt16(image, offset + 2)) << 16;
}

QString parseCoreFirmware(S_CoreFileInfo &info, QByteArray file)
{
    info.fileData = file;
    info.usable = false;
    // This minimum covers every fixed offset read below, the last field ending at byte 1376.
    if (file.size() < CoreFileMinSize)
        return downloadImagesTr("文件大小不正确!");
    info.name = latin1(file, 1280, 64);
    info.version = latin1(file, 1344, 8);
    info.buildDate = latin1(file, 1352, 12);
    info.value1364 = imageUInt32(file, 1364);
    info.core1Addr = imageUInt32(file, 1368);
    info.core1Length = imageUInt32(file, 1372);
    info.core2Addr = Core2FlashAddr;
    info.core2Length = Core2FlashLength;

    const QStringList parts = info.name.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    // The rule guarantees six parts, so the indexes 1 to 3 used here exist.
    if (coreNameFollowsRule(info.name)) {
        info.projectName = parts.at(1);
        if (parts.at(2) == QLatin1String("CORE1"))
            info.core = 1;
        else if (parts.at(2) == QLatin1String("CORE2"))
            info.core = 2;
        else
            return downloadImagesTr("文件格式不正确!");
        static const QStringList axes{QStringLiteral("1Axis"), QStringLiteral("2Axis"), QStringLiteral("3Axis"),
                                      QStringLiteral("4Axis")};
        // The list position gives the count: "3Axis" is at index 2, so the axis count is 3.
        const int a = axes.indexOf(parts.at(3));
        if (a < 0)
            return downloadImagesTr("文件格式不正确!");
        info.axisCount = a + 1;
    } else {
        // A name outside the rule is taken as a core 2 image for one axis.
        info.projectName.clear();
        info.core = 2;
        info.axisCount = 1;
    }
    info.usable = true;
    return QString();
}

bool coreNameFollowsRule(const QString &name)
{
    // Empty parts count: the zero padding ends up in part 5.
    return name.count(QLatin1Char('_')) == 5;
}

QString checkCoreForFlow(const S_CoreFileInfo &info, int flowCore, int driveAxisCount)
{
    const bool rule = coreNameFollowsRule(info.name);
    // Core 1 needs a name that follows the rule, because its erase range comes from the file
    // itself; core 2 uses the fixed range.
    if (flowCore == 1 && (!rule || info.core != 1))
        return downloadImagesTr("不是CORE1固件!");
    if (flowCore == 2 && rule && info.core != 2)
        return downloadImagesTr("不是CORE2固件!");
    if (rule && driveAxisCount > 0 && info.axisCount != driveAxisCount)
        return downloadImagesTr("轴数与驱动器不符!");
    const quint64 size = quint64(info.fileData.size());
    if (flowCore == 1) {
        if (info.core1Length == 0)
            return downloadImagesTr("擦除长度为0!");
        // The sum is made in 64 bits and the end is exclusive: 0xFFFFF000 plus 0x1000 just fits,
        // one byte more is refused.
        if (quint64(info.core1Addr) + info.core1Length > 0x100000000ULL)
            return downloadImagesTr("地址超出范围!");
        if (size > info.core1Length)
            return downloadImagesTr("文件超出擦除范围!");
    } else if (flowCore == 2 && size > info.core2Length) {
        return downloadImagesTr("文件超出擦除范围!");
    }
    return QString();
}

QString parsePrmImage(S_PrmFileInfo &info, QByteArray file)
{
    info.usable = false;
    if (file.size() != PrmFileSize)
        return downloadImagesTr("文件大小不正确!");
    info.header = file.left(PrmHeaderSize);
    const QByteArray data = file.mid(PrmHeaderSize);
    info.name = latin1(file, 0, 5);
    info.blockLength = imageUInt32(file, 12);
    info.storedChecksum = imageUInt32(file, 16);
    // In 64 bits: 4 x 0x40000000 must not wrap to 0.
    const quint64 length = info.blockLength;
    // The largest length that passes is 8187, since 4 x 8187 + 20 is 32768. This keeps the four
    // block reads inside the data and makes the narrowing to int lossless.
    if (4 * length + PrmHeaderSize > quint64(PrmFileSize))
        return downloadImagesTr("文件头-FileLength超限！");
    const int L = int(length);

    int count = 0;
    // A block is counted when its bytes, added as signed values, give a non-zero sum. A block
    // length of 0 leaves all four sums at 0 and ends in the empty-data error.
    for (int k = 0; k < 4; ++k) {
        int sum = 0;
        const char *p = data.constData() + k * L;
        for (int i = 0; i < L; ++i)
            sum += qint8(p[i]);
        if (sum != 0)
            ++count;
    }
    if (count == 0)
        return downloadImagesTr("文件数据为空!");
    info.axisCount = count;
    // The first `count` blocks stay, whichever blocks were the non-empty ones.
    info.data = data.left(count * L);
    uint32_t sum = 0;
    for (char c : qAsConst(info.data))
        sum += quint8(c);
    // Negation modulo 2^32: a byte sum of 0x1234 gives 0xFFFFEDCC. The comparison casts back to
    // unsigned, so the int's sign does not matter.
    info.computedChecksum = int(0u - sum);
    if (info.storedChecksum != uint32_t(info.computedChecksum))
        return downloadImagesTr("校验和不正确!");
    info.projectText = latin1(file, PrmHeaderSize + 16, 32);
    info.usable = true;
    return QString();
}

QString parseXmlImage(S_XmlFileInfo &info, QByteArray file)
{
    info.image = file.left(EscImageSize);
    // The CRC covers the bytes actually kept, so a file shorter than 2048 bytes is not padded
    // first.
    info.preUpdateList = preUpdateList(MemobusCRC16(info.image.constData(), info.image.size()));
    // An empty image would write nothing and still report success.
    info.usable = !info.image.isEmpty();
    return info.usable ? QString() : downloadImagesTr("文件大小不正确!");
}

void putString(QByteArray &image, QString text, uint offset, uint width)
{
    // Growing the array first keeps the indexed writes below in range.
    padByteArray(image, offset + width);
    const QByteArray bytes = text.left(int(width)).toLatin1();
    // The whole width is written, so a shorter text also clears old bytes: "AB" in width 4 becomes
    // 41 42 00 00.
    for (uint i = 0; i < width; ++i)
        image[int(offset + i)] = i < uint(bytes.size()) ? bytes.at(int(i)) : '\0';
}

void putUInt32(QByteArray &image, const char *value, uint offset, bool littleEndian)
{
    padByteArray(image, offset + 4);
    // For bytes 78 56 34 12 in memory, true copies them as they are and false writes 12 34 56 78.
    for (int i = 0; i < 4; ++i)
        image[int(offset) + i] = littleEndian ? value[i] : value[3 - i];
}

void putUInt8(QByteArray &image, const char *value, uint offset)
{
    padByteArray(image, offset + 1);
    image[int(offset)] = *value;
}

void padByteArray(QByteArray &image, uint size)
{
    // Only grows the array: 6 bytes padded to 10 gain four zeros, and a longer image is left
    // untouched, so fields can be written in any order.
    if (uint(image.size()) < size)
        image.append(QByteArray(int(size) - image.size(), '\0'));
}
