/*
 * Builds test images in memory as byte arrays. The image builders start from a zero or patterned
 * buffer and stamp fields at fixed offsets through two small writers, one for little-endian
 * numbers and one for fixed-width text. Where an image carries a checksum, it goes in last,
 * because it is computed from the bytes already stamped.
 */
#include "tests/support/DownloadFixtures.h"

#include "devicelib/protocol/MemobusProtocol.h"

#include <QDir>
#include <QFile>

namespace fixtures {

namespace {

// Low byte first: 0x11223344 at width 4 becomes 44 33 22 11. The caller sizes the array
// beforehand.
void putLE(QByteArray &b, int offset, quint32 v, int width)
{
    for (int i = 0; i < width; ++i)
        b[offset + i] = char(v >> (8 * i));
}

// Longer text is cut at the width, and text that fills it gets no terminating zero.
void putText(QByteArray &b, int offset, const QByteArray &text, int width)
{
    for (int i = 0; i < width; ++i)
        b[offset + i] = i < text.size() ? text.at(i) : '\0';
}

} // namespace

QByteArray coreFirmware(const CoreSpec &spec)
{
    QByteArray b(spec.size, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 7 + spec.seed) & 0xFF);
    // The last header field ends at 1372 + 4 = 1376; a smaller image stays pure pattern.
    if (b.size() >= 1376) {
        putText(b, 1280, spec.name, 64);
        putText(b, 1344, spec.version, 8);
        putText(b, 1352, spec.buildDate, 12);
        putLE(b, 1364, spec.value1364, 4);
        putLE(b, 1368, spec.core1Addr, 4);
        putLE(b, 1372, spec.core1Length, 4);
    }
    return b;
}

QByteArray prmImage(const PrmSpec &spec)
{
    QByteArray b(0x8000, '\0');
    putText(b, 0, spec.name, 5);
    putLE(b, 12, spec.blockLength, 4);
    // 64 bits wide, so a huge block length cannot wrap the products below and slip past the size
    // check.
    const quint64 L = spec.blockLength;
    for (int k = 0; k < spec.nonEmptyBlocks && 20 + (k + 1) * L <= 0x8000; ++k)
        b.replace(int(20 + k * L), int(L), QByteArray(int(L), char(spec.fill)));
    // Lands inside the first block's range, so it must follow the fill and precede the sum.
    putText(b, 36, spec.projectText, 32);
    quint32 sum = 0;
    const quint64 kept = qMin<quint64>(quint64(spec.nonEmptyBlocks) * L, 0x8000 - 20);
    for (quint64 i = 0; i < kept; ++i)
        sum += quint8(b.at(int(20 + i)));
    // Sum and checksum add up to 0 modulo 2^32. The default spec sums to 1114, giving 0xFFFFFBA6,
    // or 0xFFFFFBA7 when a bad one is wanted.
    return withPrmChecksum(b, spec.goodChecksum ? 0u - sum : 0u - sum + 1u);
}

QByteArray withPrmChecksum(QByteArray image, quint32 checksum)
{
    putLE(image, 16, checksum, 4);
    return image;
}

QByteArray escImage(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(i & 0xFF);
    return b;
}

QByteArray withMotorChecksum(QByteArray image)
{
    quint8 sum = 0;
    for (int i = 0; i < 159 && i < image.size(); ++i)
        sum = quint8(sum + quint8(image.at(i)));
    // An image too short to hold byte 159 comes back unchanged.
    if (image.size() >= 160)
        image[159] = char(quint8(0u - sum));
    return image;
}

QByteArray motorImage(bool rich)
{
    QByteArray b(160, '\0');
    if (rich) {
        for (int i = 0; i < 159; ++i)
            b[i] = char((i * 13 + 5) & 0xFF);
        putText(b, 0, "ENC-23BIT", 14);
        putText(b, 32, "MOTOR-750W", 14);
        b[139] = char(45);  // offset angle 90 degrees
        putLE(b, 150, 5, 2); // 500 Hz
    }
    // Written after the rich pattern, so both variants carry the same value here.
    putLE(b, 119, 100, 2); // phase resistance 100 mΩ
    return withMotorChecksum(b);
}

QByteArray motorIni(const QByteArray &image, bool crlf)
{
    QByteArray t = crlf ? "[EEprom]\r\ndata=" : "[EEprom]\ndata=";
    for (int i = 0; i < image.size(); ++i) {
        if (i)
            t += ',';
        // The quint8 cast keeps bytes from 0x80 up from turning negative; only the digits are
        // upper-cased, as in 0x9C.
        t += "0x" + QByteArray::number(quint8(image.at(i)), 16).rightJustified(2, '0').toUpper();
    }
    if (crlf)
        t += "\r\n";
    return t;
}

QByteArray bootFrame(quint16 sub, const QByteArray &data)
{
    QByteArray b;
    b.append(char(0x01));
    b.append(char(0x50));
    // The sub-code goes high byte first, unlike the little-endian image fields.
    b.append(char(sub >> 8));
    b.append(char(sub & 0xFF));
    b += data;
    MemobusAppendCRC16MB(b);
    return b;
}

QByteArray toByteArray(const QList<uint8_t> &list)
{
    QByteArray b;
    b.reserve(list.size());
    for (uint8_t v : list)
        b.append(char(v));
    return b;
}

QList<uint8_t> toByteList(const QByteArray &bytes)
{
    QList<uint8_t> out;
    out.reserve(bytes.size());
    for (char c : bytes)
        out.append(uint8_t(c));
    return out;
}

QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    // A short write also counts as failure, though the partial file stays on disk.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

} // namespace fixtures
