#!/usr/bin/env bash
# Under a virtual display, with real pointer events: a child is selected by
# typing its name, Process > Modules opens, and a click on the list's second
# row, then on its first, each shows that module: the dialog's caption
# becomes the module's path (one the child has mapped, another for each
# row) and its details are drawn in place of the count (the dialog's right
# part changes with each pick).
#
# The child is a copy of the tests' child program under a name made for this
# run, which nothing else here has. Acts only on that child, and only reads.
set -u
binary="$1"
build="$2"
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib/xdriver.bash"
need_tools Xvfb xdotool
make_work config runtime bin shots
cp "$here/lib/xdriver.bash" "$work/"
copy_child_program m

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

xdotool key alt+p; sleep 0.3; xdotool key m
modules=$(wait_window "Vindrel Modules") || fail "no modules dialog after Process > Modules"
sleep 1  # time enough to paint
eval "$(xdotool getwindowgeometry --shell "$modules")"
# The details side: right of the list, which takes the left third.
right() {
  "$grab" "$modules" "$shots/$1.png" $((WIDTH / 3 + 10)) 0 $((WIDTH - WIDTH / 3 - 10)) "$HEIGHT" >/dev/null ||
    fail "no picture of the modules dialog"
}
# A row's module: the caption turns from $1 to a path the child has mapped.
picked() {
  local shown=""
  for _ in $(seq 1 30); do
    shown=$(xdotool getwindowname "$modules" 2>/dev/null)
    if [[ "$shown" == /* && "$shown" != "$1" ]] && grep -qF " $shown" "/proc/$child/maps"; then
      echo "$shown"
      return 0
    fi
    sleep 0.1
  done
  echo "$shown"
  return 1
}
right before
# The list starts 5 dialog units (8 pixels) in; at y 32 lies its second
# row, at y 14 its first, for any row height from 11 to 22 pixels.
xdotool mousemove --window "$modules" 30 32 mousedown 1 mouseup 1
second=$(picked "Vindrel Modules") || fail "a click on the second row left the caption at \"$second\""
sleep 0.3
right second
cmp -s "$shots/before.png" "$shots/second.png" && fail "a click on the second row showed no details"
echo "ok: a click on the second row shows $second"
sleep 1.5
xdotool mousemove --window "$modules" 30 14 mousedown 1 mouseup 1
first=$(picked "$second") || fail "a click on the first row left the caption at \"$first\""
sleep 0.3
right first
cmp -s "$shots/second.png" "$shots/first.png" && fail "a click on the first row left the second's details"
echo "ok: a click on the first row shows $first"

xdotool windowfocus --sync "$modules" >/dev/null 2>&1
sleep 0.3
xdotool key Escape
wait_no_window "$first" || fail "the modules dialog stayed open"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
quit_with_escape
EOF

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  timeout 120 bash "$here/lib/own_display.sh" bash "$work/drive.sh" "$binary" "$work/bin" "$name" \
  "$build/tools/screenshots/vindrel_xgrab" "$work/shots"
