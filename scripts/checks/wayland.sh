#!/usr/bin/env bash
# Vindrel under a Wayland compositor: weston, headless, with a runtime folder
# and socket of this check's own (no other session is touched).
#  - The window tests that show the list filling, every menu command opening
#    its window, each way of quitting saving the settings (WinMain answering
#    0), the stored place kept, run on Qt's Wayland platform.
#  - The program itself, started as a desktop starts it (WAYLAND_DISPLAY set,
#    no DISPLAY, no QT_QPA_PLATFORM), opens its window natively: the
#    compositor hears of a top-level window titled "Vindrel". A picture of the
#    screen goes to <build>/screenshots/wayland_main.png.
# Prints what each step cost.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${VINDREL_BUILD_DIR:-build-test}
[[ -f "$build/CMakeCache.txt" ]] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
command -v weston >/dev/null || { echo "wayland: weston missing (scripts/setup --tests installs it)"; exit 1; }

elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

start=$(date +%s.%N)
cmake --build "$build" -j "$(nproc)" --target vindrel vindrel_ui_tests >/dev/null
echo "wayland: build took $(elapsed "$start") s"

work=$(mktemp -d)
weston_pid=""
program_pid=""
cleanup() {
  # Only the processes this check started.
  for pid in $program_pid $weston_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime" "$work/config" "$work/shots"
socket="vindrel-check-$$"

# --use-pixman: the headless backend draws nothing without a renderer, and
# a screenshot needs one; --debug offers the screenshooter protocol.
start=$(date +%s.%N)
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" \
  weston --backend=headless-backend.so --use-pixman --socket="$socket" --idle-time=0 \
         --width=1024 --height=768 --debug --log="$work/weston.log") >/dev/null 2>&1 &
weston_pid=$!
for _ in $(seq 1 100); do
  [[ -S "$work/runtime/$socket" ]] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -S "$work/runtime/$socket" ]]; then
  echo "wayland: FAIL: weston did not open its socket:"; cat "$work/weston.log" 2>/dev/null; exit 1
fi
echo "wayland: weston headless on socket $socket after $(elapsed "$start") s"

in_session() {
  env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY="$socket" \
    XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 "$@"
}

# The window tests, on the Wayland platform. None may be skipped: a skip
# would mean they did not run under the compositor.
tests=(
  'SessionTest.*' 'WaylandPlaceTest.*'
  'ScriptedMainWindowTest.ListShowsEachRecordsTitlePriorityThreadsAndKindIcon'
  'ScriptedMainWindowTest.StatusReadsVindrelUntilTheFirstTickThenTheCount'
  'ScriptedMainWindowTest.EverySortCommandAndHeaderClickRecapturesAndOrders'
  'ScriptedMainWindowTest.EachWayOfQuittingEndsWithOneAndSavesTheSettings'
  'ScriptedMainWindowTest.FirstRunShowsTheDefaultPlaceAndWidths'
  'ScriptedMainWindowTest.ColumnWidthsAChangeAndTheSortKeyAreStored'
  'MainWindowTest.ListShowsAChildOfOursWithItsTitleKindPriorityAndThreads'
  'ScriptedDialogsTest.DetailsOpenFromTheCommandAndFromDoubleClicksOnListAndStatusBar'
  'ModulesDialogTest.ListsModulesInCaptureOrderAndShowsEachPick'
  'ScriptedActTest.PriorityDialogEndsWithoutAChangeOnEscCloseBoxAndEnter'
  'ActTest.TerminationAnsweredNoLeavesTheChildRunning'
)
filter=$(IFS=:; echo "${tests[*]}")
start=$(date +%s.%N)
if ! in_session VINDREL_UI_TESTS_PLATFORM=wayland timeout 240 "$build/tests/vindrel_ui_tests" \
       --gtest_filter="$filter" >"$work/tests.log" 2>&1; then
  echo "wayland: FAIL: the window tests under the compositor:"; cat "$work/tests.log"; exit 1
fi
if grep -q '^\[  SKIPPED \]' "$work/tests.log"; then
  echo "wayland: FAIL: window tests were skipped, so they did not run on Wayland:"
  grep '^\[  SKIPPED \]' "$work/tests.log"; exit 1
fi
# Each test named ran and passed here (a renamed test would otherwise drop
# out of the filter unseen).
for pattern in "${tests[@]}"; do
  regex=$(sed -e 's/\./\\./g' -e 's/\*/.*/g' <<<"$pattern")
  grep -qE "^\[       OK \] $regex " "$work/tests.log" ||
    { echo "wayland: FAIL: no window test $pattern passed under the compositor"; exit 1; }
done
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$work/tests.log")
echo "wayland: ${passed:-0} window tests passed on Qt's Wayland platform in $(elapsed "$start") s"

# The program as a desktop starts it. WAYLAND_DEBUG=client has the Wayland
# library log each request the program sends the compositor.
start=$(date +%s.%N)
in_session WAYLAND_DEBUG=client "$build/vindrel" >/dev/null 2>"$work/program.log" &
program_pid=$!
titled=""
for _ in $(seq 1 100); do
  kill -0 "$program_pid" 2>/dev/null || break
  if grep -q 'xdg_toplevel@[0-9]*\.set_title("Vindrel")' "$work/program.log"; then
    titled=yes
    break
  fi
  sleep 0.1
done
if [[ -z "$titled" ]]; then
  echo "wayland: FAIL: the program opened no Wayland window titled Vindrel:"
  grep -v '^\[' "$work/program.log" | head -20; exit 1
fi
echo "wayland: the program opened its window natively after $(elapsed "$start") s"
# Time to draw its list, then a picture of the screen.
sleep 2
kill -0 "$program_pid" 2>/dev/null || { echo "wayland: FAIL: the program ended by itself"; exit 1; }
mkdir -p "$build/screenshots"
if (cd "$work/shots" && in_session timeout 20 weston-screenshooter >/dev/null 2>&1); then
  shot=$(ls "$work/shots"/*.png 2>/dev/null | head -1)
  if [[ -n "$shot" ]]; then
    cp "$shot" "$build/screenshots/wayland_main.png"
    echo "wayland: screenshot in $build/screenshots/wayland_main.png"
  fi
else
  echo "wayland: no screenshot (weston-screenshooter failed); not a failure of the program"
fi
echo "ok"
