#!/usr/bin/env bash
# Every figure of the program's weight, in one run:
#   1. start-up, idle CPU over a minute beside top -d 1 -b and the least work
#      two exact counts a second need, resident memory beside a minimal Qt
#      Widgets window (startup_and_idle.sh, 1,000 extra sleeping processes);
#   2. capture and refresh at 1,000, 3,000 and 10,000 extra sleeping children
#      beside a minimal /proc reader and ps, and the memory held at each size
#      (bench_scale; it raises the open-files and process limits to their hard
#      limits for itself);
#   3. the churn run under the sanitizer build: captures while children start
#      and exit at about 200 a second (VINDREL_CHURN_REFRESHES, default 10,000).
#   bench/lightness.sh [BUILD] [SANITIZER-BUILD]   (default build-test, build-asan)
# Builds what is missing first (the sanitizer build as scripts/test makes it).
# Takes about half an hour on two cores; run it on a machine otherwise quiet.
set -u
cd "$(dirname "$0")/.."
build="${1:-build-test}"
sanitizer_build="${2:-build-asan}"
refreshes="${VINDREL_CHURN_REFRESHES:-10000}"
jobs=$(nproc)

if [[ ! -x "$build/vindrel" || ! -x "$build/bench/bench_scale" || ! -x "$build/bench/peer_idle_floor" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build "$build" -j "$jobs" >/dev/null || { echo "the build failed"; exit 1; }
fi
if [[ ! -x "$sanitizer_build/tests/vindrel_unit_tests" ]]; then
    cmake -S . -B "$sanitizer_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVINDREL_SANITIZE=ON \
        -DVINDREL_BENCHMARKS=OFF >/dev/null &&
        cmake --build "$sanitizer_build" -j "$jobs" >/dev/null || { echo "the sanitizer build failed"; exit 1; }
fi

echo "== 1. start-up, idle CPU and memory"
bench/startup_and_idle.sh "$build/vindrel"
idle=$?

echo
echo "== 2. capture and refresh by the machine's size"
"$build/bench/bench_scale"
scale=$?

echo
echo "== 3. churn: $refreshes captures under the sanitizers while children start and exit"
started=$SECONDS
VINDREL_CHURN_REFRESHES="$refreshes" ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    "$sanitizer_build/tests/vindrel_unit_tests" --gtest_filter='ProcfsChurn.*' 2>&1 | tail -4
churn=${PIPESTATUS[0]}
echo "churn run: $((SECONDS - started)) s, exit status $churn (0: no finding, no fatal box, no stale id)"

exit $((idle != 0 || scale != 0 || churn != 0))
