#!/usr/bin/env bash
# tpxctl stream --format tsv against a private ct-sim at its normal pace (one report per
# millisecond, as a full-speed CT) with moving fingers (--demo, so the controller stays in its
# active mode): frames, lost frames and the process's CPU time per frame.
#   bench/tpxctl-stream.sh [SECONDS] [SELECTION...]
# SECONDS defaults to 60; each SELECTION (default: the default one, then every stream) is one run.
# The build folder is TPX_BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TPX_BUILD_DIR:-build}
SECONDS_RUN=${1:-60}
shift || true
SELECTIONS=("$@")
[ ${#SELECTIONS[@]} -gt 0 ] || SELECTIONS=(status,xy counts,refs,deltas,status,xy,alp)

DIR=$(mktemp -d)
trap 'kill "$SIM" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$DIR"' EXIT
"$BUILD/bin/ct-sim" --demo --socket "$DIR/ct.sock" >"$DIR/sim.log" 2>&1 &
SIM=$!
for _ in $(seq 50); do [ -S "$DIR/ct.sock" ] && break; sleep 0.1; done
export TPX_CT_SIM=$DIR/ct.sock TPX_CT_LOCK_DIR=$DIR/locks

printf '%-34s %8s %8s %6s %10s %12s %10s\n' selection seconds frames lost frames/s "CPU/frame" "CPU share"
for sel in "${SELECTIONS[@]}"; do
  TIMEFORMAT='%U %S'
  { time "$BUILD/bin/tpxctl" stream --format tsv --select "$sel" --seconds "$SECONDS_RUN" -v \
      >"$DIR/out.tsv" 2>"$DIR/err.log"; } 2>"$DIR/time"
  read -r user sys <"$DIR/time"
  summary=$(grep -E '^tpxctl: [0-9]+ frames in' "$DIR/err.log" | tail -1)
  frames=$(echo "$summary" | awk '{print $2}')
  secs=$(echo "$summary" | awk '{print $5}')
  lost=$(echo "$summary" | awk '{print $8}')
  lines=$(($(wc -l <"$DIR/out.tsv") - 1))
  [ "$lines" -eq "$frames" ] || { echo "bench: $lines lines written for $frames frames" >&2; exit 1; }
  awk -v s="$sel" -v secs="$secs" -v f="$frames" -v l="$lost" -v u="$user" -v y="$sys" -v run="$SECONDS_RUN" 'BEGIN {
    cpu = u + y;
    printf "%-34s %8.1f %8d %6d %10.1f %9.1f us %9.2f %%\n", s, secs, f, l, f / secs, cpu * 1e6 / f, 100 * cpu / run }'
done
