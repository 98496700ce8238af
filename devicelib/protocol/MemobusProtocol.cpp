#include "devicelib/protocol/MemobusProtocol.h"

#include <QCoreApplication>
#include <QDebug>


namespace {

// Slicing-by-8 tables for the reflected polynomial 0xA001: table k advances a byte k places.
struct CrcTables
{
    quint16 t[8][256];
    constexpr CrcTables() : t{}
    {
        for (int i = 0; i < 256; ++i) {
            quint16 c = quint16(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
            t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                t[k][i] = quint16((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
};
constexpr CrcTables kCrc;

quint32 lengthMask(quint8 length)
{
    return length >= 32 ? 0xFFFFFFFFu : ((1u << length) - 1u);
}

const QMap<int, QString> &errorTextTable()
{
    static const QMap<int, QString> table{
        {0, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "无错误"))},
        {FUNCCODE_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "功能代码错误"))},
        {MEMADRES_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "内存地址错误"))},
        {MODETYPE_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "模式/数据类型错误"))},
        {DATANUMB_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "数据帧长度不正确"))},
        {LMITACCS_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "访问限制错误"))},
        {RANGOUTS_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "设置值范围外错误"))},
        {DATAADJT_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "数据匹配错误"))},
        {CONDTION_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "条件错误"))},
        {COMPETON_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "处理冲突错误"))},
        {SELAXIS_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "轴指定错误"))},
        {NOANSWER_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "下位机超时未响应"))},
        {CRC_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "CRC校验错误"))},
        {DEVNUM_ERROR, QString::fromUtf8(QT_TRANSLATE_NOOP("Memobus", "设备号不一致"))},
    };
    return table;
}

} // namespace

const StaticTable<int, QString> g_MemobusErrorTexts(&errorTextTable);

quint16 MemobusCRC16(const char *data, int size)
{
    quint32 crc = 0xFFFF;
    const auto *p = reinterpret_cast<const quint8 *>(data);
    while (size >= 8) {
        const quint32 lo = (quint32(p[0]) | (quint32(p[1]) << 8)) ^ crc;
        crc = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][lo >> 8] ^ kCrc.t[5][p[2]] ^ kCrc.t[4][p[3]]
              ^ kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^ kCrc.t[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size-- > 0)
        crc = (crc >> 8) ^ kCrc.t[0][(crc ^ *p++) & 0xFF];
    return quint16(crc);
}

QByteArray MemobusCRC16MB(const QByteArray &data)
{
    const quint16 crc = MemobusCRC16(data.constData(), data.size());
    QByteArray out(2, Qt::Uninitialized);
    out[0] = char(crc & 0xFF);
    out[1] = char(crc >> 8);
    return out;
}

void MemobusAppendCRC16MB(QByteArray &frame)
{
    const quint16 crc = MemobusCRC16(frame.constData(), frame.size());
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
}

bool MemobusCheckCRC16MB(const QByteArray &frame)
{
    if (frame.size() < 2)
        return false;
    const int n = frame.size() - 2;
    const quint16 crc = MemobusCRC16(frame.constData(), n);
    const auto lo = quint8(frame[n]);
    const auto hi = quint8(frame[n + 1]);
    if (lo == (crc & 0xFF) && hi == (crc >> 8))
        return true;
    qDebug() << "MemobusCheckCRC16MB"
             << "CRC:" << frame.mid(n, 2).toHex(' ') << "Cal CRC"
             << MemobusCRC16MB(frame.left(n)).toHex(' ');
    return false;
}

QList<quint8> MemobusPackBE(quint32 value, uint n)
{
    QList<quint8> out;
    if (n > 4)
        n = 4;
    out.reserve(int(n));
    for (int i = int(n) - 1; i >= 0; --i)
        out.append(quint8(value >> (8 * i)));
    return out;
}

QList<quint32> MemobusUnpackBE(const QByteArray &bytes, int offset, int width, int count)
{
    QList<quint32> out;
    if (count <= 0 || offset < 0 || width < 0)
        return out;
    const qint64 need = qint64(offset) + qint64(width) * count + 1;
    if (bytes.size() < need)
        return out;
    out.reserve(count);
    const auto *p = reinterpret_cast<const quint8 *>(bytes.constData()) + offset;
    for (int i = 0; i < count; ++i, p += width) {
        switch (width) {
        case 4:
            out.append((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]);
            break;
        case 2:
            out.append((quint32(p[0]) << 8) | p[1]);
            break;
        case 1:
            out.append(quint32(qint32(qint8(p[0]))));
            break;
        default:
            out.append(0);
            break;
        }
    }
    return out;
}

QByteArray ByteListToArray(const QList<quint8> &bytes)
{
    QByteArray out(bytes.size(), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        out[i] = char(bytes[i]);
    return out;
}

int Memobus42AnswerLength(int function, quint8 subFunction, int count, int dataLen)
{
    if (function != 0x42)
        return 0;
    switch (subFunction) {
    case 1:
    case 3:
        return count * dataLen + 10;
    case 2:
    case 4:
        return 10;
    case 0x11:
        return 12;
    default:
        return 0;
    }
}

bool MemobusAnswerBelongs(const QByteArray &request, int answerLength, const QByteArray &answer)
{
    if (request.isEmpty() || answer.size() < 3 || answer.at(0) != request.at(0))
        return false;
    if (answerLength <= 0)
        return MemobusCheckCRC16MB(answer);
    if (request.size() < 5 || answer.size() < 5 || answer.at(4) != request.at(4))
        return false;
    const quint8 function = quint8(request.at(1));
    const quint8 answered = quint8(answer.at(1));
    if (answered == function)
        return answer.size() == answerLength;
    if (answered == (function | 0x80))
        return answer.size() == Memobus42ExceptionLength;
    return false;
}

void FunGetBitField(quint32 value, quint8 start, quint8 length, int *out)
{
    if (!out)
        return;
    *out = int((value >> (start % 32)) & lengthMask(length));
}

void FunSetBitField(int *target, quint8 start, quint8 length, int bits)
{
    if (!target)
        return;
    const quint8 s = start % 32;
    const quint32 mask = lengthMask(length) << s;
    const quint32 v = (quint32(*target) & ~mask) | ((quint32(bits) << s) & mask);
    *target = int(v);
}
