// libFuzzer target: the position compensation file decoder over arbitrary bytes. A file it
// accepts holds a full table and encodes back to the same bytes.
#include "functions/compensation/poscor/PosCorTable.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    S_PosCorTable table;
    if (!PosCorFile::decode(bytes, &table))
        return 0;
    if (table.posList.size() != S_PosCorTable::RowCount || table.corList.size() != S_PosCorTable::RowCount
        || PosCorFile::encode(table) != bytes)
        abort();
    return 0;
}
