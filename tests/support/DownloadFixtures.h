#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// Files the download tests and fuzz corpora use: good core firmware, .prm, EtherCAT and motor
// parameter images and .ini texts, and the knobs to break each of them.
namespace fixtures {

struct CoreSpec
{
    QByteArray name = "X_PRJ_CORE1_2Axis_v_x"; // five "_": the zero padding is part 5
    QByteArray version = "V1.02";
    QByteArray buildDate = "2024-05-01";
    quint32 value1364 = 0x11223344;
    quint32 core1Addr = 0x98000000;
    quint32 core1Length = 0x100000;
    int size = 1536;
    quint8 seed = 1; // image bytes outside the header: (i * 7 + seed) & 0xFF
};
QByteArray coreFirmware(const CoreSpec &spec = CoreSpec());

struct PrmSpec
{
    QByteArray name = "ABCDE";
    quint32 blockLength = 256;
    int nonEmptyBlocks = 1;             // blocks 0 .. n-1 carry data
    QByteArray projectText = "PRJ-PRM-TEXT"; // at file bytes 36-67
    bool goodChecksum = true;
    quint8 fill = 0x01;                 // bytes of the non-empty blocks
};
QByteArray prmImage(const PrmSpec &spec = PrmSpec());
// Stores `checksum` little-endian at bytes 16-19 and returns the image.
QByteArray withPrmChecksum(QByteArray image, quint32 checksum);

// `size` bytes: 0, 1, ... 255 repeated (the bytes 0..255 eight times for 2048).
QByteArray escImage(int size = 2048);

// 160-byte motor parameter image: zero except phase resistance 100 mΩ (byte 119 = 0x64)
// and the checksum byte 159 (0x9C). With `rich`, every field holds a distinct value.
QByteArray motorImage(bool rich = false);
// Its text form; crlf writes Windows line ends (and a trailing one).
QByteArray motorIni(const QByteArray &image, bool crlf = false);
// Sets byte 159 so that the sum of all bytes is 0 modulo 256.
QByteArray withMotorChecksum(QByteArray image);

// A boot-loader request as it goes on the link: 01 50 <sub> <data> <CRC>.
QByteArray bootFrame(quint16 sub, const QByteArray &data = QByteArray(2, '\0'));
// Between the byte lists the download code uses and byte arrays.
QByteArray toByteArray(const QList<uint8_t> &list);
QList<uint8_t> toByteList(const QByteArray &bytes);

// Writes bytes to dir/name; returns the path ("" on failure).
QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes);

} // namespace fixtures
