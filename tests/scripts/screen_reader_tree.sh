#!/usr/bin/env bash
# What a screen reader hears of the program: under a virtual display, with a
# session bus and an accessibility bus of the check's own, the program's
# windows read over AT-SPI as a screen reader reads them. The main window is
# a frame named "Vindrel" holding the named process list with its three
# column headers; Details, Modules, Priority and About, each opened in turn
# with the keyboard for a child this check started, are dialogs named by
# their captions with their controls in tab order (the template's) and their
# buttons as push buttons named by their texts; the box asking before a
# termination is read with its text and buttons, and No leaves the child
# running.
#
# Skipped (exit 77), saying what is missing, only on a machine without the
# tools (scripts/setup --tests installs them).
set -u
binary="$1"
build="$2"
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib/xdriver.bash"
missing=()
for tool in Xvfb xdotool dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -e /usr/share/dbus-1/services/org.a11y.Bus.service ]] || missing+=("the accessibility bus (at-spi2-core)")
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=("pyatspi for /usr/bin/python3 (python3-pyatspi)")
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "skipped: missing ${missing[*]} (scripts/setup --tests installs them)"
  exit 77
fi
make_work config runtime bin
cp "$here/lib/xdriver.bash" "$here/lib/a11y_tree.py" "$work/"
copy_child_program r

cat >"$work/drive.sh" <<'EOF'
set -u
binary="$1"
bin="$2"
name="$3"
here=$(dirname "$0")
source "$here/xdriver.bash"
own_child_and_program
typing_delay_ms=100 typing_pause=0.5

# The tree of window $1 (role|name, as a11y_tree.py prints it), or of every
# window of the program without $1.
tree() {
  /usr/bin/python3 "$here/a11y_tree.py" "$pid" "$@"
}
# Calls fail unless the tree in $1 holds the lines given, in that order
# (each line whole, indentation left out; others may come between).
expect_lines() {
  local tree="$1" what="$2" line at=0 found
  shift 2
  mapfile -t lines < <(sed 's/^ *//' <<<"$tree")
  for line in "$@"; do
    found=""
    while [[ $at -lt ${#lines[@]} ]]; do
      at=$((at + 1))
      [[ "${lines[at - 1]}" == "$line" ]] && { found=1; break; }
    done
    [[ -n "$found" ]] || fail "$what: no \"$line\" where expected in the tree read:"$'\n'"$tree"
  done
}
# Opens Process > $1 (the menu item's letter) for the selected child and
# waits for the dialog captioned $2; sets $dialog.
open_process_dialog() {
  xdotool key alt+p; sleep 0.3; xdotool key "$1"
  dialog=$(wait_window "$2") || fail "no window \"$2\" after Process > $1"
}
close_dialog() {
  xdotool windowfocus --sync "$dialog" >/dev/null 2>&1
  sleep 0.3
  xdotool key Escape
  wait_no_window "$1" || fail "\"$1\" stayed open after Esc"
  focus_main
}

# The session's accessibility bus, started as a session starts it. Qt serves
# it when a screen reader has turned it on (a setting of the desktop's);
# here the program is told to serve it always.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null ||
  fail "the accessibility bus does not start"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

start_child_and_program

main_tree=$(tree "frame|Vindrel") || fail "the main window is not a frame named Vindrel: $main_tree"
expect_lines "$main_tree" "main window" "frame|Vindrel" "tree|Process list" \
  "table column header|Process" "table column header|Priority" "table column header|Threads"
echo "ok: the main window is a frame named Vindrel; the list is named, with its three column headers"

type_name "$name"
open_process_dialog d "$bin/$name"
details=$(tree "dialog|$bin/$name") || fail "Details is not a dialog named by its caption: $details"
expect_lines "$details" "Details" "dialog|$bin/$name" "label|Process id" "label|Size of heap and modules" \
  "push button|Ok"
close_dialog "$bin/$name"
echo "ok: Details is a dialog named by its caption, the child's path, with its lines and Ok"

open_process_dialog m "Vindrel Modules"
modules=$(tree "dialog|Vindrel Modules") || fail "Modules is not a dialog named by its caption: $modules"
# The list comes before the group box drawn behind it, as the tab order has it,
# and the box counts what the list holds (3 modules here, more where the
# child loads the sanitizers' libraries).
listed=$(grep -c '^ *list item|' <<<"$modules")
expect_lines "$modules" "Modules" "dialog|Vindrel Modules" "list|" "list item|$name" "panel|$listed modules total" \
  "label|Select a module to view it's details" "label|Module status"
close_dialog "Vindrel Modules"
echo "ok: Modules is a dialog named by its caption, its list (with the child's program) before its group box"

open_process_dialog p "Change process priority"
priority=$(tree "dialog|Change process priority") || fail "Priority is not a dialog named by its caption: $priority"
expect_lines "$priority" "Priority" "dialog|Change process priority" "push button|Idle priority" \
  "push button|Normal" "push button|High" "push button|Realtime"
close_dialog "Change process priority"
echo "ok: Priority is a dialog named by its caption, its four buttons in tab order"

xdotool key alt+h; sleep 0.3; xdotool key a
dialog=$(wait_window "About Vindrel") || fail "no About dialog after Help > About"
about=$(tree "dialog|About Vindrel") || fail "About is not a dialog named by its caption: $about"
expect_lines "$about" "About" "dialog|About Vindrel" "label|Vindrel 1.5 (17.12.00)" \
  "label|Copyright (C) 2000 Brannor. Free to use." "push button|Ok"
close_dialog "About Vindrel"
echo "ok: About is a dialog named by its caption, with its lines and Ok"

xdotool key alt+p; sleep 0.3; xdotool key t
box=$(wait_window "Termination verification") || fail "no box after Process > Terminate"
question="About to terminate $name\\n\\nAre you still certain that you want to terminate process?"
asked=$(tree "alert|Termination verification") || fail "the box is not read as an alert named by its caption: $asked"
expect_lines "$asked" "the box" "alert|Termination verification" "label|$question" "push button|Yes" "push button|No"
xdotool windowfocus --sync "$box" >/dev/null 2>&1
sleep 0.3
xdotool key Escape
wait_no_window "Termination verification" || fail "the box stayed open after Esc"
sleep 0.5
kill -0 "$child" 2>/dev/null || fail "the child ended although the box was answered No"
echo "ok: the box is read with its caption, its text and Yes and No; Esc answered No"
quit_with_escape
EOF

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS \
  -u QT_LINUX_ACCESSIBILITY_ALWAYS_ON -u QT_ACCESSIBILITY -u NO_AT_BRIDGE \
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  timeout 180 bash "$here/lib/own_display.sh" dbus-run-session -- bash "$work/drive.sh" "$binary" "$work/bin" "$name"
