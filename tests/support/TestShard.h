#pragma once

// A long suite that CTest runs as several processes side by side (zk_add_test ... SHARDS n)
// sees ZK_TEST_SHARD=i/n; each process takes every n-th row of the long data table.
// Any thread.

#include <QByteArray>

namespace TestShard {

// True when data row `row` (counted from 0) belongs to this process; always when unsharded.
inline bool takes(int row)
{
    const QByteArray v = qgetenv("ZK_TEST_SHARD");
    const int slash = v.indexOf('/');
    bool okIndex = false, okCount = false;
    const int index = v.left(slash).toInt(&okIndex);
    const int count = v.mid(slash + 1).toInt(&okCount);
    if (slash < 1 || !okIndex || !okCount || count < 1 || index < 1 || index > count)
        return true;
    return row % count == index - 1;
}

// The process that also runs the suite's functions without a table.
inline bool isFirst() { return takes(0); }

} // namespace TestShard
