#pragma once

#include <QList>
#include <QString>

class QIODevice;

// The drive's position compensation table: a length and 127 (position, value) pairs. Both
// lists always hold exactly RowCount entries. A plain value; any thread.
struct S_PosCorTable
{
    static constexpr int RowCount = 127;
    // tableLen, then RowCount lists of 4 bytes each with their counts.
    static constexpr qint64 FileSize = 4 + 2 * (4 + 4 * RowCount);

    qint32 tableLen = RowCount;
    QList<int> posList;
    QList<int> corList;

    S_PosCorTable();
    // tableLen, then position and value of pair 0, of pair 1, ... (2 * RowCount + 1 values).
    QList<int> toList() const;
    // The inverse of toList; false (and nothing changed) for a list of another length.
    bool fromList(const QList<int> &values);
    bool operator==(const S_PosCorTable &o) const
    {
        return tableLen == o.tableLen && posList == o.posList && corList == o.corList;
    }
};

// The ".zkposcor" file: big-endian int32 tableLen, uint32 count, that many int32 positions,
// uint32 count, that many int32 values. Only a file of exactly FileSize bytes with both counts
// equal to RowCount fits the table; anything else is refused and leaves *out untouched.
namespace PosCorFile {

QByteArray encode(const S_PosCorTable &table);
bool decode(const QByteArray &bytes, S_PosCorTable *out);
// Refuses anything but a regular file of FileSize bytes before reading it (a FIFO or a device
// would block or never end).
bool load(const QString &path, S_PosCorTable *out);
// Written whole or not at all: an existing file stays as it was on failure.
bool save(const QString &path, const S_PosCorTable &table);

} // namespace PosCorFile
