# Shell helpers shared by the benchmark scripts (sourced, not run).

# Drops the page cache so a run reads from the medium (needs root; without it
# the figures include cached reads). DROP_CACHES_STRICT=1 makes that an error.
drop_caches() {
  sync
  if ! echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; then
    [ "${DROP_CACHES_STRICT:-0}" = 1 ] && { echo "cannot drop the page cache (run as root)" >&2; exit 1; }
  fi
  return 0
}
now() { date +%s.%N; }
# Elapsed seconds of "$@" (page cache dropped first); its output is discarded.
timed() {
  drop_caches
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || true
  t1=$(now)
  awk "BEGIN { print $t1 - $t0 }"
}
# The median of the numbers on standard input (blank- or line-separated).
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# The machine's load averages, printed beside figures.
load() { uptime | sed 's/.*load average: //'; }
