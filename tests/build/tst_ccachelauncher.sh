#!/bin/sh
# Two clones of a small tree in different folders share one compiler cache through the
# launcher, the way CMake compiles with precompiled headers:
#   - both clones get the same <pch>.sum, and a source using the header hits in the second,
#     whatever the locale;
#   - the second clone's header names none of the first clone's files and works once the
#     first clone is gone;
#   - a changed header gives another digest and is never answered with the old object.
# Usage: tst_ccachelauncher.sh <launcher template> <ccache> <clang++>
set -eu
tmpl=$1 ccache=$2 cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/cache" CCACHE_MAXSIZE=100M
unset CCACHE_DISABLE CCACHE_RECACHE CCACHE_READONLY CCACHE_BASEDIR CCACHE_NOHASHDIR

fail() { echo "FAIL: $*"; exit 1; }

# clone <name> <value>: a source folder whose header makes answer() return <value>,
# with a build folder and its launcher.
clone() {
  src=$work/$1 bld=$work/$1/build
  mkdir -p "$bld"
  printf '#pragma once\ninline int answer() { return %s; }\n' "$2" > "$src/answer.h"
  printf 'int main() { return answer() == 42 ? 0 : 3; }\n' > "$src/main.cpp"
  printf '#pragma once\n#include <answer.h>\n' > "$bld/cmake_pch.hxx"
  : > "$bld/cmake_pch.hxx.cxx"
  sed -e "s|@CMAKE_SOURCE_DIR@|$src|g" -e "s|@CMAKE_BINARY_DIR@|$bld|g" \
      -e "s|@CCACHE_PROGRAM@|$ccache|g" "$tmpl" > "$bld/launcher"
  chmod +x "$bld/launcher"
}

# build <name>: the header, then main.o using it, then the program; compile lines as CMake
# writes them, run from the build folder.
build() {
  bld=$work/$1/build
  (cd "$bld" &&
   ./launcher "$cxx" -I"$work/$1" -Xclang -fno-pch-timestamp -Xclang -emit-pch \
     -Xclang -include -Xclang "$bld/cmake_pch.hxx" -x c++-header \
     -MD -MT cmake_pch.hxx.pch -MF cmake_pch.hxx.pch.d -o cmake_pch.hxx.pch -c "$bld/cmake_pch.hxx.cxx" &&
   ./launcher "$cxx" -I"$work/$1" -Xclang -fno-pch-timestamp -Xclang -include-pch -Xclang "$bld/cmake_pch.hxx.pch" \
     -Xclang -include -Xclang "$bld/cmake_pch.hxx" \
     -MD -MT main.o -MF main.o.d -o main.o -c "$work/$1/main.cpp" &&
   "$cxx" main.o -o main)
}

# stat <counter>: one of ccache's statistics counters.
stat() { "$ccache" --print-stats | awk -v k="$1" '$1 == k { print $2 }'; }

# The clones build in different locales, as a shell and scripts/test do.
clone A 42
clone B 42
LC_ALL=C build A || fail "clone A does not build"
[ -s "$work/A/build/cmake_pch.hxx.pch.sum" ] || fail "no digest beside the precompiled header"
"$ccache" -z > /dev/null
LC_ALL=C.UTF-8 LANG=C.UTF-8 build B || fail "clone B does not build"
cmp -s "$work/A/build/cmake_pch.hxx.pch.sum" "$work/B/build/cmake_pch.hxx.pch.sum" ||
  fail "the two clones' digests differ"
hits=$(stat direct_cache_hit)
[ "$hits" = 1 ] || fail "clone B: $hits direct hits, expected its one source"
[ "$(stat cache_miss)" = 0 ] || fail "clone B missed the cache"
grep -aq "$work/A" "$work/B/build/cmake_pch.hxx.pch" && fail "clone B's header names clone A's files"

# Clone A deleted: B still rebuilds (from the cache) and its program runs.
rm -rf "$work/A"
rm -f "$work/B/build/main.o" "$work/B/build/main"
build B || fail "clone B does not build without clone A"
"$work/B/build/main" || fail "clone B's program fails: $?"

# A changed header: another digest, a miss, and the program sees the new value.
old=$(cat "$work/B/build/cmake_pch.hxx.pch.sum")
printf '#pragma once\ninline int answer() { return 41; }\n' > "$work/B/answer.h"
"$ccache" -z > /dev/null
build B || fail "clone B does not build after the change"
[ "$(cat "$work/B/build/cmake_pch.hxx.pch.sum")" != "$old" ] || fail "the digest ignores the header's text"
[ "$(stat direct_cache_hit)" = 0 ] || fail "a stale object was served"
rc=0; "$work/B/build/main" || rc=$?
[ "$rc" = 3 ] || fail "the program returned $rc, expected 3 from the changed header"
echo "PASS"
