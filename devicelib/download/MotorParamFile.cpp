/*
 * Converts a motor's EEPROM image to named members and back, and carries the image as a line of
 * hex text. Text enters through parseMotorParamIni, which turns it into bytes and hands them to
 * parseMotorParamImage for the size and checksum tests. buildMotorParamIni goes the other way,
 * writing the members over the record's own image before it makes the text. The two lists of
 * offsets must agree, so a change to one needs the same change in the other.
 */
#include "devicelib/download/MotorParamFile.h"

#include "devicelib/download/FirmwareImages.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

uint8_t u8(const QByteArray &b, int i)
{
    // The cast keeps high bytes positive: 0xF0 counts as 240 in the sums and the hex text, not as
    // -16.
    return uint8_t(b.at(i));
}

QString text(const QByteArray &b, int offset, int size)
{
    return QString::fromLatin1(b.constData() + offset, size);
}

void put8(QByteArray &img, uint offset, uint8_t v)
{
    putUInt8(img, reinterpret_cast<const char *>(&v), offset);
}

void put16(QByteArray &img, uint offset, uint16_t v)
{
    put8(img, offset, uint8_t(v & 0xFF));
    put8(img, offset + 1, uint8_t(v >> 8));
}

void put32(QByteArray &img, uint offset, uint32_t v)
{
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    putUInt32(img, bytes, offset, true);
}

uint8_t imageSum(const QByteArray &img, int count)
{
    uint8_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum = uint8_t(sum + u8(img, i));
    return sum;
}

} // namespace

QString parseMotorParamImage(S_MotorParamFile &f, QByteArray img)
{
    f.usable = false;
    f.image = img;
    // The offsets below reach 159 and at() needs an index inside the array, so the size is settled
    // first; a refused image leaves the members at their earlier values.
    if (img.size() != MotorParamImageSize)
        return downloadImagesTr("文件大小不正确!");
    f.encoderName = text(img, 0, 14);
    f.encoderDate = imageUInt16(img, 14);
    f.encoderSerial = text(img, 16, 14);
    f.value30 = imageUInt16(img, 30);
    f.motorName = text(img, 32, 14);
    f.text152 = text(img, 152, 7);
    f.motorDate = imageUInt16(img, 46);
    f.motorSerial = text(img, 48, 14);
    f.value62 = imageUInt16(img, 62);
    f.value64 = u8(img, 64);
    f.value67 = u8(img, 67);
    f.value71 = u8(img, 71);
    f.resolutionAndPoint = imageUInt16(img, 74);
    f.multiTurnLimit = imageUInt16(img, 78);
    f.value76 = imageUInt32(img, 76);
    f.value79 = u8(img, 79);
    f.value80 = imageUInt16(img, 80);
    f.encoderVersion = u8(img, 95);
    f.ratedPower = imageUInt16(img, 96);
    f.value99 = u8(img, 99);
    f.poleCount = u8(img, 98);
    f.ratedTorque = imageUInt16(img, 100);
    f.value102 = u8(img, 102);
    f.value118 = u8(img, 118);
    f.maxTorque = imageUInt16(img, 105);
    f.ratedCurrent = imageUInt16(img, 107);
    f.maxCurrent = imageUInt16(img, 109);
    f.voltageConstant = imageUInt16(img, 111);
    f.ratedMaxSpeed = imageUInt16(img, 113);
    f.overspeedLevel = u8(img, 115);
    f.inertia = imageUInt16(img, 116);
    f.phaseResistance = imageUInt16(img, 119);
    f.phaseInductance = imageUInt16(img, 121);
    f.overloadBaseCurrent = u8(img, 125);
    f.overloadMidCurrent = imageUInt16(img, 126);
    f.overloadMidTime = u8(img, 128);
    f.overloadMaxCurrent = imageUInt16(img, 130);
    f.overloadMaxTime = u8(img, 129);
    f.motorCharacteristics = imageUInt16(img, 132);
    f.phaseCompensation = u8(img, 138);
    const uint8_t angle = u8(img, 139);
    // Stored in steps of two degrees: 45 reads as 90, 179 as 358, and 180 or more as 0.
    f.offsetAngle = angle < 180 ? uint16_t(2 * angle) : 0;
    f.ratedVoltage = imageUInt16(img, 140);
    f.polePitch = imageUInt16(img, 142);
    f.dInductance = imageUInt16(img, 144);
    f.qInductance = imageUInt16(img, 146);
    f.value148 = imageUInt16(img, 148);
    f.vibrationFrequency = 100u * imageUInt16(img, 150);
    f.checksum = u8(img, 159);
    // The low byte of the sum, negated: if bytes 0-158 add up to 0x2F0, this gives 0x10, and the
    // total 0x300 ends in a zero byte.
    f.computedChecksum = uint8_t(0u - imageSum(img, 159));
    if (f.checksum != f.computedChecksum)
        return downloadImagesTr("校验和不正确!");
    f.usable = true;
    return QString();
}

