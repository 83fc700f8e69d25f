#!/usr/bin/env bash
# How gleaner-cli copy scales, each figure beside its peer measured in the
# same run on the same data (rounds alternate between the tools; medians):
#  tiny:    a 1-byte file, gleaner-cli copy against cp && sync -f (the cost of
#           starting and ending a run);
#  small:   FILES small files of 1-64 KiB, against cp -a && sync -f and
#           rsync -a, and the system calls per file of each (strace -c -f);
#  million: MILLION empty-ish files, peak resident memory and memory over time
#           against cp -a and rsync -a;
#  clean:   one clean file of each size in CLEAN_MB against cp && sync -f,
#           with and without the SHA256SUMS list, beside openssl's speed of
#           one SHA-256 thread measured in the same run.
#
# Usage: bash bench/scale/run.sh [BUILD_DIR]   (as root: loop device, page-cache drops)
# Env:   PARTS (default "tiny small million clean"), ROUNDS (default 5),
#        FILES (default 100000), MILLION (default 1000000),
#        CLEAN_MB (default "256 1024 4096"), WORK (default a folder under /var/tmp)
# The trees lie on an ext4 file system of its own on a loop device over
# /dev/shm (fast, and no other user of the machine shares its device); the
# clean files on the local disk under WORK.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/release}
parts=${PARTS:-tiny small million clean}
rounds=${ROUNDS:-5}
files=${FILES:-100000}
million=${MILLION:-1000000}
clean_mbs=${CLEAN_MB:-256 1024 4096}
cli=$build/cli/gleaner-cli
[[ -x $cli ]] || { echo "bench/scale: no $cli (build gleaner-cli in Release first)" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]]; then echo "bench/scale: run as root (loop device, dropping the page cache)" >&2; exit 1; fi

work=${WORK:-$(mktemp -d /var/tmp/gleaner-scale-bench-XXXXXX)}
ram=$work/ram
img=/dev/shm/$(basename "$work").img
loopdev=""
cleanup() {
  mountpoint -q "$ram" 2>/dev/null && umount "$ram" || true
  [[ -n $loopdev ]] && losetup -d "$loopdev" 2>/dev/null || true
  rm -f "$img"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/state" "$ram"
export XDG_STATE_HOME=$work/state

. "$here/bench/lib.sh"
has_part() { [[ " $parts " == *" $1 "* ]]; }
# Seconds "$@" takes (no cache drop: for runs far shorter than a drop).
quick() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  awk "BEGIN { print $EPOCHREALTIME - $t0 }"
}
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
# A file system of its own in memory for the trees (made on first use).
ram_fs() {
  mountpoint -q "$ram" && return 0
  truncate -s "${1}G" "$img"
  mkfs.ext4 -q -F -N $((million + files + 100000)) "$img"
  loopdev=$(losetup -f --show "$img")
  mount "$loopdev" "$ram"
}

echo "cores: $(nproc); load before: $(load)"

if has_part tiny; then
  echo
  echo "== tiny: a 1-byte file (medians of $((rounds * 10)) alternating rounds, no cache drop)"
  src=$work/one.bin
  printf x > "$src"
  g="" c=""
  for _ in $(seq $((rounds * 10))); do
    rm -rf "$work/g" "$work/c"
    g+=" $(quick "$cli" copy --quiet --flat "$src" --to "$work/g" --log "$work/log.txt")"
    c+=" $(quick sh -c "mkdir -p '$work/c' && cp '$src' '$work/c/' && sync -f '$work/c/one.bin'")"
  done
  cmp -s "$src" "$work/g/one.bin" && echo "copy identical: yes" || echo "copy identical: NO"
  tg=$(echo $g | median); tc=$(echo $c | median)
  printf '%-36s %9.1f ms\n' "gleaner-cli copy" "$(awk "BEGIN { print $tg * 1000 }")"
  printf '%-36s %9.1f ms   gleaner takes %sx its time (goal <= 2)\n' "mkdir -p && cp && sync -f" \
         "$(awk "BEGIN { print $tc * 1000 }")" "$(ratio "$tg" "$tc")"
  rm -rf "$work/g" "$work/c"
  echo "load: $(load)"
fi
