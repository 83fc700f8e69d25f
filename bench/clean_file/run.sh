#!/usr/bin/env bash
# One clean file, gleaner-cli copy against `cp && sync -f` and one SHA-256
# thread, each measured in the same run on the same data: for each size in
# SIZES_MB, rounds alternate between the tools (page cache dropped before
# each run) and the medians are printed with their ratios. Also the 1-byte
# copy (the cost of starting and ending a run) against `cp && sync -f`.
#
# Usage: sudo bash bench/clean_file/run.sh [BUILD_DIR]   (default build/release)
# Env:   SIZES_MB (default "256 1024 4096"), ROUNDS (default 5), TINY_ROUNDS
#        (default 30), WORK (default a folder under /var/tmp, on the local
#        disk: source and copies lie there), PERF=1 (also a perf profile of
#        one copy with sums of each size: where the time goes, by thread)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/release}
sizes=${SIZES_MB:-256 1024 4096}
rounds=${ROUNDS:-5}
tiny_rounds=${TINY_ROUNDS:-30}
cli=$build/cli/gleaner-cli
[[ -x $cli ]] || { echo "bench/clean_file: no $cli (build gleaner-cli in Release first)" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]]; then echo "bench/clean_file: run as root (dropping the page cache)" >&2; exit 1; fi
command -v openssl >/dev/null || { echo "bench/clean_file: needs openssl" >&2; exit 1; }

work=${WORK:-$(mktemp -d /var/tmp/gleaner-clean-bench-XXXXXX)}
mkdir -p "$work/state"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
export XDG_STATE_HOME=$work/state  # the journals of these runs go with the folder
. "$here/bench/lib.sh"
export DROP_CACHES_STRICT=1

ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
mbps() { awk "BEGIN { printf \"%.0f\", $1 / 1e6 / $2 }"; }
gleaner() { "$cli" copy --quiet --flat "$@" --log "$work/log.txt"; }
# Milliseconds of "$@" without a cache drop (for runs far shorter than one).
quick_ms() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  awk "BEGIN { printf \"%.2f\", ($EPOCHREALTIME - $t0) * 1000 }"
}

echo "machine: $(nproc) cores, load $(load)"
# One SHA-256 thread, in memory (no disk): the pace a copy with sums can reach.
sha=$(openssl speed -seconds 3 -bytes 8388608 -evp sha256 2>/dev/null |
      awk '/^sha256/ { v = $NF; sub(/k$/, "", v); printf "%.0f", v * 1000 / 1e6 }')
echo "openssl speed -evp sha256 (one thread, 8 MiB blocks): $sha MB/s"

echo
echo "== a 1-byte file ($tiny_rounds alternating rounds, medians; no cache drop)"
printf 'x' > "$work/one.bin"
g="" c=""
for _ in $(seq "$tiny_rounds"); do
  g+=" $(quick_ms gleaner "$work/one.bin" --to "$work/t")"; rm -rf "$work/t"
  c+=" $(quick_ms sh -c "mkdir -p '$work/t' && cp '$work/one.bin' '$work/t/' && sync -f '$work/t/one.bin'")"; rm -rf "$work/t"
done
tg=$(echo $g | median); tc=$(echo $c | median)
echo "gleaner-cli copy $tg ms | cp && sync -f $tc ms | gleaner / cp: $(ratio "$tg" "$tc")x (goal <= 2)"

echo
echo "== one clean file of each size ($rounds alternating rounds, page cache dropped before each run, medians)"
printf '%8s  %-22s %9s %9s %10s %12s\n' size tool time MB/s "cp / tool" "vs SHA-256"
src=$work/src.bin
for mb in $sizes; do
  bytes=$((mb * 1048576))
  head -c "$bytes" /dev/urandom > "$src"
  want=$(sha256sum "$src" | cut -d' ' -f1)
  y="" n="" c="" o=""
  for r in $(seq "$rounds"); do
    # The order turns each round: no tool always runs right after another's flush.
    for tool in $(case $((r % 3)) in 0) echo y n c o ;; 1) echo n c o y ;; *) echo c o y n ;; esac); do
      case $tool in
        y) y+=" $(timed gleaner "$src" --to "$work/y")"
           cmp -s "$src" "$work/y/src.bin" || echo "copy with sums NOT identical"
           grep -q "^$want " "$work/y/SHA256SUMS" || echo "SHA256SUMS line wrong or missing"
           rm -rf "$work/y" ;;
        n) n+=" $(timed gleaner --no-sums "$src" --to "$work/n")"
           cmp -s "$src" "$work/n/src.bin" || echo "copy without sums NOT identical"
           rm -rf "$work/n" ;;
        c) c+=" $(timed sh -c "cp '$src' '$work/c.bin' && sync -f '$work/c.bin'")"; rm -f "$work/c.bin" ;;
        o) o+=" $(timed openssl dgst -sha256 "$src")" ;;
      esac
    done
  done
  ty=$(echo $y | median); tn=$(echo $n | median); tc=$(echo $c | median); to=$(echo $o | median)
  line() { printf '%5d MiB  %-22s %8.3fs %9s %9sx %12s\n' "$mb" "$1" "$2" "$(mbps "$bytes" "$2")" "$(ratio "$tc" "$2")" "$3"; }
  line "gleaner-cli copy" "$ty" "$(ratio "$(mbps "$bytes" "$ty")" "$sha")"
  line "gleaner-cli --no-sums" "$tn" ""
  line "cp && sync -f" "$tc" ""
  line "openssl dgst -sha256" "$to" "$(ratio "$(mbps "$bytes" "$to")" "$sha")"
  echo "           rounds (s): sums [$y] no sums [$n] cp [$c] openssl [$o]"
  if [[ ${PERF:-0} = 1 ]] && command -v perf >/dev/null; then
    drop_caches
    perf record -q -g -o "$work/perf.data" -- "$cli" copy --quiet --flat "$src" --to "$work/p" --log "$work/log.txt" \
      >/dev/null 2>&1 || true
    rm -rf "$work/p"
    # By thread and library first (the copy's threads share one name), then the largest symbols.
    echo "           perf (copy with sums), the largest shares by thread (id:name) and library, then by symbol:"
    for keys in pid,dso sym; do
      perf report -i "$work/perf.data" --no-children --sort "$keys" --percent-limit 2 --stdio 2>/dev/null |
        { grep -E '^ +[0-9.]+%' || true; } | head -8 | sed 's/^/           /'
    done
  fi
  rm -f "$src"
done
echo "load: $(load)"
