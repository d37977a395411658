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
# A click at height $2 on the row named $1 ("first", "second"): the caption
# turns from $3 to the row's module, and the details side changes from the
# picture $4. Sets $shown to the module.
click_row() {
  xdotool mousemove --window "$modules" 30 "$2" mousedown 1 mouseup 1
  shown=$(picked "$3") || fail "a click on the $1 row left the caption at \"$shown\""
  # The details are painted after the caption changes; on a loaded machine
  # that may take a while: up to 5 s.
  for _ in $(seq 1 50); do
    right "$1"
    cmp -s "$shots/$4.png" "$shots/$1.png" || break
    sleep 0.1
  done
  cmp -s "$shots/$4.png" "$shots/$1.png" && fail "a click on the $1 row left the details of the $4 picture"
  echo "ok: a click on the $1 row shows $shown"
}
# The list starts 5 dialog units (8 pixels) in; at y 32 lies its second
# row, at y 14 its first, for any row height from 11 to 22 pixels.
click_row second 32 "Vindrel Modules" before
second=$shown
sleep 1.5
click_row first 14 "$second" second
first=$shown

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
