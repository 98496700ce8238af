#!/bin/sh
# The library batches (ZK_UNITY) are the same in every clone: each unit includes its sources by
# their path from the repository root, never by an absolute path, or the compiler cache would
# miss for every clone in another folder. Every source is in one unit only.
# Usage: tst_unitybatches.sh <build folder> <source root>
set -eu
bld=$1 src=$2
units=$(find "$bld" -path '*/unity/*.cpp' -type f | sort)
[ -n "$units" ] || { echo "FAIL: no unity units under $bld"; exit 1; }
if grep -l -e "$src" -e '#include "/' $units; then
  echo "FAIL: the units above name an absolute path"; exit 1
fi
dups=$(grep -h '^#include' $units | sort | uniq -d)
[ -z "$dups" ] || { echo "FAIL: sources in two units: $dups"; exit 1; }
grep -h '^#include' $units | sed 's/^#include "\(.*\)"$/\1/' | while read -r f; do
  [ -f "$src/$f" ] || { echo "FAIL: $f is not a source under $src"; exit 1; }
done
echo "ok: $(echo "$units" | wc -l) units"
