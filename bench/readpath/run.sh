#!/usr/bin/env bash
# The read path against its peers, measured in one run on the same data:
#  1. clean file: gleaner-cli copy vs dd iflag=direct bs=5120 vs cp (and cp + sync);
#  2. the same file on the fault file system, clean and with one block that
#     fails once early (--no-fast --attempts 2): the failure's cost;
#  3. a medium of 1 MB/s: how long a pause and a cancel take to stop the worker;
#  4. network copy (network task, cache bypassed) vs cp from disk;
#  5. 10,000 bad sectors: time and output with and without large reads.
# Rounds alternate between the tools; the page cache is dropped before each
# run; figures are medians. The machine's load is printed beside them.
#
# Usage: bash bench/readpath/run.sh [BUILD_DIR]   (as root: FUSE, page-cache drops)
# Env:   CLEAN_MB (1024), ONCE_MB (256: the file failing once), ROUNDS (3), BAD_MB (256),
#        BAD_SECTORS (10000), WORK (scratch folder), SECTIONS ("1 2 3 4 5": which to run)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/release}
clean_mb=${CLEAN_MB:-1024}
once_mb=${ONCE_MB:-256}
rounds=${ROUNDS:-3}
bad_mb=${BAD_MB:-256}
bad_sectors=${BAD_SECTORS:-10000}
want() { [[ " ${SECTIONS:-1 2 3 4 5} " == *" $1 "* ]]; }

if [[ $(id -u) -ne 0 ]]; then echo "bench/readpath: run as root (FUSE mount, dropping the page cache)" >&2; exit 1; fi
cli=$build/cli/gleaner-cli
faultfs=$build/tests/faultfs/gleaner-faultfs
bench=$build/bench/readpath/gleaner_readpath_bench
for b in "$cli" "$faultfs" "$bench"; do
  [[ -x $b ]] || { echo "missing $b: build gleaner-cli gleaner-faultfs gleaner_readpath_bench (-DGLEANER_BUILD_BENCH=ON)" >&2; exit 1; }
done

