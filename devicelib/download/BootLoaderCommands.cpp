/*
 * Builds the data parts of boot loader commands and reads the answers to them. The builders write
 * their numbers through listPut, which also grows the list, so fields can be placed by offset
 * alone. The readers take the whole frame and leave its last two bytes, the CRC, out of the data.
 * bootCheckAnswer sorts out refusals and should run before an answer's content is used.
 */
#include "devicelib/download/BootLoaderCommands.h"

#include <QByteArray>

namespace {

const QMap<int, QString> &resultTextTable()
{
    static const QMap<int, QString> table{
        {SUCESS_EXE, QString::fromUtf8("SUCESS_EXE = 0x00,      /* 成功完成执行 */")},
        {ERR_Empty, QString::fromUtf8("ERR_Empty = 0x01,       /* 未应答，通信失败*/")},
        {ERR_CMD, QString::fromUtf8("ERR_CMD = 0x11,         /* 命令异常（不支持的命令）*/")},
        {ERR_ADR, QString::fromUtf8("ERR_ADR = 0x12,         /* 命令地址异常*/")},
        {ERR_FLDEL, QString::fromUtf8("ERR_FLDEL  = 0x13,      /* 擦除失败*/")},
        {ERR_LOCK, QString::fromUtf8("ERR_LOCK = 0x14,        /* 命令锁定错误*/")},
        {ERR_SIZE, QString::fromUtf8("ERR_SIZE = 0x22,        /* 指令大小异常*/")},
        {ERR_FLWR, QString::fromUtf8("ERR_FLWR   = 0x23,      /* 写入失败*/")},
        {ERR_DATA, QString::fromUtf8("ERR_DATA = 0x32,        /* 命令数据异常*/")},
        {ERR_BRIDGE_SWITCH, QString::fromUtf8("ERR_BRIDGE_SWITCH = 0x41, /* XML桥接错误*/")},
        {ERR_FLCHKSUM, QString::fromUtf8("ERR_FLCHKSUM  = 0x43,   /* 运行时校验和异常*/")},
    };
    return table;
}

// value must point to at least N bytes, and the index order assumes a little-endian machine. With
// littleEndian false, the length 448 (0x01C0) is stored as 01 C0.
template <int N>
void listPut(QList<uint8_t> &bytes, const void *value, uint offset, bool littleEndian)
{
    while (uint(bytes.size()) < offset + N)
        bytes.append(0);
    const auto *p = static_cast<const uint8_t *>(value);
    for (int i = 0; i < N; ++i)
        bytes[int(offset) + i] = littleEndian ? p[i] : p[N - 1 - i];
}

// Byte i of the answer's data part (before the two CRC bytes), or -1.
int dataByte(const QList<uint8_t> &answer, int i)
{
    // In an 8-byte answer, bytes 0 to 5 count and byte 6 gives -1; an answer shorter than three
    // bytes has no data at all.
    return i < answer.size() - 2 ? answer.at(i) : -1;
}

} // namespace

const StaticTable<int, QString> g_BootResultTexts(&resultTextTable);

QString bootResultText(int code)
{
    return g_BootResultTexts.value(code, QStringLiteral("Unknown Error"));
}

QList<uint8_t> escBridgeCodeBytes()
{
    return {uint8_t(g_EscBridgeCode >> 8), uint8_t(g_EscBridgeCode & 0xFF)};
}

QList<uint8_t> preUpdateList(uint16_t crc)
{
    return {0x08, 0x00, uint8_t(crc & 0xFF), uint8_t(crc >> 8)};
}

void listPutUInt16(QList<uint8_t> &bytes, const void *value, uint offset, bool littleEndian)
{
    listPut<2>(bytes, value, offset, littleEndian);
}

void listPutUInt32(QList<uint8_t> &bytes, const void *value, uint offset, bool littleEndian)
{
    listPut<4>(bytes, value, offset, littleEndian);
}

QList<uint8_t> bootEraseData(uint32_t eraseSize, uint16_t sectorSize, uint32_t beginAddr)
{
    QList<uint8_t> data;
    listPutUInt32(data, &eraseSize, 0, false);
    listPutUInt16(data, &sectorSize, 4, false);
    listPutUInt32(data, &beginAddr, 6, false);
    return data;
}

QList<uint8_t> bootBlockHeader(uint16_t length, uint32_t address)
{
    // Nothing writes bytes 0 to 3: storing the length at offset 4 makes listPut fill them with
    // zeros. The header is 10 bytes long.
    QList<uint8_t> data;
    listPutUInt16(data, &length, 4, false);
    listPutUInt32(data, &address, 6, false);
    return data;
}

bool bootAnswerFromBootLoader(const QList<uint8_t> &answer)
{
    return dataByte(answer, 4) == 0x5C && dataByte(answer, 5) == 0x5C;
}

bool bootAnswerVersions(const QList<uint8_t> &answer, uint16_t &version1, uint16_t &version2)
{
    // Testing the last byte needed covers all four. On false, both outputs keep their old values.
    if (dataByte(answer, 9) < 0)
        return false;
    version1 = uint16_t(answer.at(6) << 8 | answer.at(7));
    version2 = uint16_t(answer.at(8) << 8 | answer.at(9));
    return true;
}

bool bootBlockReadFits(const QList<uint8_t> &answer, uint n)
{
    // 14 bytes precede the data and 2 CRC bytes follow, so 448 bytes need a 464-byte answer. The
    // 64-bit sum cannot wrap for a large n.
    return quint64(answer.size()) == quint64(n) + 16;
}

bool bootBlockReadData(const QList<uint8_t> &answer, uint n, QByteArray &data)
{
    if (!bootBlockReadFits(answer, n))
        return false;
    data.resize(int(n));
    for (int i = 0; i < int(n); ++i)
        data[i] = char(answer.at(14 + i));
    return true;
}

QString bootCheckAnswer(const QList<uint8_t> &answer)
{
    if (answer.size() < 3)
        return QStringLiteral("Frame Length Error! Length: ") + QString::number(answer.size());
    // Has to come before the next test, which would accept this refusal because its function code
    // is not 0xD0.
    if (answer.at(1) == 0x85 && answer.at(2) == 0x34)
        return QStringLiteral("Error: 0x85 0x34");
    if (answer.at(1) != BootErrorFunctionCode)
        return QString();
    return QStringLiteral("Error Code: %1 Name:%2")
        .arg(QStringLiteral("0x") + QString::number(answer.at(2), 16).toUpper(), bootResultText(answer.at(2)));
}
