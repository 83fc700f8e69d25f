#!/usr/bin/env bash
# The read core against GNU ddrescue, on the same faults in the same run:
#  1. FILES seeded files of 1-8 MiB behind the fault file system, bad sectors
#     in runs of 1-8 (some flaky: they fail the first one or two reads that
#     touch them): readable sectors each tool gave up, bad sectors in its
#     maps, areas left not tried / not trimmed / not scraped, wrong bytes;
#     gleaner-cli copy with its defaults, ddrescue with its defaults, and
#     gleaner-cli copy --one-pass followed by gleaner-cli retry;
#  2. the same copies with --pause 0, timed (best of two) against ddrescue;
#  3. a tree whose first file has a slow failing area (1.5 s a read) and
#     whose other files (CLEAN_MB in all) are clean: when every clean file
#     is complete, against a copy of the clean files alone.
#
# Usage: bash bench/rescue_core/run.sh [BUILD_DIR]   (as root: FUSE, page-cache drops)
# Env:   SEED (default 26), FILES (default 20), CLEAN_MB (default 1024),
#        SLOW_MS (default 1500), PARTS (default "maps time tree"), WORK, KEEP (keep WORK)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/bench}
seed=${SEED:-26}
nfiles=${FILES:-20}
clean_mb=${CLEAN_MB:-1024}
slow_ms=${SLOW_MS:-1500}
parts=${PARTS:-maps time tree}

