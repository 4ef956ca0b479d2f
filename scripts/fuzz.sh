#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) and runs them.
#   scripts/fuzz.sh [TARGET|all] [SECONDS]     default: all, 30 seconds per target
# Each run starts from the target's regression inputs (fuzz/corpus/TARGET) and the project's
# own fixtures; new inputs go to a work corpus in the build folder. A crash, a leak, undefined
# behaviour or a time-out fails the run; the input is kept as build-fuzz/artifacts/TARGET-*,
# to be added to fuzz/corpus/TARGET with a unit test.
set -euo pipefail
cd "$(dirname "$0")/.."
TARGET=${1:-all}
SECONDS_EACH=${2:-30}
BUILD=${TPX_FUZZ_BUILD_DIR:-build-fuzz}
ALL=(fuzz_hex fuzz_memorymap fuzz_stream fuzz_frame fuzz_sim_reports fuzz_sim_control
     fuzz_ini fuzz_settingsfile fuzz_hexexport fuzz_webupdate fuzz_archive_listing fuzz_minver fuzz_capture)

if [ "$TARGET" = all ]; then targets=("${ALL[@]}"); else targets=("$TARGET"); fi
for t in "${targets[@]}"; do
  [[ " ${ALL[*]} " == *" $t "* ]] || { echo "fuzz.sh: no target '$t' (${ALL[*]})" >&2; exit 2; }
done

mkdir -p "$BUILD"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTPX_FUZZ=ON -DTPX_BUILD_TESTS=OFF -DTPX_BUILD_BENCH=OFF ${TPX_CMAKE_ARGS:-} > "$BUILD/configure.log" \
  || { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j "${TPX_JOBS:-$(nproc)}" --target "${targets[@]}"

mkdir -p "$BUILD/artifacts"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/cmake/lsan.supp}
status=0
for t in "${targets[@]}"; do
  work="$BUILD/corpus/$t"
  mkdir -p "$work" "fuzz/corpus/$t"
  dirs=("$work" "fuzz/corpus/$t")
  [ -d "fuzz/seeds/$t" ] && dirs+=("fuzz/seeds/$t")
  # Seeds from the project's own fixtures.
  while IFS= read -r s; do [ -n "$s" ] && [ -d "$s" ] && dirs+=("$s"); done < <(
    case "$t" in
      fuzz_hex) printf '%s\n' tests/data/hex tests/data/hexexport tests/data/programmer ;;
      fuzz_memorymap) printf '%s\n' tests/data/device "data/Memory Map" ;;
      fuzz_ini) printf '%s\n' tests/data/platform tests/data/settingsfile ;;
      fuzz_settingsfile) printf '%s\n' tests/data/settingsfile ;;
      fuzz_hexexport) printf '%s\n' tests/data/hexexport ;;
    esac)
  echo "== $t: ${SECONDS_EACH}s"
  log="$BUILD/$t.log"
  if "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t-" "${dirs[@]}" > "$log" 2>&1; then
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | sed "s/^/   /"
  else
    echo "   FAILED: see $log" >&2
    tail -40 "$log" >&2
    status=1
  fi
done
exit $status
