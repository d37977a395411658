#!/usr/bin/env bash
# On a busy machine, under a virtual display, with the keyboard alone as a
# user would: a short-lived process starts every 0.3 s beside the program the
# whole time, so the count the program's tick sees changes most seconds and
# the list is rebuilt between the keystrokes. Type-ahead selects a child
# (the details dialog, captioned with its path, shows it is the one selected
# before anything acts on it), Process > Terminate, Enter: the child ends and the program keeps running.
# Type-ahead selects a threaded child, Process > Priority, the first button:
# every thread of it at idle (nice 19). Process > Details and Process >
# Modules open for the selected child.
#
# Nothing runs in a pid namespace of its own: the program must see the
# short-lived processes. It lists the machine's other processes too, so the
# children are copies of the tests' child program under names made for this
# run, which nothing else here has: typing a name picks that child, and the
# commands reach only it. Acts only on what it started.
set -u
binary="$1"
build="$2"
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib/xdriver.bash"
need_tools Xvfb xdotool
make_work config runtime bin
cp "$here/lib/xdriver.bash" "$work/"
# Two names of this run's own: "qz", six random letters, and what each is.
letters() { tr -dc 'a-z' </dev/urandom | head -c 6; }
run=$(letters)
victim_name="qz${run}v"
threads_name="qz${run}t"
cp "$build/children/vdchild" "$work/bin/$victim_name"
cp "$build/children/vdchild" "$work/bin/$threads_name"

cat >"$work/drive.sh" <<'EOF'
set -u
binary="$1"
bin="$2"
victim_name="$3"
threads_name="$4"
pid="" victim="" threaded="" churn=""
cleanup() {
  for p in $churn $pid $victim $threaded; do
    kill -9 "$p" 2>/dev/null
  done
  wait 2>/dev/null
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

source "$(dirname "$0")/xdriver.bash"
# A box saying no process is selected: the selection was lost.
no_selection_box() {
  [[ -n $(find_box) ]]
}
# Type-ahead, slowly: the rebuilds that come between the letters must not
# break the search.
typing_delay_ms=150 typing_pause=0.5

# A short-lived process every 0.3 s, each living 0.7 s: the process count
# changes all the time.
( while :; do sleep 0.7 & sleep 0.3; done ) &
churn=$!
"$bin/$victim_name" sleep &
victim=$!
"$bin/$threads_name" threads 3 &
threaded=$!
"$binary" &
pid=$!
window_pid=$pid
wait_main

# Terminate the victim.
type_name "$victim_name"
expect_selected "$bin/$victim_name"
sleep 1.2  # a rebuild or two between the selection and the command
xdotool key alt+p; sleep 0.3; xdotool key t
if ! prompt=$(wait_window "Termination verification"); then
  no_selection_box && fail "the selection was lost: the program says no process is selected"
  fail "no termination prompt after Process > Terminate"
fi
# What a window manager would do: the box that shows takes the keyboard.
xdotool windowfocus --sync "$prompt" >/dev/null 2>&1
sleep 0.3
xdotool key Return
wait_ended "$victim" || fail "the child still runs after Yes (windows: $(xdotool search --all --onlyvisible --pid "$pid" --name '.*' getwindowname %@ 2>/dev/null | tr '\n' ' '))"
wait_no_window "Termination verification" || fail "the prompt stayed open"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
ended "$threaded" && fail "the other child ended too"
echo "ok: $victim_name terminated from the keyboard on a busy machine; the program runs on"

# Idle priority for the threaded child: the first button.
focus_main
type_name "$threads_name"
expect_selected "$bin/$threads_name"
sleep 1.2
xdotool key alt+p; sleep 0.3; xdotool key p
dialog=$(wait_window "Change process priority") || {
  no_selection_box && fail "the selection was lost: the program says no process is selected"
  fail "no priority dialog after Process > Priority"
}
sleep 1.2  # rebuilds under the open dialog
xdotool windowfocus --sync "$dialog" >/dev/null 2>&1
sleep 0.3
xdotool key space
wait_no_window "Change process priority" || fail "the priority dialog stayed open after Space"
no_selection_box && fail "the selection was lost under the priority dialog"
expect_idle_threads "$threaded" 4
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ok: every thread of $threads_name set to idle from the keyboard on a busy machine"

# Details, then modules, of the threaded child, still selected after the
# priority change and the rebuilds since: the details dialog is captioned
# with the process's path, and the modules dialog opens for the same
# selection (no notice that none is selected).
focus_main
sleep 1.2
xdotool key alt+p; sleep 0.3; xdotool key d
details=$(wait_window "$bin/$threads_name") || fail "no details dialog for $threads_name"
xdotool windowfocus --sync "$details" >/dev/null 2>&1
sleep 0.3
xdotool key Escape
wait_no_window "$bin/$threads_name" || fail "the details dialog stayed open"
echo "ok: details of $threads_name"
focus_main
xdotool key alt+p; sleep 0.3; xdotool key m
modules=$(wait_window "Vindrel Modules") || {
  no_selection_box && fail "the selection was lost: the program says no process is selected"
  fail "no modules dialog"
}
xdotool windowfocus --sync "$modules" >/dev/null 2>&1
sleep 0.3
xdotool key Escape
wait_no_window "Vindrel Modules" || fail "the modules dialog stayed open"
echo "ok: modules of $threads_name"

quit_with_escape
EOF

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  timeout 120 bash "$here/lib/own_display.sh" bash "$work/drive.sh" "$binary" "$work/bin" "$victim_name" "$threads_name"
