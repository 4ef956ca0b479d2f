#!/usr/bin/env bash
# The soak, run by hand (not in CI): tpx7xx-soak streams the debug tool's window from a private
# ct-sim in demo mode under a private virtual X server for SECONDS (default an hour), then
# prints its figures; logs land in OUT (default build/soak).
#   bench/soak/soak.sh [SECONDS] [OUT]
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_RUN=${1:-3600}
OUT=${2:-build/soak}
BIN=${TPX_BIN_DIR:-$PWD/build/bin}
. bench/soak/start-sim.sh
TPX_CT_SIM="$sock" TPX_BIN_DIR="$BIN" xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$BIN/tpx7xx-soak" "$SECONDS_RUN" "$OUT" 2> "$OUT/soak-samples.txt"
