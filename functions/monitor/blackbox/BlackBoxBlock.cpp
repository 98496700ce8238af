/*
 * Turns the raw register values of a drive's alarm black box into display texts. fromHalves()
 * joins two register reads into one byte block, and decode() takes that block apart: first the
 * header, then for each sample the entries of kFields, which say where a value lies, how it is
 * formatted and which table row gets it. Both check sizes up front, so the byte offsets used later
 * stay inside the block.
 */
#include "functions/monitor/blackbox/BlackBoxBlock.h"

#include <QtGlobal>

const char *const BlackBoxBlock::RowTitles[Rows] = {
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "过载负载率"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "再生负载率"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "P-N 间电压"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "驱动器温度"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "编码器温度"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "U相电流检出值"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "W相电流检出值"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "编码器通信错误次数"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "第二编码器通信错误次数"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "d轴指令"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "q轴电流反馈"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "电机速度"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "位置指令速度"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "速度控制指令"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "转矩指令"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "指令位置偏差"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "IO 输入端口"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "IO 输出端口"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "编码器单圈的位置数据"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "编码器多圈的数据"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "状态字(6040)"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "控制字(6041)"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "6061(高8位)+6060(低8位)"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "实时目标转矩(6071)"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "当前绝对位置反馈6064"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "实时目标绝对位置(607A)"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "实时目标速度(60FF)"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "EtherCAT无效帧"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "EtherCAT错误计数器"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "ECAT状态机"),
    QT_TRANSLATE_NOOP("ErrorAxisFunc", "ECAT连接状态"),
};

namespace {

enum Kind { U8, U16, I16, I32, Current, Speed, Torque, Binary, Hex8, Hex16 };

// One value of a sample: offset counts bytes from the sample's start, row is the index into
// RowTitles and cells, and kind fixes both the width read and the text format.
struct Field
{
    int offset;
    int row;
    Kind kind;
};

// Where each row's value sits in a sample; the q-axis current follows the encoder data.
const Field kFields[] = {
    {0, 0, U16},     {2, 1, U16},     {4, 2, U16},     {6, 3, I16},      {8, 4, I16},     {10, 5, Current},
    {12, 6, Current}, {14, 7, U16},    {16, 8, U16},    {18, 9, I16},     {20, 11, Speed}, {24, 12, Speed},
    {28, 13, Speed}, {32, 14, Torque}, {36, 15, I32},   {40, 16, Binary}, {44, 17, Binary}, {48, 18, I32},
    {52, 19, I32},   {56, 10, I32},   {60, 20, Hex16}, {62, 21, Hex16},  {64, 22, Hex16}, {66, 23, I16},
    {68, 24, I32},   {72, 25, I32},   {76, 26, I32},   {80, 27, U8},     {81, 28, U8},    {82, 29, Hex8},
    {83, 30, Hex8},
};
// Only the number of entries is checked here; each row must also occur exactly once, or the
// columns of cells no longer line up with the samples.
static_assert(sizeof(kFields) / sizeof(kFields[0]) == BlackBoxBlock::Rows, "one field per row");

quint32 le(const uchar *p, int bytes)
{
    // Starts at the highest byte and shifts, so bytes 34 12 give 0x1234 on a host of either byte
    // order and at an unaligned offset.
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// (scale * raw) >> 24 without wrapping.
QString scaled(quint16 scale, quint32 raw)
{
    // The product needs at most 48 bits. With scale 3000, raw 0x00800000 gives 1500 and 0x01000000
    // gives 3000; a fraction is cut off.
    return QString::number((quint64(scale) * raw) >> 24);
}

QString hex(quint32 v)
{
    return QStringLiteral("0x") + QString::number(v, 16).toUpper();
}

} // namespace

QByteArray BlackBoxBlock::fromHalves(const QList<quint32> &first, const QList<quint32> &second)
{
    if (first.size() != HalfWords || second.size() != HalfWords)
        return QByteArray();
    QByteArray bytes;
    bytes.reserve(Bytes);
    for (const QList<quint32> *half : {&first, &second}) {
        for (quint32 v : *half) {
            // Register value 0x1234 is stored as 34 12, the order le() expects.
            bytes.append(char(v & 0xFF));
            bytes.append(char((v >> 8) & 0xFF));
        }
    }
    return bytes;
}

bool BlackBoxBlock::decode(const QByteArray &bytes, quint16 maxSpeed, quint16 maxTorque, BlackBoxBlock *out)
{
    if (bytes.size() != Bytes || !out)
        return false;
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    // Header bytes 0, 1, 6 and 7 are not decoded.
    out->runMode = quint16(le(b + 2, 2));
    out->alarmCode = quint16(le(b + 4, 2));
    out->timeStamp = le(b + 8, 4);
    // Replaces the cells of an earlier decode, so the appends below start from empty rows.
    out->cells = QVector<QStringList>(Rows);
    for (QStringList &row : out->cells)
        row.reserve(Samples);
    for (int j = 0; j < Samples; ++j) {
        // The last sample starts at 12 + 84 * 9 = 768 and ends at 852, exactly the block's size.
        const uchar *s = b + HeaderBytes + SampleBytes * j;
        for (const Field &f : kFields) {
            const uchar *p = s + f.offset;
            QString text;
            switch (f.kind) {
            case U8: text = QString::number(p[0]); break;
            case U16: text = QString::number(le(p, 2)); break;
            case I16: text = QString::number(qint16(le(p, 2))); break;
            case I32: text = QString::number(qint32(le(p, 4))); break;
            // Signed tenths: 123 shows as 12.3, and 0xFFF6, which is -10, shows as -1.
            case Current: text = QString::number(qint16(le(p, 2)) * 0.1, 'g', 6); break;
            case Speed: text = scaled(maxSpeed, le(p, 4)); break;
            case Torque: text = scaled(maxTorque, le(p, 4)); break;
            case Binary: text = QString::number(le(p, 4), 2); break;
            case Hex8: text = hex(p[0]); break;
            case Hex16: text = hex(le(p, 2)); break;
            }
            // kFields is not in row order (row 10 comes after row 19), so the row is picked by
            // index; one append per sample makes the column number equal j.
            out->cells[f.row].append(text);
        }
    }
    return true;
}
