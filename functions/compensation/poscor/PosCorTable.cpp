/*
 * Converts the compensation table between its value form, a flat list of integers and the bytes of
 * its file. Saving runs encode and writeList, then hands the bytes on to be written; loading
 * checks the size and runs decode, which takes both lists through readList in the same order.
 * Every input is checked for its length before it replaces anything.
 */
#include "functions/compensation/poscor/PosCorTable.h"

#include "platform/files/GuardedFile.h"

#include <QDataStream>
#include <QFile>

S_PosCorTable::S_PosCorTable()
{
    for (int i = 0; i < RowCount; ++i) {
        posList.append(0);
        corList.append(0);
    }
}

QList<int> S_PosCorTable::toList() const
{
    QList<int> out;
    out.reserve(2 * RowCount + 1);
    out.append(tableLen);
    for (int k = 0; k < RowCount; ++k)
        out << posList.value(k) << corList.value(k);
    return out;
}

bool S_PosCorTable::fromList(const QList<int> &values)
{
    // Index 0 is the length and pair k sits at 2k + 1 and 2k + 2, so the last pair, k = 126, takes
    // 253 and 254 of the 255 values.
    if (values.size() != 2 * RowCount + 1)
        return false;
    tableLen = values.at(0);
    for (int k = 0; k < RowCount; ++k) {
        posList[k] = values.at(2 * k + 1);
        corList[k] = values.at(2 * k + 2);
    }
    return true;
}

namespace PosCorFile {

namespace {

void writeList(QDataStream &out, const QList<int> &list)
{
    out << quint32(list.size());
    for (int v : list)
        out << qint32(v);
}

bool readList(QDataStream &in, QList<int> *list)
{
    quint32 n = 0;
    in >> n;
    // The count is checked before it sizes the reserve and the loop, so a wrong one costs no
    // allocation.
    if (in.status() != QDataStream::Ok || n != quint32(S_PosCorTable::RowCount))
        return false;
    QList<int> values;
    values.reserve(int(n));
    for (quint32 i = 0; i < n; ++i) {
        qint32 v = 0;
        in >> v;
        values.append(v);
    }
    // A read past the end sets a status that stays set, so one check after the loop covers all
    // values.
    if (in.status() != QDataStream::Ok)
        return false;
    *list = values;
    return true;
}

} // namespace

QByteArray encode(const S_PosCorTable &table)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(table.tableLen);
    writeList(out, table.posList);
    writeList(out, table.corList);
    return bytes;
}

bool decode(const QByteArray &bytes, S_PosCorTable *out)
{
    if (bytes.size() != S_PosCorTable::FileSize)
        return false;
    QDataStream in(bytes);
    // Filled aside and copied out last, so a refusal halfway cannot leave a mixed table.
    S_PosCorTable t;
    in >> t.tableLen;
    if (!readList(in, &t.posList) || !readList(in, &t.corList) || !in.atEnd())
        return false;
    *out = t;
    return true;
}

bool load(const QString &path, S_PosCorTable *out)
{
    const GuardedFile::Read read = GuardedFile::read(path, S_PosCorTable::FileSize);
    return read.ok() && read.bytes.size() == S_PosCorTable::FileSize && decode(read.bytes, out);
}

bool save(const QString &path, const S_PosCorTable &table)
{
    return GuardedFile::saveWhole(path, encode(table)) == GuardedFile::Status::Ok;
}

} // namespace PosCorFile
