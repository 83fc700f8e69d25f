#!/usr/bin/env bash
# End-to-end benchmark of gleaner-cli, measured in one run on the same data:
#  1. a clean 1 GiB file: gleaner-cli copy vs dd iflag=direct bs=5120 vs cp;
#  2. a damaged file served by the fault file system (the same faults for
#     every tool): gleaner-cli vs GNU ddrescue vs safecopy.
# Prints wall time, bytes recovered, agreement of the outputs and ratios.
#
# Usage: bash bench/e2e/run.sh [BUILD_DIR]   (as root: FUSE, page-cache drops)
# Env:   CLEAN_MB (default 1024), DAMAGED_MB (default 64), WORK (scratch folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/bench}
clean_mb=${CLEAN_MB:-1024}
damaged_mb=${DAMAGED_MB:-64}

if [[ $(id -u) -ne 0 ]]; then echo "bench/e2e: run as root (FUSE mount, dropping the page cache)" >&2; exit 1; fi
# The peers are installed for the benchmark only.
for pkg in gddrescue safecopy; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$pkg" >/dev/null; }
done

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLEANER_BUILD_UI=OFF \
      -DGLEANER_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target gleaner-cli gleaner-faultfs >/dev/null
cli=$build/cli/gleaner-cli
faultfs=$build/tests/faultfs/gleaner-faultfs

work=${WORK:-$(mktemp -d /var/tmp/gleaner-bench-XXXXXX)}
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && fusermount3 -u "$mnt" || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/src" "$mnt"

. "$here/bench/lib.sh"
# Bytes of $2 equal to $1 at the same offset (a missing file recovers nothing).
recovered() {
  [[ -f $2 ]] || { echo 0; return; }
  local size diff
  size=$(stat -c %s "$1")
  diff=$(cmp -l "$1" "$2" 2>/dev/null | wc -l || true)
  local other
  other=$(stat -c %s "$2")
  # cmp stops at the end of the shorter file: bytes past it are not recovered.
  echo $(( (other < size ? other : size) - diff ))
}
same() { cmp -s "$1" "$2" && echo yes || echo no; }
row() { printf '%-34s %9.2f s %9.1f MB/s %14s %8s %8s\n' "$@"; }

echo "== 1. clean file: ${clean_mb} MiB (page cache dropped before each run)"
head -c "$((clean_mb * 1048576))" /dev/urandom > "$work/src/clean.bin"
size=$((clean_mb * 1048576))
t_g=$(timed "$cli" copy --quiet --flat --log "$work/log1.txt" "$work/src/clean.bin" --to "$work/g")
s_g=$(same "$work/src/clean.bin" "$work/g/clean.bin"); rm -rf "$work/g"
t_dd=$(timed dd if="$work/src/clean.bin" of="$work/dd.bin" iflag=direct bs=5120)
s_dd=$(same "$work/src/clean.bin" "$work/dd.bin"); rm -f "$work/dd.bin"
t_cp=$(timed cp "$work/src/clean.bin" "$work/cp.bin")
s_cp=$(same "$work/src/clean.bin" "$work/cp.bin"); rm -f "$work/cp.bin"
printf '%-34s %11s %14s %14s %8s %8s\n' tool time speed bytes identical "vs gleaner"
for t in "gleaner-cli copy|$t_g|$s_g" "dd iflag=direct bs=5120|$t_dd|$s_dd" "cp|$t_cp|$s_cp"; do
  IFS='|' read -r name secs ident <<<"$t"
  row "$name" "$secs" "$(awk "BEGIN { print $size / 1048576 / $secs }")" "$size" "$ident" \
      "$(awk "BEGIN { printf \"%.2fx\", $secs / $t_g }")"
done
rm -f "$work/src/clean.bin"

echo
echo "== 2. damaged file: ${damaged_mb} MiB on the fault file system"
dsize=$((damaged_mb * 1048576))
head -c "$dsize" /dev/urandom > "$work/src/damaged.bin"
# 40 lone bad sectors spread over the file and one bad area of 256 KiB.
{
  for i in $(seq 1 40); do echo "file=damaged.bin eio=$(( (dsize / 41 * i) / 512 * 512 + 512 * (i % 7) ))+512"; done
  echo "file=damaged.bin eio=$(( dsize / 3 / 512 * 512 + 1536 ))+262144"
} > "$work/faults.cfg"
"$faultfs" --config "$work/faults.cfg" "$work/src" "$mnt" -f >/dev/null 2>&1 &
for _ in $(seq 1 100); do mountpoint -q "$mnt" && break; sleep 0.05; done
src=$mnt/damaged.bin
t_gf=$(timed "$cli" copy --quiet --flat --no-mark --zeroes --pause 0 --log "$work/log2.txt" "$src" --to "$work/gfast")
t_gs=$(timed "$cli" copy --quiet --flat --no-mark --zeroes --pause 0 --no-fast --attempts 2 --log "$work/log3.txt" "$src" --to "$work/gsect")
t_dr=$(timed ddrescue -q -d "$src" "$work/ddrescue.bin" "$work/ddrescue.map")
t_sc=$(timed safecopy --sync "$src" "$work/safecopy.bin")
orig=$work/src/damaged.bin
ref=$work/gsect/damaged.bin
printf '%-34s %11s %14s %14s %8s %8s\n' tool time speed "bytes recov." "= sector" "vs gleaner"
for t in "gleaner-cli copy --no-fast|$t_gs|$ref" "gleaner-cli copy (fast)|$t_gf|$work/gfast/damaged.bin" \
         "ddrescue -d|$t_dr|$work/ddrescue.bin" "safecopy|$t_sc|$work/safecopy.bin"; do
  IFS='|' read -r name secs out <<<"$t"
  row "$name" "$secs" "$(awk "BEGIN { print $dsize / 1048576 / $secs }")" "$(recovered "$orig" "$out")" \
      "$(same "$ref" "$out")" "$(awk "BEGIN { printf \"%.2fx\", $secs / $t_gs }")"
done
echo "(bytes recov.: bytes equal to the original at the same offset, of $dsize;"
echo " = sector: output identical to gleaner-cli --no-fast; vs gleaner: time / gleaner-cli --no-fast time)"
