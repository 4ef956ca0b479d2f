#!/usr/bin/env bash
# The command line's soak, run by hand: `tpxctl stream` of every stream from a private ct-sim in
# demo mode for SECONDS (default an hour) into /dev/null, its resident memory sampled every
# 10 s; prints the frames, the lost frames, the first (after 3 minutes) and last figure and the
# slope, and fails on lost frames, an error or growth.
#   bench/soak/soak_tpxctl.sh [SECONDS] [OUT]
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_RUN=${1:-3600}
OUT=${2:-build/soak-tpxctl}
BIN=${TPX_BIN_DIR:-$PWD/build/bin}
. bench/soak/start-sim.sh
export TPX_CT_SIM="$sock" TPX_CT_LOCK_DIR="$OUT/locks"

"$BIN/tpxctl" stream --format tsv --select counts,refs,deltas,status,xy,alp --seconds "$SECONDS_RUN" -v \
  > /dev/null 2> "$OUT/tpxctl.err" &
ctl=$!
# Reports the simulator could not queue because the reader fell 64 behind (its own count, for
# the busiest open handle: asked while tpxctl still reads).
overflowed() {
  python3 - "$sock" 2>/dev/null <<'PY' || echo "?"
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.settimeout(5)
s.connect(sys.argv[1])
s.send(b"CONTROL")
s.send(b"status ct=1")
reply = s.recv(4096).decode()
print(next((w.split("=", 1)[1] for w in reply.split() if w.startswith("overflowed=")), "?"))
PY
}
overflow="?"
start=$(date +%s)
: > "$OUT/rss.txt"
while kill -0 $ctl 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' /proc/$ctl/status 2>/dev/null || true)
  [ -n "$rss" ] && echo "$(( $(date +%s) - start )) $rss" >> "$OUT/rss.txt"
  now=$(overflowed); [ "$now" != "?" ] && kill -0 $ctl 2>/dev/null && overflow=$now
  sleep 10
done
status=0
wait $ctl || status=$?

summary=$(grep -E '^tpxctl: [0-9]+ frames in' "$OUT/tpxctl.err" | tail -1 || true)
lost=$(echo "$summary" | sed -E 's/.* ([0-9]+) lost$/\1/')
# Least-squares slope of the samples after the first three minutes, in KiB per hour.
read -r first last slope < <(awk '$1 >= 180 { n++; x=$1/3600; y=$2; sx+=x; sy+=y; sxx+=x*x; sxy+=x*y;
    if (n==1) f=y; l=y }
  END { d=n*sxx-sx*sx; s=(n>1 && d!=0) ? (n*sxy-sx*sy)/d : 0; printf "%d %d %.0f\n", f, l, s }' "$OUT/rss.txt")
echo "soak-tpxctl: $summary"
echo "soak-tpxctl: reports the simulator could not queue because the reader fell behind: $overflow"
echo "soak-tpxctl: resident memory after 3 min ${first} KiB, at the end ${last} KiB, slope ${slope} KiB/hour"
grep -v -E '^tpxctl: [0-9]+ frames in' "$OUT/tpxctl.err" | sed 's/^/soak-tpxctl: log: /' || true
if [ "$status" -eq 0 ] && [ "${lost:-1}" -eq 0 ] && [ "${slope%.*}" -lt 1024 ]; then
  echo "soak-tpxctl: PASS"
else
  echo "soak-tpxctl: FAIL (exit $status)"
  exit 1
fi
