#!/usr/bin/env bash
# How gleaner-cli copy scales, each figure beside its peer measured in the
# same run on the same data (rounds alternate between the tools; medians):
#  tiny:    a 1-byte file, gleaner-cli copy against cp && sync -f (the cost of
#           starting and ending a run);
#  small:   FILES small files of 1-SMALL_KB KiB, against cp -a && sync -f and
#           rsync -a, and the system calls per file of each (strace -c -f);
#           gleaner-cli also without its SHA256SUMS list (what hashing costs);
#  million: MILLION files of 1-50 bytes in folders of 1,000, peak resident
#           memory and memory over time against cp -a and rsync -a;
#  clean:   one clean file of each size in CLEAN_MB against cp && sync -f,
#           with and without the SHA256SUMS list, beside openssl's speed of
#           one SHA-256 thread measured in the same run.
#
# Usage: bash bench/scale/run.sh [BUILD_DIR]   (as root: loop device, page-cache drops)
# Env:   PARTS (default "tiny small million clean"), ROUNDS (default 5),
#        FILES (default 100000), SMALL_KB (default 64), MILLION (default 1000000),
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
small_kb=${SMALL_KB:-64}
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
# A file system of its own in memory for the trees: ext4 on a loop device
# over /dev/shm, small files inline in their inodes (made on first use).
ram_fs() {
  mountpoint -q "$ram" && return 0
  local gb=$(( (2 * files * (small_kb + 4) / 2 / 1048576) + 3 ))
  truncate -s "${gb}G" "$img"
  mkfs.ext4 -q -F -O inline_data -I 256 -N $((2 * million + 2 * files + 100000)) "$img"
  loopdev=$(losetup -f --show "$img")
  mount "$loopdev" "$ram"
}
# A tree of $2 files in folders of 1,000 under $1, each of 1..$3 bytes.
make_tree() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys, random
base, n, top = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
blob = os.urandom(top)
for i in range(n):
    d = os.path.join(base, "folder_%04d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d)
    with open(os.path.join(d, "file_%04d.dat" % (i % 1000)), "wb") as f:
        f.write(blob[: random.randint(1, top)])
PY
}
# Peak resident memory of "$@" (kB) and its memory each second into $out.
rss_run() {
  local out=$1; shift
  "$@" >/dev/null 2>&1 &
  local pid=$! t0=$EPOCHREALTIME peak=0 r
  : > "$out"
  while kill -0 "$pid" 2>/dev/null; do
    r=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    r=${r:-0}
    (( r > peak )) && peak=$r
    echo "$(awk "BEGIN { printf \"%.0f\", $EPOCHREALTIME - $t0 }") $r" >> "$out"
    sleep 1
  done
  wait "$pid" || true
  echo "$peak $(awk "BEGIN { printf \"%.1f\", $EPOCHREALTIME - $t0 }")"
}
# Peak resident memory (kB) of the whole of "$@" and its children, as GNU time tells it.
peak_of() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
# System calls a file of "$@" (strace -c -f), given the number of files.
calls_per_file() {
  local n=$1; shift
  strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1 || true
  awk -v n="$n" '$NF == "total" { printf "%.1f", $(NF-2) / n }' "$work/strace.txt"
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

if has_part small; then
  echo
  echo "== small: $files files of 1-$small_kb KiB on ext4 in memory (page cache dropped before each run; medians of $rounds alternating rounds)"
  ram_fs
  make_tree "$ram/small" "$files" $((small_kb * 1024))
  g="" n="" c="" r=""
  for _ in $(seq "$rounds"); do
    # The copy reads around the page cache (a failing medium's data is read,
    # not remembered): every tool reads from the device.
    rm -rf "$ram/g" "$ram/c" "$ram/r"
    g+=" $(timed "$cli" copy --quiet "$ram/small" --to "$ram/g" --log "$work/log.txt")"
    rm -rf "$ram/g"
    n+=" $(timed "$cli" copy --quiet --no-sums "$ram/small" --to "$ram/g" --log "$work/log.txt")"
    rm -rf "$ram/g"
    c+=" $(timed sh -c "cp -a '$ram/small' '$ram/c' && sync -f '$ram/c'")"
    rm -rf "$ram/c"
    r+=" $(timed sh -c "rsync -a '$ram/small' '$ram/r' && sync -f '$ram/r'")"
    rm -rf "$ram/r"
  done
  tg=$(echo $g | median); tn=$(echo $n | median); tc=$(echo $c | median); tr=$(echo $r | median)
  pg=$(calls_per_file "$files" "$cli" copy --quiet "$ram/small" --to "$ram/g" --log "$work/log.txt")
  diff -r "$ram/small" "$ram/g/small" >/dev/null 2>&1 && same=yes || same=NO
  rm -rf "$ram/g"
  pc=$(calls_per_file "$files" sh -c "cp -a '$ram/small' '$ram/c' && sync -f '$ram/c'"); rm -rf "$ram/c"
  pr=$(calls_per_file "$files" sh -c "rsync -a '$ram/small' '$ram/r' && sync -f '$ram/r'"); rm -rf "$ram/r"
  echo "copy identical to the tree: $same"
  printf '%-36s %9.2f s %8s calls a file\n' "gleaner-cli copy" "$tg" "$pg"
  printf '%-36s %9.2f s %8s               %sx cp'"'"'s time\n' "gleaner-cli copy --no-sums" "$tn" "" "$(ratio "$tn" "$tc")"
  printf '%-36s %9.2f s %8s calls a file   gleaner takes %sx its time (goal <= 1.1)\n' "cp -a && sync -f" "$tc" "$pc" "$(ratio "$tg" "$tc")"
  printf '%-36s %9.2f s %8s calls a file   gleaner takes %sx its time\n' "rsync -a && sync -f" "$tr" "$pr" "$(ratio "$tg" "$tr")"
  echo "(rounds: gleaner=[$g] no-sums=[$n] cp=[$c] rsync=[$r])"
  rm -rf "$ram/small"
  echo "load: $(load)"
fi

if has_part million; then
  echo
  echo "== million: $million files of 1-50 bytes in folders of 1,000 on ext4 in memory (defaults: journal and sums on)"
  ram_fs
  make_tree "$ram/m" "$million" 50
  read -r gpeak gtime < <(rss_run "$work/rss-gleaner.txt" "$cli" copy --quiet "$ram/m" --to "$ram/g" --log "$work/log.txt")
  n=$(find "$ram/g" -type f -name 'file_*' | wc -l)
  rm -rf "$ram/g"; sync
  read -r cpeak ctime < <(rss_run "$work/rss-cp.txt" cp -a "$ram/m" "$ram/c")
  rm -rf "$ram/c"; sync
  read -r rpeak rtime < <(rss_run "$work/rss-rsync.txt" rsync -a "$ram/m" "$ram/r")
  rpeak_all=$(peak_of rsync -a "$ram/m" "$ram/r2" || true)
  rm -rf "$ram/r" "$ram/r2"; sync
  echo "files copied by gleaner-cli: $n of $million"
  # Resident sizes come in KiB: printed in MiB and in (decimal) MB.
  mem() { awk "BEGIN { printf \"%8.1f MiB (%.1f MB)\", $1 / 1024, $1 * 1.024 / 1000 }"; }
  printf '%-24s peak %s  %7.1f s\n' "gleaner-cli copy" "$(mem "$gpeak")" "$gtime"
  printf '%-24s peak %s  %7.1f s\n' "cp -a" "$(mem "$cpeak")" "$ctime"
  printf '%-24s peak %s  %7.1f s   (its largest process: %s)\n' "rsync -a" "$(mem "$rpeak")" "$rtime" "$(mem "${rpeak_all:-0}")"
  echo "goal: gleaner-cli's peak <= 250 MB, flat during the copy. Its memory over time (s, MiB), every tenth second:"
  awk 'NR % 10 == 1 { printf "  %4d s %7.1f MiB\n", $1, $2 / 1024 }' "$work/rss-gleaner.txt"
  rm -rf "$ram/m"
  echo "load: $(load)"
fi

if has_part clean; then
  echo
  echo "== clean: one file of each size on the local disk (page cache dropped before each run; medians of $rounds alternating rounds)"
  # One SHA-256 thread's speed on this machine, now: the pace a copy with sums can reach.
  sha=$(openssl speed -seconds 3 -bytes 8388608 -evp sha256 2>/dev/null | awk '/^sha256/ { v = $NF; sub(/k$/, "", v); print v * 1000 / 1e6 }')
  echo "openssl sha256, one thread, 8 MiB blocks: ${sha:-?} MB/s"
  mkdir -p "$work/clean"
  for mb in $clean_mbs; do
    src=$work/clean/src.bin
    head -c "$((mb * 1048576))" /dev/urandom > "$src"
    n="" y="" c=""
    for _ in $(seq "$rounds"); do
      n+=" $(timed "$cli" copy --quiet --flat --no-sums "$src" --to "$work/clean/n" --log "$work/log.txt")"; rm -rf "$work/clean/n"
      y+=" $(timed "$cli" copy --quiet --flat "$src" --to "$work/clean/y" --log "$work/log.txt")"
      cmp -s "$src" "$work/clean/y/src.bin" || echo "copy with sums NOT identical"
      rm -rf "$work/clean/y"
      c+=" $(timed sh -c "cp '$src' '$work/clean/c.bin' && sync -f '$work/clean/c.bin'")"; rm -f "$work/clean/c.bin"
    done
    tn=$(echo $n | median); ty=$(echo $y | median); tc=$(echo $c | median)
    speed() { awk "BEGIN { printf \"%.1f\", $mb * 1.048576 / $1 }"; }
    printf '%6d MiB  gleaner --no-sums %7.2f s %8s MB/s | with sums %7.2f s %8s MB/s | cp && sync -f %7.2f s %8s MB/s\n' \
           "$mb" "$tn" "$(speed "$tn")" "$ty" "$(speed "$ty")" "$tc" "$(speed "$tc")"
    printf '           speed against cp && sync -f: %sx without sums, %sx with (goal >= 1.0); with sums at %s of one SHA-256 thread\n' \
           "$(ratio "$tc" "$tn")" "$(ratio "$tc" "$ty")" "$(awk "BEGIN { printf \"%.2f\", $(speed "$ty") / ${sha:-1} }")"
    echo "           (rounds: no sums=[$n] sums=[$y] cp=[$c])"
    rm -f "$src"
  done
  echo "load: $(load)"
fi
