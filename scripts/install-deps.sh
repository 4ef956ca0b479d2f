#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the programs need.
# Idempotent and non-interactive; run as root or through sudo.
set -euo pipefail

PACKAGES=(
  g++ cmake make ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libqt6sql6-sqlite                            # captures: Qt SQL's SQLite driver (a plugin)
  libgl1-mesa-dev libgl1-mesa-dri libglu1-mesa-dev
  libhidapi-dev libudev-dev
  p7zip-full openssl
  xvfb xauth dbus-daemon
  libbenchmark-dev
  clang-format
  clang libclang-rt-14-dev                     # the fuzz targets (libFuzzer, sanitizers)
  dpkg-dev file desktop-file-utils appstream   # the package (shlibs) and its metadata checks
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { echo "install-deps: all packages present"; exit 0; }

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
