#!/usr/bin/env bash
# Under a virtual display, with the keyboard alone as a user would: type the
# first letters of a child's name to select it, Process > Terminate by the
# menu's mnemonics, Enter for the box's default button (Yes); the child ends
# and the program keeps running. Then a threaded child: type-ahead, Process >
# Priority, Space on "Idle priority"; every thread of it runs at nice 19.
#
# The program and the two children run in a pid namespace of their own (with
# its own /proc), nested in the one this script's driving runs in: the program
# lists only itself, its namespace's first shell and the two children, so no
# tick rebuilds the list (and drops the selection) because something started
# or ended meanwhile, not even the tools that drive the keyboard. Acts only on
# the children it started itself.
set -u
binary="$1"
build="$2"
skipped=77
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib/xdriver.bash"
need_tools Xvfb xdotool unshare
if ! unshare --pid --fork --mount-proc true 2>/dev/null; then
  echo "skipped: no pid namespace of our own here (unshare --pid --mount-proc)"; exit $skipped
fi
make_work config runtime bin
cp "$here/lib/xdriver.bash" "$work/"
# Names no other process here begins with, so a few letters pick each.
cp "$build/children/vdchild" "$work/bin/kbvictim"
cp "$build/children/vdchild" "$work/bin/kbthreads"

cat >"$work/drive.sh" <<'EOF'
set -u
binary="$1"
bin="$2"
pid="" victim="" threaded="" session=""
cleanup() {
  for p in $pid $victim $threaded; do
    kill -9 "$p" 2>/dev/null
  done
  [[ -n "$session" ]] && kill -9 "$session" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }
source "$(dirname "$0")/xdriver.bash"
typing_delay_ms=60 typing_pause=0.3

# The session's first shell starts the children and the program, and leaves
# the program's exit code behind; when it ends, its namespace ends with it.
unshare --pid --fork --mount-proc --kill-child bash -c \
  '"$1/kbvictim" sleep & "$1/kbthreads" threads 3 & "$2"; echo $? >"$3"' \
  session "$bin" "$binary" "$bin/exit_code" &
session=$!
# Our ids for the three, found by their names among this namespace's few
# processes (all started by this script).
for _ in $(seq 1 100); do
  pid=$(pgrep -x vindrel) victim=$(pgrep -x kbvictim) threaded=$(pgrep -x kbthreads)
  [[ -n "$pid" && -n "$victim" && -n "$threaded" ]] && break
  sleep 0.1
done
[[ -n "$pid" && -n "$victim" && -n "$threaded" ]] || fail "the program and its two children did not start"
# The program names its windows with its id in its own namespace.
window_pid=$(awk '$1 == "NSpid:" { print $NF }' "/proc/$pid/status")
# The first tick rebuilds the list once; after it our count stays put.
wait_main

# Terminate the victim.
type_name kbv
xdotool key alt+p; sleep 0.3; xdotool key t
wait_window "Termination verification" >/dev/null || fail "no termination prompt after Process > Terminate"
xdotool key Return
wait_ended "$victim" || fail "the child still runs after Yes"
wait_no_window "Termination verification" || fail "the prompt stayed open"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
ended "$threaded" && fail "the other child ended too"
echo "ok: kbvictim terminated from the keyboard; the program runs on"

# Idle priority for the threaded child.
focus_main
type_name kbt
xdotool key alt+p; sleep 0.3; xdotool key p
wait_window "Change process priority" >/dev/null || fail "no priority dialog after Process > Priority"
sleep 0.3
xdotool key space
wait_no_window "Change process priority" || fail "the priority dialog stayed open after Space"
expect_idle_threads "$threaded" 4
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ok: every thread of kbthreads set to idle from the keyboard"

focus_main
xdotool key Escape
wait_gone "$pid" || fail "Esc did not end the program"
pid=""
wait "$session"
session=""
status=$(cat "$bin/exit_code" 2>/dev/null)
[[ "$status" == 0 ]] || fail "exit code ${status:-unknown} after Esc, expected 0"
echo "ok: quit with exit code 0"
EOF

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  timeout 120 bash "$here/lib/own_display.sh" unshare --pid --fork --mount-proc --kill-child bash "$work/drive.sh" "$binary" "$work/bin"
