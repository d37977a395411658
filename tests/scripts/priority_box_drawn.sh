#!/usr/bin/env bash
# Under a virtual display, with the keyboard alone: a child is selected and
# Process > Priority opened; the child ends under the open dialog, ticks
# rebuild the list, and Space presses "Idle priority". Nothing is selected
# any more, so the dialog raises "You haven't selected a process!": that box
# must be drawn (a window left unpainted is black all over here), Enter
# closes it and the dialog, and the program runs on.
#
# The child is a copy of the tests' child program under a name made for this
# run, which nothing else here has: typing it picks that child. The priority
# is asked of nothing: the child has ended before the button is pressed.
set -u
binary="$1"
build="$2"
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib/xdriver.bash"
need_tools Xvfb xdotool
make_work config runtime bin shots
cp "$here/lib/xdriver.bash" "$work/"
copy_child_program b

cat >"$work/drive.sh" <<'EOF'
set -u
binary="$1"
bin="$2"
name="$3"
grab="$4"
shots="$5"
source "$(dirname "$0")/xdriver.bash"
own_child_and_program
typing_delay_ms=100 typing_pause=0.5

start_and_select_child

xdotool key alt+p; sleep 0.3; xdotool key p
dialog=$(wait_window "Change process priority") || fail "no priority dialog after Process > Priority"
kill -9 "$child"
wait "$child" 2>/dev/null
child=""
sleep 2.5  # ticks rebuild the list without the child
xdotool windowfocus --sync "$dialog" >/dev/null 2>&1
sleep 0.3
xdotool key space
box=""
for _ in $(seq 1 50); do
  box=$(find_box)
  [[ -n "$box" ]] && break
  sleep 0.1
done
[[ -n "$box" ]] || fail "no box after Idle priority for an ended child"
sleep 1  # time enough to paint
shot=$("$grab" "$box" "$shots/box.png") || fail "no picture of the box"
black=$(sed -n 's/.*, \([0-9]*\)% black).*/\1/p' <<<"$shot")
[[ -n "$black" && "$black" -lt 50 ]] || fail "the box is not drawn: $shot"
echo "ok: the box raised from the priority dialog is drawn ($shot)"
xdotool windowfocus --sync "$box" >/dev/null 2>&1
sleep 0.3
xdotool key Return
wait_no_window "Change process priority" || fail "the priority dialog stayed open after the box"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
focus_main
xdotool key Escape
wait_gone "$pid" || fail "Esc did not end the program"
echo "ok: the box and the dialog closed; the program ran on and quit"
EOF

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  timeout 120 bash "$here/lib/own_display.sh" bash "$work/drive.sh" "$binary" "$work/bin" "$name" \
  "$build/tools/screenshots/vindrel_xgrab" "$work/shots"
