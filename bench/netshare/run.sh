#!/usr/bin/env bash
# The network task on a share behind a slow link, beside cp of the same file
# from the same share in the same run:
#  clean: gleaner-cli net against cp and cp && sync -f (rounds alternate,
#         medians), and ssh cat of the file over the same link (the line as a
#         stream, without the share's requests);
#  cuts:  CUTS cuts of CUT_S seconds each (the first CUT_GAP_S seconds after
#         the start, then CUT_GAP_S seconds of link between them): gleaner-cli
#         net against a cp loop (cp again after a failure, after the same
#         1 s pause as the network task's attempts); bytes the link delivered
#         and time against the floor (the file at line rate plus the outage).
#
# The share: sshfs (defaults plus reconnect) to an sshd of its own on
# loopback, through bench/netshare/link.py (RATE_MBIT, RTT_MS; a cut resets
# every connection and refuses new ones until it ends).
#
# Usage: bash bench/netshare/run.sh [BUILD_DIR]   (as root: sshd, page-cache drops)
# Env:   FILE_MB (512), RATE_MBIT (200), RTT_MS (10), ROUNDS (3), CUT_ROUNDS (1),
#        CUTS (3), CUT_S (10), CUT_GAP_S (5), PARTS ("clean cuts"), WORK (under /var/tmp)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/release}
file_mb=${FILE_MB:-512}
rate=${RATE_MBIT:-200}
rtt=${RTT_MS:-10}
rounds=${ROUNDS:-3}
cut_rounds=${CUT_ROUNDS:-1}
cuts=${CUTS:-3}
cut_s=${CUT_S:-10}
cut_gap=${CUT_GAP_S:-5}
parts=${PARTS:-clean cuts}
cli=$build/cli/gleaner-cli
[[ -x $cli ]] || { echo "bench/netshare: no $cli (build gleaner-cli in Release first)" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || { echo "bench/netshare: run as root (sshd, dropping the page cache)" >&2; exit 1; }
for tool in /usr/sbin/sshd sshfs ssh-keygen python3 fusermount3; do
  command -v "$tool" >/dev/null || { echo "bench/netshare: needs $tool (openssh-server, sshfs)" >&2; exit 1; }
done
. "$here/bench/lib.sh"

work=${WORK:-$(mktemp -d /var/tmp/gleaner-netshare-bench-XXXXXX)}
mnt=$work/mnt
sshd_pid="" link_pid="" cutter_pid=""
cleanup() {
  [[ -n $cutter_pid ]] && kill "$cutter_pid" 2>/dev/null || true
  mountpoint -q "$mnt" 2>/dev/null && { fusermount3 -u "$mnt" || fusermount3 -uz "$mnt"; } || true
  [[ -n $link_pid ]] && kill "$link_pid" 2>/dev/null || true
  [[ -n $sshd_pid ]] && kill "$sshd_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/share" "$work/out" "$work/state" "$mnt" /run/sshd
export XDG_STATE_HOME=$work/state
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The server: its own keys and configuration, loopback only.
ssh-keygen -q -t ed25519 -N '' -f "$work/hostkey"
ssh-keygen -q -t ed25519 -N '' -f "$work/key"
cp "$work/key.pub" "$work/authorized_keys"
sshd_port=$(free_port)
cat > "$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $sshd_port
HostKey $work/hostkey
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile $work/sshd.pid
Subsystem sftp internal-sftp
EOF
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
link_port=$(free_port)
python3 "$here/bench/netshare/link.py" "$link_port" "$sshd_port" "$rate" "$rtt" "$work/link.stats" &
link_pid=$!
for _ in $(seq 100); do [[ -s $work/link.stats ]] && break; sleep 0.1; done

ssh_opts=(-F /dev/null -i "$work/key" -p "$link_port" -o StrictHostKeyChecking=no
          -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o BatchMode=yes)
sshfs "root@127.0.0.1:$work/share" "$mnt" -o reconnect -o ssh_command="ssh ${ssh_opts[*]}" \
  -o ServerAliveInterval=5 -o ServerAliveCountMax=3
mountpoint -q "$mnt" || { echo "bench/netshare: sshfs did not mount" >&2; exit 1; }

size=$((file_mb << 20))
head -c "$size" /dev/urandom > "$work/share/file.bin"
src=$mnt/file.bin
out=$work/out/file.bin
delivered() { sleep 0.3; cut -d' ' -f1 "$work/link.stats"; }
# Seconds and bytes the link delivered for one run of "$@" (page cache dropped
# first); "same" or "DIFFERENT" after comparing the copy with the file.
# Sets: t b ok
run_one() {
  rm -rf "$work/out"; mkdir -p "$work/out"
  drop_caches
  local b0 t0
  b0=$(delivered)
  t0=$EPOCHREALTIME
  "$@" >"$work/run.out" 2>&1 || true
  t=$(awk "BEGIN { printf \"%.2f\", $EPOCHREALTIME - $t0 }")
  b=$(( $(delivered) - b0 ))
  if cmp -s "$work/share/file.bin" "$out"; then ok=same; else ok=DIFFERENT; fi
}
gleaner() { "$cli" net --flat --on-exists overwrite "$src" --to "$work/out"; }
cp_once() { cp "$src" "$out"; }
cp_sync() { cp "$src" "$out" && sync -f "$out"; }
ssh_cat() { ssh "${ssh_opts[@]}" root@127.0.0.1 cat "$work/share/file.bin" > "$out"; }
cp_loop() { until cp "$src" "$out"; do sleep 1; done; }
# Cuts the link on the schedule, in the background.
cutter() {
  for _ in $(seq "$cuts"); do
    sleep "$cut_gap"; kill -USR1 "$link_pid"
    sleep "$cut_s"; kill -USR2 "$link_pid"
  done
}
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
row() { printf '%-34s %9s %11s %12s %9s %s\n' "$@"; }
line_s=$(awk "BEGIN { printf \"%.2f\", $size * 8 / ($rate * 1e6) }")

echo "== share over a ${rate} Mbit/s link, ${rtt} ms round trip; ${file_mb} MiB file"
echo "   cores $(nproc), load $(load); line rate alone: ${line_s} s"

if [[ " $parts " == *" clean "* ]]; then
  declare -A times bytes oks
  tools=(gleaner cp_once cp_sync ssh_cat)
  for r in $(seq "$rounds"); do
    for tool in "${tools[@]}"; do
      run_one "$tool"
      times[$tool]+="$t "; bytes[$tool]+="$b "; oks[$tool]+="$ok "
    done
  done
  g=$(median <<< "${times[gleaner]}")
  echo "== clean copy, medians of $rounds rounds (load $(load))"
  row tool "time s" "MB/s" "delivered" "speed" "copies"
  for tool in "${tools[@]}"; do
    tm=$(median <<< "${times[$tool]}")
    bm=$(median <<< "${bytes[$tool]}")
    row "$tool" "$tm" "$(awk "BEGIN { printf \"%.1f\", $size / 1e6 / $tm }")" \
        "$(ratio "$bm" "$size")x" "$(ratio "$tm" "$g")x" "${oks[$tool]}"
  done
  echo "   (speed: the tool's time over gleaner's; above 1 gleaner is faster)"
fi

if [[ " $parts " == *" cuts "* ]]; then
  outage=$((cuts * cut_s))
  floor=$(awk "BEGIN { printf \"%.2f\", $line_s + $outage }")
  echo "== $cuts cuts of ${cut_s} s (load $(load)); floor: ${line_s} s + ${outage} s = ${floor} s"
  row tool "time s" "vs floor" "delivered" "vs file" "copy"
  for r in $(seq "$cut_rounds"); do
    for tool in gleaner cp_loop; do
      cutter & cutter_pid=$!
      run_one "$tool"
      kill "$cutter_pid" 2>/dev/null || true; wait "$cutter_pid" 2>/dev/null || true; cutter_pid=""
      kill -USR2 "$link_pid"
      row "$tool" "$t" "$(ratio "$t" "$floor")x" "$b" "$(ratio "$b" "$size")x" "$ok"
    done
  done
  echo "   (goals for gleaner: delivered <= 1.05x the file, time <= 1.10x the floor)"
fi
