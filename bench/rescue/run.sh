#!/usr/bin/env bash
# Costs of the rescue features, each against the same run without it, in one
# run on the same data:
#  1. rescue map: a damaged file with 10,000 bad sectors on the fault file
#     system, gleaner-cli copy --no-fast vs the same with --no-map, and GNU
#     ddrescue (which always keeps its mapfile) on the same file as a peer;
#  2. journal: 100,000 small files, gleaner-cli copy vs --no-journal, in
#     pairs of rounds, on the local disk and on a file system of its own in
#     memory (ext4 on a loop device over /dev/shm: the same file system code,
#     journal and writeback, on a device no other user of the machine shares);
#  3. verification: a clean file, gleaner-cli copy --verify vs without
#     (both write the checksum list) vs --no-sums (neither hashes).
#
# Usage: bash bench/rescue/run.sh [BUILD_DIR]   (as root: FUSE, loop devices, page-cache drops)
# Env:   FILES (default 100000), VERIFY_MB (default 512), BAD (default 10000),
#        ROUNDS (journal pairs per place, default 9), JOURNAL_ON (default
#        "ram disk"), PARTS (default "map journal verify"), WORK
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/bench}
files=${FILES:-100000}
verify_mb=${VERIFY_MB:-512}
bad=${BAD:-10000}
rounds=${ROUNDS:-9}
places=${JOURNAL_ON:-ram disk}
parts=${PARTS:-map journal verify}

if [[ $(id -u) -ne 0 ]]; then echo "bench/rescue: run as root (FUSE mount, dropping the page cache)" >&2; exit 1; fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLEANER_BUILD_UI=OFF \
      -DGLEANER_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j2 --target gleaner-cli gleaner-faultfs >/dev/null
cli=$build/cli/gleaner-cli
faultfs=$build/tests/faultfs/gleaner-faultfs

work=${WORK:-$(mktemp -d /var/tmp/gleaner-rescue-bench-XXXXXX)}
mnt=$work/mnt
ram=$work/ram       # the in-memory file system of the journal runs
loopdev=""
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && fusermount3 -u "$mnt" || true
  mountpoint -q "$ram" 2>/dev/null && umount "$ram" || true
  [[ -n $loopdev ]] && losetup -d "$loopdev" 2>/dev/null || true
  rm -f "/dev/shm/$(basename "$work").img"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/src" "$mnt" "$work/state"
export XDG_STATE_HOME=$work/state

. "$here/bench/lib.sh"
row() { printf "%-44s %8.2f s %8.3fx\n" "$1" "$2" "$(awk "BEGIN { print $2 / $3 }")"; }

echo "load before: $(uptime)"

has_part() { [[ " $parts " == *" $1 "* ]]; }

# 1. Rescue map with many bad sectors.
if has_part map; then
size=$(( (bad * 8 + 64) * 512 ))           # a bad sector every 8 sectors
head -c "$size" /dev/urandom > "$work/src/damaged.bin"
: > "$work/faults"
for ((i = 0; i < bad; i++)); do echo "file=damaged.bin eio=$(( (i * 8 + 3) * 512 ))+512" >> "$work/faults"; done
"$faultfs" --config "$work/faults" "$work/src" "$mnt" &
for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
run_map() { rm -rf "$work/out"; "$cli" copy --quiet --no-fast --attempts 1 --pause 0 --zeroes --no-sums "$@" \
              "$mnt/damaged.bin" --to "$work/out" --log "$work/log.txt"; }
