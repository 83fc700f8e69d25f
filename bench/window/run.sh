#!/usr/bin/env bash
# The window against the command line on the same copy task: one large file
# and a tree of many small files. The window is driven as a user drives it
# (bench_window: task page, source tree, options, run to its end) with the Qt
# offscreen platform; gleaner-cli copies the same source with the same default
# options. Rounds alternate between the two; the page cache is dropped before
# each run; figures are medians, the machine's load is printed beside them.
#
# Usage: bash bench/window/run.sh [BUILD_DIR]      (as root: page-cache drops)
# Env:   BIG_MB (1024), SMALL_FILES (100000), ROUNDS (3), WORK (scratch folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/release}
big_mb=${BIG_MB:-1024}
small=${SMALL_FILES:-100000}
rounds=${ROUNDS:-3}

if [[ $(id -u) -ne 0 ]]; then echo "bench/window: run as root (dropping the page cache)" >&2; exit 1; fi
cli=$build/cli/gleaner-cli
win=$build/bench/window/bench_window
for b in "$cli" "$win"; do
  [[ -x $b ]] || { echo "missing $b: build gleaner-cli bench_window (-DGLEANER_BUILD_BENCH=ON)" >&2; exit 1; }
done

work=${WORK:-$(mktemp -d /var/tmp/gleaner-window-XXXXXX)}
trap 'rm -rf "$work"' EXIT
DROP_CACHES_STRICT=1
. "$here/bench/lib.sh"
# Both front ends get the same fresh settings, state and log folders.
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data QT_QPA_PLATFORM=offscreen

# One task both ways, ROUNDS times alternating; prints the medians and ratio.
compare() {  # title source
  local title=$1 src=$2 c="" w="" wrun="" wui=""
  for _ in $(seq 1 "$rounds"); do
    rm -rf "$work/out" "$work/state" && sync
    c+=" $(timed "$cli" copy --quiet "$src" --to "$work/out" --log "$work/cli.log")"
    [[ -z $wrun ]] && { diff -rq "$src" "$work/out$src" >/dev/null && echo "gleaner-cli copy identical: yes" || echo "gleaner-cli copy identical: NO"; }
    rm -rf "$work/out" "$work/state" && sync
    drop_caches
    local line
    line=$("$win" "$src" "$work/out" "$work/window.log" 2>/dev/null | grep '^files ')
    [[ -z $wrun ]] && { diff -rq "$src" "$work/out$src" >/dev/null && echo "window copy identical: yes" || echo "window copy identical: NO"; }
    w+=" $(awk '{ print $8 }' <<<"$line")"
    wui+=" $(awk '{ print $10 }' <<<"$line")"
    wrun+=" $(awk '{ print $6 }' <<<"$line")"
  done
  local tc tw twr tui
  tc=$(echo $c | median); tw=$(echo $w | median); twr=$(echo $wrun | median); tui=$(echo $wui | median)
  printf '%-44s %9s %10s\n' "$title" "time s" "vs cli"
  printf '%-44s %9.2f %9.2fx\n' "gleaner-cli copy (whole process)" "$tc" 1
  printf '%-44s %9.2f %9.2fx\n' "window: list + run (from leaving the sources)" "$tw" "$(awk "BEGIN { print $tw / $tc }")"
  printf '%-44s %9.2f %9.2fx\n' "window: the run alone" "$twr" "$(awk "BEGIN { print $twr / $tc }")"
  printf '%-44s %9.2f\n' "window: CPU time of its UI thread" "$tui"
  echo "(rounds: cli=[$c] window=[$w] window run=[$wrun] ui cpu=[$wui]; load: $(load))"
}

echo "# $(date -u '+%F %T') UTC, $(nproc) cores, load before: $(load)"
echo "# medians of $rounds alternating rounds on a shared machine: noisy"

echo
echo "== 1. one file of ${big_mb} MiB"
mkdir -p "$work/big"
head -c "$((big_mb * 1048576))" /dev/urandom > "$work/big/big.bin"
compare "copy of one ${big_mb} MiB file" "$work/big"
rm -rf "$work/big"

echo
echo "== 2. ${small} small files (1 byte - 8 KiB, 100 folders)"
python3 - "$work/small" "$small" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
for i in range(n):
    d = os.path.join(root, "d%03d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.dat" % i), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(1, 8192)))
PY
compare "copy of ${small} small files" "$work/small"
