#!/bin/sh
# moc through the build's filter writes exactly what moc writes with the full search path,
# for headers whose output depends on declarations moc finds through it (a QObject pointer
# argument, a metatype declared in a library header), while its dependency list no longer
# names the compiler's own headers.
# Usage: tst_mocfilter.sh <moc-filter> <moc> <header> <moc args...>
set -eu
filter=$1 moc=$2 header=$3; shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$moc" "$@" --output-dep-file -o "$work/full.cpp" "$header" || fail "moc failed on $header"
"$filter" "$@" --output-dep-file -o "$work/filtered.cpp" "$header" || fail "filter failed on $header"
cmp -s "$work/full.cpp" "$work/filtered.cpp" || { diff "$work/full.cpp" "$work/filtered.cpp" | head -40; fail "outputs differ"; }
grep -q 'qRegisterMetaType<' "$work/full.cpp" || fail "$header registers no argument type: not a telling header"
grep -q '/c++/' "$work/full.cpp.d" || fail "the full search path reached no standard library header"
! grep -q '/c++/' "$work/filtered.cpp.d" || fail "the filter let moc parse the standard library"
echo "PASS: $(basename "$header") same output; dependencies $(wc -w < "$work/full.cpp.d") -> $(wc -w < "$work/filtered.cpp.d")"