t_nomap=$(timed run_map --no-map)
t_map=$(timed run_map)
t_nomap2=$(timed run_map --no-map)
t_map2=$(timed run_map)
maps=$(ls "$work/out"/*.map 2>/dev/null | wc -l)
run_ddrescue() { rm -f "$work/dd.out" "$work/dd.map"; ddrescue -q "$mnt/damaged.bin" "$work/dd.out" "$work/dd.map"; }
t_dd=""
if command -v ddrescue >/dev/null; then
  t_dd1=$(timed run_ddrescue)
  t_dd2=$(timed run_ddrescue)
  t_dd=$(awk "BEGIN { print ($t_dd1 < $t_dd2 ? $t_dd1 : $t_dd2) }")
fi
fusermount3 -u "$mnt"
echo
echo "== 1. rescue map: $(( size >> 20 )) MiB, $bad bad sectors (map files written: $maps)"
nomap=$(awk "BEGIN { print ($t_nomap < $t_nomap2 ? $t_nomap : $t_nomap2) }")
withmap=$(awk "BEGIN { print ($t_map < $t_map2 ? $t_map : $t_map2) }")
row "gleaner-cli copy --no-fast --no-map" "$nomap" "$nomap"
row "gleaner-cli copy --no-fast (map)" "$withmap" "$nomap"
[[ -n $t_dd ]] && row "ddrescue (its mapfile; peer)" "$t_dd" "$nomap"
fi

# 2. Journal on many small files.
# One run: wall, user and system seconds (the page cache dropped first).
timed_cpu() {
  drop_caches
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | tail -1
}
# Pairs of (with, without) on standard input: the median of their ratios,
# and the mean ratio with its 95 % interval (Student's t over the logarithms
# of the ratios: a pair's rounds ran next to each other, so the load of a
# shared machine, which drifts between pairs, mostly cancels out).
pair_stats() {
  awk '{ print $1 / $2 }' | sort -g |
    awk 'BEGIN { split("12.71 4.30 3.18 2.78 2.57 2.45 2.36 2.31 2.26 2.23 2.20 2.18 2.16 2.14 2.13 2.12 2.11 2.10 2.09 2.09", t, " ") }
         { q[NR] = $1; l = log($1); s += l; ss += l * l }
         END {
           n = NR; med = n % 2 ? q[(n + 1) / 2] : (q[n / 2] + q[n / 2 + 1]) / 2
           m = s / n; v = n > 1 ? (ss - n * m * m) / (n - 1) : 0; sd = v > 0 ? sqrt(v) : 0
           tv = n - 1 <= 20 ? t[n - 1] : 2.0; h = n > 1 ? tv * sd / sqrt(n) : 0
           printf "%.4f %.4f %.4f %.4f\n", med, exp(m), exp(m - h), exp(m + h) }'
}
if has_part journal; then
for place in $places; do
  case $place in
    ram)
      # A file system of its own in memory, large enough for the tree, its
      # copy and the journal.
      img=/dev/shm/$(basename "$work").img
      truncate -s $(( 2048 + files / 40 ))M "$img"
      mkfs.ext4 -q -F "$img"
      loopdev=$(losetup -f --show "$img")
      mkdir -p "$ram" && mount "$loopdev" "$ram"
      base=$ram ;;
    disk) base=$work/disk ;;
    *) echo "bench/rescue: JOURNAL_ON takes ram and disk, not $place" >&2; exit 2 ;;
  esac
  mkdir -p "$base/many" "$base/state"
  for ((d = 0; d < files / 1000; d++)); do
    mkdir -p "$base/many/d$d"
    for ((f = 0; f < 1000; f++)); do printf '%d-%d\n' "$d" "$f" > "$base/many/d$d/f$f"; done
  done
  # The output is removed outside the timing (removing 100,000 files costs
  # seconds of its own); each pair runs the two in turn, the first of a pair
  # alternating, so drift and the order within a pair cancel.
  run_many() { XDG_STATE_HOME=$base/state "$cli" copy --quiet --no-sums "$@" "$base/many" --to "$base/out" \
                 --log "$base/log.txt"; }
  one() { rm -rf "$base/out" "$base/log.txt"; timed_cpu run_many "$@"; }
  w=(); wo=(); : > "$work/pairs"; : > "$work/cpu"
  for ((r = 0; r < rounds; r++)); do
    if ((r % 2)); then a=$(one --no-journal); b=$(one); else b=$(one); a=$(one --no-journal); fi
    wo+=("${a%% *}"); w+=("${b%% *}")
    echo "${b%% *} ${a%% *}" >> "$work/pairs"
    awk -v x="$b" -v y="$a" 'BEGIN { split(x, p, " "); split(y, q, " "); print p[2] + p[3], q[2] + q[3] }' >> "$work/cpu"
  done
  if [[ -d $base/state/Gleaner/journals ]] && ls "$base/state/Gleaner/journals" | grep -q .; then
    echo "bench/rescue: a journal was left behind: a run did not end" >&2
  fi
  read -r med mean lo hi < <(pair_stats < "$work/pairs")
  read -r cmed cmean clo chi < <(pair_stats < "$work/cpu")
  echo
  echo "== 2. journal on $place ($( [[ $place == ram ]] && echo "ext4 on a loop device in memory" || echo "local disk: $(df --output=source,fstype "$base" | tail -1 | tr -s " ")")): $files small files, $rounds pairs (load now: $(load))"
  echo "   rounds without: ${wo[*]}"
  echo "   rounds with:    ${w[*]}"
  nj=$(echo "${wo[*]}" | median)
  j=$(echo "${w[*]}" | median)
  row "gleaner-cli copy --no-journal (median)" "$nj" "$nj"
  row "gleaner-cli copy (journal, median)" "$j" "$nj"
  awk -v m="$med" -v a="$mean" -v l="$lo" -v h="$hi" 'BEGIN {
    printf "journal overhead, wall: median of pairs %+.2f %%, mean %+.2f %% (95 %% interval %+.2f .. %+.2f %%; goal: below 2 %%)\n",
      (m - 1) * 100, (a - 1) * 100, (l - 1) * 100, (h - 1) * 100 }'
  awk -v m="$cmed" -v a="$cmean" -v l="$clo" -v h="$chi" 'BEGIN {
    printf "journal overhead, CPU (user + system): median of pairs %+.2f %%, mean %+.2f %% (95 %% interval %+.2f .. %+.2f %%)\n",
      (m - 1) * 100, (a - 1) * 100, (l - 1) * 100, (h - 1) * 100 }'
  rm -rf "$base/many" "$base/out"
  if [[ $place == ram ]]; then umount "$ram"; losetup -d "$loopdev"; loopdev=""; rm -f "$img"; fi
done
fi

# 3. Verification against the copy time.
if has_part verify; then
head -c $(( verify_mb << 20 )) /dev/urandom > "$work/src/clean.bin"
run_clean() { rm -rf "$work/out3"; "$cli" copy --quiet "$@" "$work/src/clean.bin" --to "$work/out3" \
                --log "$work/log3.txt"; }
t_plain=$(timed run_clean --no-sums)
t_sums=$(timed run_clean)
t_verify=$(timed run_clean --verify)
echo
echo "== 3. verification: $verify_mb MiB clean file"
row "gleaner-cli copy --no-sums" "$t_plain" "$t_plain"
row "gleaner-cli copy (SHA256SUMS)" "$t_sums" "$t_plain"
row "gleaner-cli copy --verify" "$t_verify" "$t_plain"
fi
echo
echo "load after: $(uptime)"
