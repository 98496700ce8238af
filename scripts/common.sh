# Shared by scripts/run, scripts/test and scripts/bench.
ZK_SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZK_JOBS=${ZK_JOBS:-$(nproc)}
ZK_FA_DIR=$("$ZK_SRC/scripts/setup" | tail -n 1)

# zk_configure <build dir> [cmake args...]
zk_configure() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ZK_SRC" -B "$dir" -G Ninja -DZK_FONTAWESOME_DIR="$ZK_FA_DIR" "$@" >/dev/null
  fi
}
