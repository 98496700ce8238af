#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// The drive's alarm black box of one axis: a header (run mode, alarm code, time stamp) and ten
// samples of 31 quantities, read as 426 little-endian 16-bit registers. Decoding turns the block
// into the texts of a 31-row by 10-column table. A plain value; any thread.
struct BlackBoxBlock
{
    static constexpr int Words = 426;
    static constexpr int HalfWords = 213;
    static constexpr int Bytes = 2 * Words;
    static constexpr int Rows = 31;
    static constexpr int Samples = 10;
    static constexpr int SampleBytes = 84;
    static constexpr int HeaderBytes = 12;

    quint16 runMode = 0;
    quint16 alarmCode = 0;
    quint32 timeStamp = 0;          // 0.1 s
    QVector<QStringList> cells;     // [row][sample]

    // The row titles in row order, untranslated (translation context "ErrorAxisFunc").
    static const char *const RowTitles[Rows];

    // The block's bytes from the two halves' register values (low 16 bits each, register k at
    // bytes 2k and 2k+1, low byte first); empty unless both halves hold HalfWords values.
    static QByteArray fromHalves(const QList<quint32> &first, const QList<quint32> &second);
    // Decodes a block of exactly Bytes bytes with the axis's maximum speed and torque; false for
    // any other size, `out` then untouched.
    static bool decode(const QByteArray &bytes, quint16 maxSpeed, quint16 maxTorque, BlackBoxBlock *out);
};
