#!/usr/bin/env bash
# Costs of the rescue features, each against the same run without it, in one
# run on the same data:
#  1. rescue map: a damaged file with 10,000 bad sectors on the fault file
#     system, gleaner-cli copy --no-fast vs the same with --no-map, and GNU
#     ddrescue (which always keeps its mapfile) on the same file as a peer;
#  2. journal: 100,000 small files, gleaner-cli copy vs --no-journal;
#  3. verification: a clean file, gleaner-cli copy --verify vs without
#     (both write the checksum list) vs --no-sums (neither hashes).
#
# Usage: bash bench/rescue/run.sh [BUILD_DIR]   (as root: FUSE, page-cache drops)
# Env:   FILES (default 100000), VERIFY_MB (default 512), BAD (default 10000),
#        ROUNDS (journal rounds, default 3), WORK
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/bench}
files=${FILES:-100000}
verify_mb=${VERIFY_MB:-512}
bad=${BAD:-10000}
rounds=${ROUNDS:-3}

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
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && fusermount3 -u "$mnt" || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/src" "$mnt" "$work/state"
export XDG_STATE_HOME=$work/state

. "$here/bench/lib.sh"
row() { printf "%-44s %8.2f s %8.3fx\n" "$1" "$2" "$(awk "BEGIN { print $2 / $3 }")"; }

echo "load before: $(uptime)"

# 1. Rescue map with many bad sectors.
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

# 2. Journal on many small files.
mkdir -p "$work/many"
for ((d = 0; d < files / 1000; d++)); do
  mkdir -p "$work/many/d$d"
  for ((f = 0; f < 1000; f++)); do printf '%d-%d\n' "$d" "$f" > "$work/many/d$d/f$f"; done
done
# The output is removed outside the timing (removing 100,000 files costs
# seconds of its own); rounds alternate so both sides see the same load.
run_many() { "$cli" copy --quiet --no-sums "$@" "$work/many" --to "$work/out2" --log "$work/log2.txt"; }
t_nj=(); t_j=()
for ((r = 0; r < rounds; r++)); do
  rm -rf "$work/out2" "$work/log2.txt"; t_nj+=("$(timed run_many --no-journal)")
  rm -rf "$work/out2" "$work/log2.txt"; t_j+=("$(timed run_many)")
done
echo
echo "== 2. journal: $files small files, medians of $rounds alternating rounds (load now: $(load))"
echo "   rounds without: ${t_nj[*]}"
echo "   rounds with:    ${t_j[*]}"
nj=$(echo "${t_nj[*]}" | median)
j=$(echo "${t_j[*]}" | median)
row "gleaner-cli copy --no-journal" "$nj" "$nj"
row "gleaner-cli copy (journal)" "$j" "$nj"
awk "BEGIN { o = ($j / $nj - 1) * 100; printf \"journal overhead: %+.2f %% (goal: below 2 %%)\\n\", o }"

# 3. Verification against the copy time.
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
echo
echo "load after: $(uptime)"