if [[ $(id -u) -ne 0 ]]; then echo "bench/rescue_core: run as root (FUSE mount, dropping the page cache)" >&2; exit 1; fi
command -v ddrescue >/dev/null || { echo "bench/rescue_core: needs GNU ddrescue (apt-get install gddrescue)" >&2; exit 1; }
command -v ddrescuelog >/dev/null || { echo "bench/rescue_core: needs ddrescuelog (package gddrescue)" >&2; exit 1; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLEANER_BUILD_UI=OFF \
      -DGLEANER_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j4 --target gleaner-cli gleaner-faultfs >/dev/null
cli=$build/cli/gleaner-cli
faultfs=$build/tests/faultfs/gleaner-faultfs

work=${WORK:-$(mktemp -d /var/tmp/gleaner-core-bench-XXXXXX)}
mnt=$work/mnt
fspid=""
unmount() {
  if mountpoint -q "$mnt" 2>/dev/null; then fusermount3 -u "$mnt" || true; fi
  [[ -n $fspid ]] && wait "$fspid" 2>/dev/null || true
  fspid=""
}
cleanup() { unmount; [[ -n ${KEEP:-} ]] || rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/src" "$mnt" "$work/state"
export XDG_STATE_HOME=$work/state
. "$here/bench/lib.sh"
has_part() { [[ " $parts " == *" $1 "* ]]; }
mount_faults() {  # source folder, fault file
  "$faultfs" --config "$2" "$1" "$mnt" -f &
  fspid=$!
  for _ in $(seq 100); do mountpoint -q "$mnt" && return 0; sleep 0.1; done
  echo "bench/rescue_core: the fault file system did not mount" >&2; exit 1
}

echo "load before: $(load) ($(nproc) cores)"

# ---- the seeded files and their faults ----
# faults: the fault file system's lines; truth: "file first_sector sectors flaky".
awk -v seed="$seed" -v n="$nfiles" 'BEGIN {
  srand(seed)
  for (f = 0; f < n; f++) {
    name = sprintf("f%02d.bin", f)
    sectors = (1 + int(rand() * 8)) * 2048           # 1-8 MiB
    print "size " name " " sectors * 512 > "/dev/stderr"
    runs = 2 + int(rand() * 6)
    last = 0
    for (r = 0; r < runs; r++) {
      gap = int(rand() * (sectors / runs)) + 16
      first = last + gap
      len = 1 + int(rand() * 8)
      if (first + len >= sectors) break
      flaky = rand() < 0.15 ? 1 + int(rand() * 2) : 0
      print "file=" name " eio=" first * 512 "+" len * 512 (flaky ? " times=" flaky : "")
      print name, first, len, flaky > "/dev/fd/3"
      last = first + len
    }
  }
}' 3> "$work/truth" > "$work/faults" 2> "$work/sizes"
while read -r _ name bytes; do head -c "$bytes" /dev/urandom > "$work/src/$name"; done < "$work/sizes"
bad_total=$(awk '{ s += $3 } END { print s }' "$work/truth")
flaky_total=$(awk '$4 > 0 { s += $3 } END { print s + 0 }' "$work/truth")

# Figures of one tool's copies: bad sectors in the maps, readable sectors
# given up, sectors left '?', '*' or '/', bytes wrong outside what the maps
# give up. $1: folder of copies, $2: how a copy of NAME is named (ddrescue:
# NAME; gleaner: NAME or !_NAME), maps beside them as <copy>.map.
figures() {
  python3 - "$work/src" "$1" "$work/truth" <<'EOF'
import os, re, sys
src, out, truth = sys.argv[1:4]
bad = {}
for line in open(truth):
    name, first, n, flaky = line.split()
    if int(flaky) == 0:
        bad.setdefault(name, set()).update(range(int(first), int(first) + int(n)))
def parse(path):
    areas, seen_status = [], False
    for line in open(path):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        parts = line.split()
        if not seen_status:
            seen_status = True
            continue
        areas.append((int(parts[0], 16), int(parts[1], 16), parts[2]))
    return areas
in_map = given_readable = left = wrong = 0
for name in sorted(os.listdir(src)):
    copy = next((os.path.join(out, c) for c in (name, "!_" + name) if os.path.exists(os.path.join(out, c))), None)
    data = open(os.path.join(src, name), 'rb').read()
    if copy is None:
        wrong += len(data)
        continue
    got = open(copy, 'rb').read()
    lost = set()
    if os.path.exists(copy + ".map"):
        for pos, size, st in parse(copy + ".map"):
            if st == '+':
                continue
            sectors = set(range(pos // 512, (pos + size + 511) // 512))
            if st == '-':
                in_map += len(sectors)
            else:
                left += len(sectors)
            lost |= sectors
    given_readable += len(lost - bad.get(name, set()))
    for i in range(0, len(data), 512):
        if i // 512 not in lost and got[i:i + 512] != data[i:i + 512]:
            wrong += len(data[i:i + 512])
print(in_map, given_readable, left, wrong)
EOF
}
row() { printf "%-40s %9s %11s %12s %10s %12s\n" "$@"; }

if has_part maps || has_part time; then
  mount_faults "$work/src" "$work/faults"
  run_gleaner() {
    rm -rf "$work/g"
    local rc=0
    "$cli" copy --quiet --flat --no-sums "$@" "$mnt"/*.bin --to "$work/g" --log "$work/g.log" || rc=$?
    # 1: bad ranges (expected); anything else is worth a word
    [[ $rc -le 1 ]] || echo "gleaner-cli copy $* ended with $rc" >&2
  }
  run_ddrescue() {
    rm -rf "$work/d" && mkdir -p "$work/d"
    for f in "$mnt"/*.bin; do ddrescue -q -d "$f" "$work/d/$(basename "$f")" "$work/d/$(basename "$f").map" || true; done
  }
fi

if has_part maps; then
  echo
  echo "== 1. $nfiles files (seed $seed): $bad_total bad sectors in runs of 1-8, $flaky_total of them flaky (readable)"
  row "tool" "time" "bad in maps" "readable lost" "?*/ left" "wrong bytes"
  t=$(timed run_gleaner)
  read -r a b c d < <(figures "$work/g")
  row "gleaner-cli copy (defaults)" "$(printf %.2f "$t") s" "$a" "$b" "$c" "$d"
  t=$(timed run_ddrescue)
  read -r a b c d < <(figures "$work/d")
  row "ddrescue -d (defaults)" "$(printf %.2f "$t") s" "$a" "$b" "$c" "$d"
  t=$(timed run_gleaner --one-pass)
  read -r a b c d < <(figures "$work/g")
  row "gleaner-cli copy --one-pass" "$(printf %.2f "$t") s" "$a" "$b" "$c" "$d"
  retry_all() {
    local copies=()
    for m in "$work"/g/*.map; do copies+=("${m%.map}"); done
    "$cli" retry --quiet "${copies[@]}" --log "$work/r.log" || true
  }
  t=$(timed retry_all)
  read -r a b c d < <(figures "$work/g")
  row "  then gleaner-cli retry" "$(printf %.2f "$t") s" "$a" "$b" "$c" "$d"
  echo "(the truth: $(( bad_total - flaky_total )) sectors never read; the flaky ones read on a later try)"
fi

if has_part time; then
  echo
  echo "== 2. the same files, --pause 0 (best of two; load $(load))"
  g1=$(timed run_gleaner --pause 0); g2=$(timed run_gleaner --pause 0)
  d1=$(timed run_ddrescue); d2=$(timed run_ddrescue)
  g=$(awk "BEGIN { print ($g1 < $g2 ? $g1 : $g2) }"); d=$(awk "BEGIN { print ($d1 < $d2 ? $d1 : $d2) }")
  printf "%-40s %8.2f s %8.2fx\n" "gleaner-cli copy --pause 0" "$g" "$(awk "BEGIN { print $g / $d }")"
  printf "%-40s %8.2f s %8.2fx\n" "ddrescue -d" "$d" 1
fi
unmount

if has_part tree; then
  # The first file: 8 MiB with a 1 MiB area at 2 MiB + 100 KiB whose every
  # read fails after slow_ms; then the clean files.
  tree=$work/tree
  mkdir -p "$tree/t"
  head -c $((8 << 20)) /dev/urandom > "$tree/t/a_slow.bin"
  nclean=16
  for ((i = 0; i < nclean; i++)); do head -c $(( (clean_mb << 20) / nclean )) /dev/urandom > "$tree/t/c$i.bin"; done
  echo "file=a_slow.bin eio=$(( (2 << 20) + (100 << 10) ))+$((1 << 20)) delay=$slow_ms" > "$work/tree.faults"
  mount_faults "$tree" "$work/tree.faults"
  # Seconds until every clean file of the list is complete at the
  # destination (full size, the source's modification time), polled.
  until_clean() {  # output folder, then the sources
    local out=$1; shift
    drop_caches
    local t0; t0=$(now)
    "$cli" copy --quiet --flat --no-sums --pause 0 "$@" --to "$out" --log "$work/tree.log" &
    local pid=$!
    while :; do
      local done=1
      for ((i = 0; i < nclean; i++)); do
        local c=$out/c$i.bin
        if [[ ! -f $c || $(stat -c %s "$c") != $(stat -c %s "$tree/t/c$i.bin") ||
              $(stat -c %Y "$c") != $(stat -c %Y "$tree/t/c$i.bin") ]]; then done=0; break; fi
      done
      ((done)) && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    awk "BEGIN { print $(now) - $t0 }"
    kill -INT "$pid" 2>/dev/null || true   # the slow area's later passes are not timed
    wait "$pid" 2>/dev/null || true
  }
  clean_args=(); for ((i = 0; i < nclean; i++)); do clean_args+=("$mnt/t/c$i.bin"); done
  rm -rf "$work/tc"; alone=$(until_clean "$work/tc" "${clean_args[@]}")
  rm -rf "$work/tt"; with=$(until_clean "$work/tt" "$mnt/t/a_slow.bin" "${clean_args[@]}")
  unmount
  echo
  echo "== 3. a tree: a_slow.bin (a 1 MiB area, ${slow_ms} ms a failing read) first, then $clean_mb MiB of clean files"
  printf "%-52s %8.2f s\n" "the clean files alone, complete after" "$alone"
  printf "%-52s %8.2f s\n" "behind the slow file, every clean file complete after" "$with"
  printf "%-52s %8.2f s (%.1f slow reads)\n" "difference" "$(awk "BEGIN { print $with - $alone }")" \
         "$(awk "BEGIN { print ($with - $alone) * 1000 / $slow_ms }")"
fi
echo
echo "load after: $(load)"
