#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// Core firmware, servo parameter (.prm) and EtherCAT parameter images: their checks and the
// byte writers that build byte-array images. Pure functions, usable from any thread. A check
// fills its record and returns an error text (translated), empty when the file is usable;
// fields read before a failure stay filled.

// Facts of a core firmware file (header at bytes 1280-1375, little-endian).
struct S_CoreFileInfo
{
    QByteArray fileData;      // the whole file: the flash image
    QString name;             // bytes 1280-1343, zero bytes included
    QString version;          // bytes 1344-1351
    QString buildDate;        // bytes 1352-1363
    uint32_t value1364 = 0;   // kept, not used
    uint32_t core1Addr = 0;   // flash start of a core 1 image
    uint32_t core1Length = 0; // flash length of a core 1 image
    uint32_t core2Addr = 0;   // fixed 0x98100000 once checked
    uint32_t core2Length = 0; // fixed 0x100000 once checked
    bool usable = false;
    QString projectName;      // name part 1
    int core = 0;             // 1 or 2
    int axisCount = 0;        // 1 to 4
};

// Facts of a .prm image (exactly 0x8000 bytes, little-endian).
struct S_PrmFileInfo
{
    QByteArray header;           // the first 20 bytes
    QByteArray data;             // the kept data: axisCount x blockLength bytes after the header
    QString name;                // header bytes 0-4
    uint32_t blockLength = 0;    // L, one axis's block
    uint32_t storedChecksum = 0; // header bytes 16-19
    QString projectText;         // file bytes 36-67
    bool usable = false;
    int computedChecksum = 0;    // two's complement of the kept data's sum
    int axisCount = 0;           // non-empty blocks
};

// Facts of an EtherCAT parameter image: the first 2048 bytes of the file.
struct S_XmlFileInfo
{
    QByteArray image;
    bool usable = false;
    QList<uint8_t> preUpdateList; // 0x08, 0x00, CRC-16/MODBUS of the image, low byte first
};

constexpr int CoreFileMinSize = 1536;
constexpr uint32_t Core2FlashAddr = 0x98100000;
constexpr uint32_t Core2FlashLength = 0x100000;
constexpr int PrmFileSize = 0x8000;
constexpr int PrmHeaderSize = 20;
constexpr int EscImageSize = 2048;

// The file readers' texts, in their one translation context.
QString downloadImagesTr(const char *text);

QString parseCoreFirmware(S_CoreFileInfo &info, QByteArray file);
// Whether a core name follows the naming rule (six parts separated by "_").
bool coreNameFollowsRule(const QString &name);
// Whether a checked core image suits the flow that is to erase and write it: core 1 takes
// only a CORE1 file named by the rule, core 2 a CORE2 file or one outside the rule; a file
// named for another axis count than the drive's (driveAxisCount > 0) is refused, and so is a
// file larger than the range its flow erases, a core 1 length of 0 and a core 1 range beyond
// 32 bits. Empty when it suits; otherwise a short reason (translated).
QString checkCoreForFlow(const S_CoreFileInfo &info, int flowCore, int driveAxisCount);
QString parsePrmImage(S_PrmFileInfo &info, QByteArray file);
// An empty image is refused ("文件大小不正确!") with its list still filled (08 00 FF FF).
QString parseXmlImage(S_XmlFileInfo &info, QByteArray file);

// Byte writers; each first appends zero bytes until the array is long enough.
// `width` bytes from `offset` are zeroed, then the first `width` characters go in as Latin-1.
void putString(QByteArray &image, QString text, uint offset, uint width);
// The four bytes at `value`: in memory order (little-endian here) when true, reversed when false.
void putUInt32(QByteArray &image, const char *value, uint offset, bool littleEndian);
void putUInt8(QByteArray &image, const char *value, uint offset);
void padByteArray(QByteArray &image, uint size);

// Little-endian readers shared by the image checks (bounds are the caller's).
uint16_t imageUInt16(const QByteArray &image, int offset);
uint32_t imageUInt32(const QByteArray &image, int offset);
