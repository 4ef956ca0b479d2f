#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: programs alone in /usr/bin, data
# in /usr/share/tpx7xx, the registry stand-in kept as a configuration file, dependencies from
# shlibs, the udev scripts.
#   scripts/package.sh [--install]
# --install then installs it with apt-get (root or sudo) and runs the installed-program test
# against /usr. The build folder is TPX_BUILD_DIR (default build), already built.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TPX_BUILD_DIR:-build}
case "$BUILD" in /*) ;; *) BUILD=$PWD/$BUILD ;; esac
INSTALL=0
[ "${1:-}" = "--install" ] && INSTALL=1

fail() { echo "package: $*" >&2; exit 1; }

rm -f "$BUILD"/tpx7xx_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null) || fail "cpack failed"
DEB=$(ls "$BUILD"/tpx7xx_*.deb)
echo "package: built $DEB"

# File list: nothing but the four programs under /usr/bin.
FILES=$(dpkg-deb -c "$DEB" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }')
BIN=$(printf '%s\n' "$FILES" | grep '^\./usr/bin/.' | sort | tr '\n' ' ')
[ "$BIN" = "./usr/bin/Imprinter ./usr/bin/ct-sim ./usr/bin/tpx7xx-gui ./usr/bin/tpxctl " ] \
  || fail "unexpected entries under /usr/bin: $BIN"
for f in "./usr/share/tpx7xx/Memory Map/memorymapFinal.csv" \
         "./usr/share/tpx7xx/TPX7XX Firmware/TPX710_G200_Trackpad_40_15_2_2_BL.hex" \
         ./etc/tpx7xx/registry.ini ./usr/lib/udev/rules.d/70-korvan-ct.rules \
         ./usr/share/applications/com.korvan.tpx7xxgui.desktop ./usr/share/applications/com.korvan.imprinter.desktop \
         ./usr/share/metainfo/com.korvan.tpx7xxgui.metainfo.xml ./usr/share/metainfo/com.korvan.imprinter.metainfo.xml \
         ./usr/share/man/man1/tpxctl.1 ./usr/share/bash-completion/completions/tpxctl; do
  printf '%s\n' "$FILES" | grep -qxF "$f" || fail "missing $f"
done
[ "$(printf '%s\n' "$FILES" | grep -c '^\./usr/share/tpx7xx/TPX7XX Firmware/.*\.hex$')" -eq 12 ] \
  || fail "expected twelve firmware images"

# Control data.
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for d in libqt6core6 libqt6widgets6 libhidapi-hidraw0 libudev1 qt6-qpa-plugins; do
  [[ ",$DEPENDS," == *[\ ,]$d[\ ,\(]* ]] || fail "Depends lacks $d: $DEPENDS"
done
[ "$(dpkg-deb -I "$DEB" conffiles)" = "/etc/tpx7xx/registry.ini" ] || fail "registry.ini is not a conffile"
dpkg-deb -I "$DEB" postinst | grep -q 'udevadm trigger' || fail "postinst does not trigger udev"
echo "package: contents and control data OK (Depends: $DEPENDS)"

[ "$INSTALL" -eq 1 ] || exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq --no-install-recommends "$DEB" >/dev/null || fail "apt-get install failed"
for p in tpx7xx-gui Imprinter ct-sim tpxctl; do
  [ "$(command -v "$p")" = "/usr/bin/$p" ] || fail "$p is not on the PATH from /usr/bin"
done
TPX_INSTALLED_PREFIX=/usr QT_QPA_PLATFORM=offscreen "$BUILD/tests/tst_installedprograms" \
  || fail "the installed programs failed their test"
echo "package: installed and tested"
