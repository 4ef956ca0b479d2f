#!/usr/bin/env bash
# Builds and starts a program (default tpx7xx-gui). With no CT simulator given in
# TPX_CT_SIM and no CT on USB, a private ct-sim is started and the program talks to it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TPX_BUILD_DIR:-build}
PROGRAM=${1:-tpx7xx-gui}
shift || true
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
BIN="$BUILD/bin"
# The build tree's registry stand-in names its own bin/ folder.
case "$BUILD" in /*) BUILD_PATH=$BUILD ;; *) BUILD_PATH=$PWD/$BUILD ;; esac
export TPX_REGISTRY=${TPX_REGISTRY:-$BUILD_PATH/etc/tpx7xx/registry.ini}

have_usb_ct() {
  # Vendor IDs of the CTs the programs accept.
  grep -qiE '^(2150|0483|04d8)$' /sys/bus/usb/devices/*/idVendor 2>/dev/null
}

if [ -z "${TPX_CT_SIM:-}" ] && ! have_usb_ct; then
  SOCK=$(mktemp -u "${XDG_RUNTIME_DIR:-/tmp}/ct-sim.XXXXXX")
  "$BIN/ct-sim" --socket "$SOCK" --demo &
  SIM_PID=$!
  trap 'kill $SIM_PID 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -S "$SOCK" ] && break; sleep 0.1; done
  export TPX_CT_SIM="$SOCK"
  echo "No CT found: using the simulator at $SOCK"
fi
"$BIN/$PROGRAM" "$@"