QString parseMotorParamIni(S_MotorParamFile &f, QByteArray textBytes)
{
    f.image = textBytes;
    f.usable = false;
    // Zero bytes are no part of the text (a file padded after it): the decoder would stop at the
    // first one and take the text before it for the whole file.
    if (textBytes.contains('\0'))
        return downloadImagesTr("文件大小不正确!");
    QString data = QString::fromUtf8(textBytes);
    // Without an equals sign indexOf gives -1, so mid starts at 0 and the whole text is kept.
    data = data.mid(data.indexOf(QLatin1Char('=')) + 1);
    static const QRegularExpression blanksAndCommas(QStringLiteral("[\\s,]"));
    // With the separators gone, "0x01, 0x02" becomes "0x010x02", and the "0x" marks alone part the
    // bytes; the split skips the empty piece before the first.
    data.remove(blanksAndCommas);
    QByteArray image;
    const QStringList pieces = data.split(QStringLiteral("0x"), Qt::SkipEmptyParts);
    image.reserve(pieces.size());
    for (const QString &piece : pieces)
        image.append(char(piece.toUInt(nullptr, 16))); // a piece that does not convert gives 0
    return parseMotorParamImage(f, image);
}

QString checkMotorParamUsable(const S_MotorParamFile &f)
{
    // An all-zero image passes the checksum test, since its sum and its byte 159 are both 0; the
    // resistance is what tells it from real data.
    return f.phaseResistance == 0 ? downloadImagesTr("文件数据处于不可用状态!") : QString();
}

QString buildMotorParamIni(S_MotorParamFile &f, QByteArray &text)
{
    const QString unusable = checkMotorParamUsable(f);
    f.usable = unusable.isEmpty();
    if (!f.usable)
        return unusable;
    // Edited in place, so bytes that no member covers, such as 82-94, go out as they were read.
    // The refusal above comes before the first write, which leaves a refused record's image alone.
    QByteArray &img = f.image;
    putString(img, f.encoderName, 0, 14);
    put16(img, 14, f.encoderDate);
    putString(img, f.encoderSerial, 16, 14);
    put16(img, 30, f.value30);
    putString(img, f.motorName, 32, 14);
    putString(img, f.text152, 152, 7);
    put16(img, 46, f.motorDate);
    putString(img, f.motorSerial, 48, 14);
    put16(img, 62, f.value62);
    put8(img, 64, f.value64);
    put8(img, 67, f.value67);
    put8(img, 71, f.value71);
    put16(img, 74, f.resolutionAndPoint);
    // The 32-bit value and byte 79 first, the multi-turn limit last: the limit is the member
    // the editor changes, and an unchanged record agrees on all three.
    put32(img, 76, f.value76);
    put8(img, 79, f.value79);
    put16(img, 78, f.multiTurnLimit);
    put16(img, 80, f.value80);
    put8(img, 95, f.encoderVersion);
    put16(img, 96, f.ratedPower);
    put8(img, 99, f.value99);
    put8(img, 98, f.poleCount);
    put16(img, 100, f.ratedTorque);
    put8(img, 102, f.value102);
    put8(img, 118, f.value118);
    put16(img, 105, f.maxTorque);
    put16(img, 107, f.ratedCurrent);
    put16(img, 109, f.maxCurrent);
    put16(img, 111, f.voltageConstant);
    put16(img, 113, f.ratedMaxSpeed);
    put8(img, 115, f.overspeedLevel);
    put16(img, 116, f.inertia);
    put16(img, 119, f.phaseResistance);
    put16(img, 121, f.phaseInductance);
    // Only the low byte is stored, so the member has to stay within 255: 300 would become 44.
    put8(img, 125, uint8_t(f.overloadBaseCurrent));
    put16(img, 126, f.overloadMidCurrent);
    put8(img, 128, uint8_t(f.overloadMidTime));
    put16(img, 130, f.overloadMaxCurrent);
    put8(img, 129, uint8_t(f.overloadMaxTime));
    put16(img, 132, f.motorCharacteristics);
    put8(img, 138, f.phaseCompensation);
    // Halving drops an odd degree: 90 is stored as 45, but 91 is too. Anything above 360 is stored
    // as 181, which the parser reads as 0.
    put8(img, 139, f.offsetAngle > 360 ? uint8_t(181) : uint8_t(f.offsetAngle / 2));
    put16(img, 140, f.ratedVoltage);
    put16(img, 142, f.polePitch);
    put16(img, 144, f.dInductance);
    put16(img, 146, f.qInductance);
    put16(img, 148, f.value148);
    // Whole hundreds only: 1250 Hz is stored as 12 and reads back as 1200.
    put16(img, 150, uint16_t(f.vibrationFrequency / 100));

    padByteArray(img, MotorParamImageSize);
    img.truncate(MotorParamImageSize);
    // Summed after the last member is written and the length is fixed, because any later change to
    // a byte would make it wrong.
    f.computedChecksum = uint8_t(0u - imageSum(img, MotorParamImageSize - 1));
    img[MotorParamImageSize - 1] = char(f.computedChecksum);

    QString out = QStringLiteral("[EEprom]\ndata=");
    // The heading takes 14 characters and each byte five, as in "0x1F,"; that makes 814, less the
    // final comma that chop removes.
    out.reserve(14 + 5 * MotorParamImageSize);
    // toUpper applies to the digits alone; the "0x" has to stay lower case, since the parser
    // splits on exactly that.
    for (int i = 0; i < MotorParamImageSize; ++i)
        out += QLatin1String("0x") + QString::number(u8(img, i), 16).rightJustified(2, QLatin1Char('0')).toUpper()
               + QLatin1Char(',');
    out.chop(1);
    text = out.toUtf8();
    return QString();
}
