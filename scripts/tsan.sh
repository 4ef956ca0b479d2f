#!/usr/bin/env bash
# ThreadSanitizer run of the programs' threads: the stream reader and its hand-off, the data
# log's writer, the capture writer, the programming thread, hot-plug during each. Builds into build-tsan/ (only
# what these tests need) and runs them; every report is printed and fails the run.
#   scripts/tsan.sh [CTEST-ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TPX_TSAN_BUILD_DIR:-build-tsan}
TESTS=(tst_streamprocess tst_korvandevlist tst_simct_ctlink tst_datalogger tst_session tst_devicerun
       tst_programmingrun tst_programmer tst_captureformat tst_capturereplay)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTPX_SANITIZE=thread \
  -DTPX_BUILD_BENCH=OFF ${TPX_CMAKE_ARGS:-} > /dev/null
cmake --build "$BUILD" -j "${TPX_JOBS:-$(nproc)}" --target ct-sim Imprinter "${TESTS[@]}"
# Tests start child programs (QProcess) from a process with threads; the child only execs.
# Every process, the simulators and Imprinter the tests start among them, writes its reports to
# a file of its own.
logs="$(cd "$BUILD" && pwd)/tsan-logs"
rm -rf "$logs" && mkdir -p "$logs"
export TSAN_OPTIONS="suppressions=$PWD/cmake/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1 history_size=4 die_after_fork=0 log_path=$logs/report"
regex="^($(IFS='|'; echo "${TESTS[*]}"))\$"
cd "$BUILD"
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j 1 -R "$regex" "$@" 2>&1 | tee tsan.log || status=$?
reports=$(cat "$logs"/report.* 2>/dev/null | grep -c "WARNING: ThreadSanitizer" || true)
cat "$logs"/report.* 2>/dev/null || true
echo "tsan.sh: $reports ThreadSanitizer report(s), $(ls "$logs" | wc -l) process(es) reporting"
[ "$reports" -eq 0 ] && exit $status
exit 1