work=${WORK:-$(mktemp -d /var/tmp/gleaner-readpath-XXXXXX)}
mnt=$work/mnt
unmount() { mountpoint -q "$mnt" 2>/dev/null && fusermount3 -u "$mnt" || true; }
cleanup() { unmount; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/src" "$mnt"

DROP_CACHES_STRICT=1
. "$here/bench/lib.sh"
mount_faults() {  # config file
  unmount
  "$faultfs" --config "$1" "$work/src" "$mnt" -f >/dev/null 2>&1 &
  for _ in $(seq 1 100); do mountpoint -q "$mnt" && return; sleep 0.05; done
  echo "fault file system did not mount" >&2; exit 1
}

echo "# $(date -u '+%F %T') UTC, $(nproc) cores, load before: $(load)"
echo "# figures are medians of $rounds alternating rounds on a shared, busy machine: noisy"

size=$((clean_mb * 1048576))
want 1 || want 2 || want 3 || want 4 && head -c "$size" /dev/urandom > "$work/src/clean.bin"

if want 1; then
echo
echo "== 1. clean file: ${clean_mb} MiB (page cache dropped before each run)"
g="" dd_="" cp_="" cps=""
for r in $(seq 1 "$rounds"); do
  g+=" $(timed "$cli" copy --quiet --flat --log "$work/log.txt" "$work/src/clean.bin" --to "$work/g")"
  [[ $r -eq 1 ]] && { cmp -s "$work/src/clean.bin" "$work/g/clean.bin" && echo "gleaner-cli copy identical: yes" || echo "gleaner-cli copy identical: NO"; }
  rm -rf "$work/g"
  dd_+=" $(timed dd if="$work/src/clean.bin" of="$work/dd.bin" iflag=direct bs=5120)"; rm -f "$work/dd.bin"
  cp_+=" $(timed cp "$work/src/clean.bin" "$work/cp.bin")"; rm -f "$work/cp.bin"
  cps+=" $(timed sh -c "cp '$work/src/clean.bin' '$work/cp.bin' && sync")"; rm -f "$work/cp.bin"
done
tg=$(echo $g | median); tdd=$(echo $dd_ | median); tcp=$(echo $cp_ | median); tcps=$(echo $cps | median)
printf '%-40s %9s %12s %14s\n' tool "time s" "MB/s" "speed vs it"
for t in "gleaner-cli copy (flushes to disk)|$tg" "dd iflag=direct bs=5120|$tdd" "cp|$tcp" "cp && sync|$tcps"; do
  IFS='|' read -r name secs <<<"$t"
  printf '%-40s %9.2f %12.1f %13.2fx\n' "$name" "$secs" "$(awk "BEGIN { print $size / 1e6 / $secs }")" \
         "$(awk "BEGIN { print $secs / $tg }")"
done
echo "(speed vs it: gleaner-cli's speed relative to the tool; rounds: g=[$g] dd=[$dd_] cp=[$cp_] cp+sync=[$cps])"
echo "load: $(load)"

fi
if want 2; then
echo
echo "== 2. one block that fails once early (attempts 2, sector fallback), ${once_mb} MiB on the fault file system"
head -c "$((once_mb * 1048576))" "$work/src/clean.bin" > "$work/src/once.bin"
echo "file=once.bin delay=0" > "$work/none.cfg"
echo "file=once.bin eio=$((300 * 1024))+512 times=1" > "$work/once.cfg"
c="" f=""
for r in $(seq 1 "$rounds"); do
  mount_faults "$work/none.cfg"
  c+=" $(timed "$cli" copy --quiet --flat --no-fast --attempts 2 --log "$work/log.txt" "$mnt/once.bin" --to "$work/c")"
  rm -rf "$work/c"
  mount_faults "$work/once.cfg"
  f+=" $(timed "$cli" copy --quiet --flat --no-fast --attempts 2 --log "$work/log.txt" "$mnt/once.bin" --to "$work/f")"
  [[ $r -eq 1 ]] && { cmp -s "$work/src/once.bin" "$work/f/once.bin" && echo "copy identical to the source: yes" || echo "copy identical to the source: NO"; }
  rm -rf "$work/f"
done
# Once, for comparison: the same without large reads (sector steps to the end of the file).
mount_faults "$work/once.cfg"
drop_caches
tfn=$("$bench" copy "$mnt/once.bin" "$work/n" --no-large-reads --no-fast --attempts 2 | grep -o 'seconds=[0-9.]*' | cut -d= -f2)
rm -rf "$work/n" "$work/src/once.bin"
unmount
tc=$(echo $c | median); tf=$(echo $f | median)
printf '%-48s %9.2f s\n' "clean, on the fault file system" "$tc"
printf '%-48s %9.2f s   (%.2fx the clean time)\n' "one block failing once at 300 KiB" "$tf" "$(awk "BEGIN { print $tf / $tc }")"
printf '%-48s %9.2f s   (%.2fx; one run)\n' "the same without large reads" "$tfn" "$(awk "BEGIN { print $tfn / $tc }")"
echo "(rounds: clean=[$c] failing once=[$f])"
echo "load: $(load)"

fi
if want 3; then
echo
echo "== 3. a medium of 1 MB/s: time from the request to the worker's stop"
echo "rate=1000000" > "$work/slow.cfg"
mount_faults "$work/slow.cfg"
mkdir -p /dev/shm/gleaner-readpath-out
"$bench" latency "$mnt/clean.bin" /dev/shm/gleaner-readpath-out --trials "$((rounds + 2))" --after 1500
rm -rf /dev/shm/gleaner-readpath-out
unmount
echo "load: $(load)"

fi
if want 4; then
echo
echo "== 4. network copy (network task, cache bypassed) of ${clean_mb} MiB from disk"
n="" ncp=""
for r in $(seq 1 "$rounds"); do
  drop_caches
  n+=" $("$bench" copy "$work/src/clean.bin" "$work/n" --net | grep -o 'seconds=[0-9.]*' | cut -d= -f2)"
  [[ $r -eq 1 ]] && { cmp -s "$work/src/clean.bin" "$work/n/clean.bin" && echo "identical: yes" || echo "identical: NO"; }
  rm -rf "$work/n"
  ncp+=" $(timed sh -c "cp '$work/src/clean.bin' '$work/cp.bin' && sync")"; rm -f "$work/cp.bin"
done
tn=$(echo $n | median); tncp=$(echo $ncp | median)
printf '%-40s %9.2f s %9.1f MB/s\n' "network task (flushes to disk)" "$tn" "$(awk "BEGIN { print $size / 1e6 / $tn }")"
printf '%-40s %9.2f s %9.1f MB/s   speed ratio %.2fx\n' "cp && sync" "$tncp" "$(awk "BEGIN { print $size / 1e6 / $tncp }")" \
       "$(awk "BEGIN { print $tncp / $tn }")"
echo "(rounds: net=[$n] cp+sync=[$ncp])"
echo "load: $(load)"

fi
rm -f "$work/src/clean.bin"
if want 5; then
echo
echo "== 5. ${bad_sectors} bad sectors in ${bad_mb} MiB (sector fallback, zero fill, pause 1 ms)"
bsize=$((bad_mb * 1048576))
head -c "$bsize" /dev/urandom > "$work/src/bad.bin"
awk -v n="$bad_sectors" -v s="$bsize" 'BEGIN { srand(7); for (i = 0; i < n; i++) printf "file=bad.bin eio=%d+512\n", int(rand() * (s / 512)) * 512 }' > "$work/bad.cfg"
echo "file=bad.bin delay=0" > "$work/none.cfg"
on="" off="" clean="" pon="" poff="" ddp="" req="" ratio="" fratio=""
field() { grep -o "$1=[0-9.]*" "$2" | cut -d= -f2; }
# What the file system was asked for during one copy: reads, failed reads, size/attribute requests.
requests() { grep '^bad.bin ' "$mnt/.faultfs-stats" | sed 's/^bad.bin //; s/served=[0-9]* //; s/ dup=.*attrs=/ attrs=/'; }
for r in $(seq 1 "$rounds"); do
  mount_faults "$work/none.cfg"
  c_r=$("$bench" copy "$mnt/bad.bin" "$work/clean" --no-fast --zeroes --pause 1 | grep -o 'seconds=[0-9.]*' | cut -d= -f2)
  clean+=" $c_r"
  rm -rf "$work/clean"
  # The cost of one request of the mount (a sector read around the cache), measured in the same round.
  req_r=$(timed dd if="$mnt/bad.bin" of=/dev/null bs=512 count=20000 iflag=direct)
  req+=" $req_r"
  mount_faults "$work/bad.cfg"
  "$bench" copy "$mnt/bad.bin" "$work/on" --no-fast --zeroes --pause 1 > "$work/on.txt"
  on+=" $(field seconds "$work/on.txt")"; pon+=" $(field paused "$work/on.txt")"
  requests > "$work/on.req"
  mount_faults "$work/bad.cfg"
  "$bench" copy "$mnt/bad.bin" "$work/off" --no-fast --zeroes --pause 1 --no-large-reads > "$work/off.txt"
  off+=" $(field seconds "$work/off.txt")"; poff+=" $(field paused "$work/off.txt")"
  requests > "$work/off.req"
  # Ratios within the round (the load of a shared machine changes between rounds).
  on_r=$(field seconds "$work/on.txt"); pon_r=$(field paused "$work/on.txt")
  lr=$(( $(field reads "$work/off.req") + $(field attrs "$work/off.req") ))
  ratio+=" $(awk "BEGIN { print $on_r / ($c_r + $pon_r) }")"
  fratio+=" $(awk "BEGIN { print $on_r / ($c_r + $pon_r + $lr * $req_r / 20000) }")"
  # A peer over the same faults: dd reads the same blocks through the same
  # mount, without pauses and without sector fallback (it gives up whole blocks).
  mount_faults "$work/bad.cfg"
  ddp+=" $(timed dd if="$mnt/bad.bin" of=/dev/null bs=5120 iflag=direct conv=noerror,sync)"
  if [[ $r -eq 1 ]]; then
    echo "large reads:    $(cat "$work/on.txt")"
    echo "                requests: $(cat "$work/on.req")"
    echo "no large reads: $(cat "$work/off.txt")"
    echo "                requests: $(cat "$work/off.req")   (the logical reads the copy must make)"
    cmp -s "$work/on/bad.bin" "$work/off/bad.bin" && echo "outputs byte-identical: yes" || echo "outputs byte-identical: NO"
  fi
  rm -rf "$work/on" "$work/off"
done
unmount
ton=$(echo $on | median); toff=$(echo $off | median); tclean=$(echo $clean | median)
ppon=$(echo $pon | median); ppoff=$(echo $poff | median); tdd=$(echo $ddp | median)
treq=$(awk "BEGIN { print $(echo $req | median) / 20000 }")
printf '%-40s %9.2f s\n' "no faults (same medium)" "$tclean"
# The goal: the clean time plus the pauses the copy took, as long as they
# really lasted in the same run (+5 %).
printf '%-40s %9.2f s   pauses %.2f s; %.3fx of (clean + pauses)\n' \
       "with large reads" "$ton" "$ppon" "$(awk "BEGIN { print $ton / ($tclean + $ppon) }")" \
       "without large reads" "$toff" "$ppoff" "$(awk "BEGIN { print $toff / ($tclean + $ppoff) }")"
printf '%-40s %9.2f s   (no pauses, whole blocks given up)\n' "dd bs=5120 iflag=direct conv=noerror,sync" "$tdd"
# Per bad sector: requests with and without large reads; the failed ones
# beyond the logical sequence's are large reads that met the damage.
for m in on off; do
  reads=$(field reads "$work/$m.req"); eio=$(field eio "$work/$m.req"); attrs=$(field attrs "$work/$m.req")
  printf '%-40s %9.2f requests per bad sector, %.2f of them failed, %.3f size requests\n' \
         "requests, large reads $m (last round)" "$(awk "BEGIN { print ($reads + $attrs) / $bad_sectors }")" \
         "$(awk "BEGIN { print $eio / $bad_sectors }")" "$(awk "BEGIN { print $attrs / $bad_sectors }")"
done
# What the logical reads alone cost on this mount: each is one request
# (the copy must make them one after the other: each depends on the last).
lreads=$(( $(field reads "$work/off.req") + $(field attrs "$work/off.req") ))
printf '%-40s %9.1f us per request (dd bs=512 iflag=direct, same rounds)\n' "one request of the mount" "$(awk "BEGIN { print $treq * 1e6 }")"
printf '%-40s %9.2f s   = clean + pauses + %d logical reads; with large reads %.3fx of it\n' \
       "floor of the logical read sequence" "$(awk "BEGIN { print $tclean + $ppon + $lreads * $treq }")" "$lreads" \
       "$(awk "BEGIN { print $ton / ($tclean + $ppon + $lreads * $treq) }")"
printf '%-40s %9.3fx of (clean + pauses), %.3fx of the floor (medians of the rounds'"'"' own ratios)\n' \
       "with large reads, round by round" "$(echo $ratio | median)" "$(echo $fratio | median)"
echo "(rounds: clean=[$clean] on=[$on] off=[$off] pauses on=[$pon] off=[$poff] dd=[$ddp] dd 20000 requests=[$req])"
echo "load after: $(load)"
rm -f "$work/src/bad.bin"

# The same density of damage where the cache cannot be bypassed (a file
# system without direct I/O, such as an iso9660 disc): a failed read costs
# the whole page, and the system's read-ahead meets the damage first. Once,
# on a smaller file, against the same faults read around the cache.
pmb=${PAGE_MB:-16}
psectors=$((bad_sectors * pmb / bad_mb))
head -c "$((pmb * 1048576))" /dev/urandom > "$work/src/bad.bin"
awk -v n="$psectors" -v s="$((pmb * 1048576))" 'BEGIN { srand(7); for (i = 0; i < n; i++) printf "file=bad.bin eio=%d+512\n", int(rand() * (s / 512)) * 512 }' > "$work/pbad.cfg"
{ echo "cached=yes"; cat "$work/pbad.cfg"; } > "$work/pcached.cfg"
echo
echo "${psectors} bad sectors in ${pmb} MiB, read around the cache and through it (one run each):"
for m in pbad pcached; do
  mount_faults "$work/$m.cfg"
  drop_caches
  "$bench" copy "$mnt/bad.bin" "$work/$m" --no-fast --zeroes --pause 1 > "$work/$m.txt"
  printf '  %-26s %s; %s\n' "$([[ $m == pbad ]] && echo "around the cache:" || echo "through the page cache:")" \
         "bad ranges $(field bad "$work/$m.txt"), $(field seconds "$work/$m.txt") s" "requests: $(requests)"
  rm -rf "$work/$m"
done
unmount
rm -f "$work/src/bad.bin"
fi
