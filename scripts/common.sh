# Shared by scripts/run, scripts/test and scripts/bench.
ZK_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZK_JOBS=${ZK_JOBS:-$(nproc)}
# clang with the precompiled Qt headers builds this tree about twice as fast as g++;
# ZK_CXX=g++ picks GCC for a new build folder.
ZK_CXX=${ZK_CXX:-clang++}
ZK_FA_DIR=$("$ZK_SRC/scripts/setup" | tail -n 1)

# zk_configure <build dir> [cmake args...]
zk_configure() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ZK_SRC" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$ZK_CXX" -DZK_FONTAWESOME_DIR="$ZK_FA_DIR" "$@" >/dev/null
  fi
}
