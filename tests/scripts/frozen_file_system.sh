#!/usr/bin/env bash
# Under a virtual display: a program runs from a FUSE file system of this
# script's own, which then stops answering every request, as one whose
# server hung or whose host went away. The window shows and lists it, Details
# and Modules on it open, Terminate ends it, and Esc ends the program with
# exit code 0, all while the file system is still frozen: nothing the
# program does waits on it.
#
# Everything runs in a pid and mount namespace of its own, so the frozen
# mount is seen by nothing else on the machine. Acts only on the child it
# started itself.
set -u
binary="$1"
build="$2"
skipped=77
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib/xdriver.bash"
need_tools Xvfb xdotool unshare
[[ $(id -u) == 0 ]] || { echo "skipped: a FUSE mount of the check's own needs root here"; exit $skipped; }
[[ -c /dev/fuse ]] || { echo "skipped: no /dev/fuse on this machine"; exit $skipped; }
[[ -x "$build/children/frozen_fs" ]] || { echo "skipped: frozen_fs was not built (no libfuse3)"; exit $skipped; }
if ! unshare --pid --fork --mount-proc true 2>/dev/null; then
  echo "skipped: no pid namespace of our own here (unshare --pid --mount-proc)"; exit $skipped
fi
make_work config runtime fs
cp "$here/lib/xdriver.bash" "$work/"

cat >"$work/drive.sh" <<'EOF_DRIVE'
set -u
binary="$1" build="$2" fs="$3"
pid="" child="" server=""
cleanup() {
  for p in $pid $child $server; do
    kill -9 "$p" 2>/dev/null
  done
  umount -l "$fs" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }
source "$(dirname "$0")/xdriver.bash"
typing_delay_ms=60 typing_pause=0.3
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
frozen() { kill -0 "$server" 2>/dev/null || fail "the frozen file system gave up: something waited on it"; }
# Waits for window $1 and fails unless it showed within $2 ms of $3.
expect_window_within() {
  local shown
  wait_window "$1" >/dev/null || fail "no window \"$1\""
  shown=$(( $(now_ms) - $3 ))
  (( shown <= $2 )) || fail "\"$1\" took $shown ms, more than $2 ms"
  echo "ok: \"$1\" shown in $shown ms"
}

mount --make-rprivate /
"$build/children/frozen_fs" "$fs" vdfrozen="$build/children/vdchild" >/dev/null &
server=$!
for _ in $(seq 1 50); do
  mountpoint -q "$fs" && break
  sleep 0.1
done
mountpoint -q "$fs" || fail "the FUSE file system did not mount"
cat "$fs/vdfrozen" >/dev/null  # every page cached, so the child never waits on it
"$fs/vdfrozen" sleep &
child=$!
sleep 0.3
kill -USR1 "$server"
sleep 0.2
frozen

started=$(now_ms)
"$binary" &
pid=$!
window_pid=$pid
expect_window_within Vindrel 2000 "$started"
main=$(wait_window Vindrel)
sleep 1.5
focus_main

type_name vdfr
opened=$(now_ms)
xdotool key alt+p; sleep 0.3; xdotool key d
expect_window_within "$fs/vdfrozen" 1300 "$opened"
details=$(wait_window "$fs/vdfrozen")
xdotool windowfocus --sync "$details" >/dev/null 2>&1; sleep 0.3
xdotool key Escape
wait_no_window "$fs/vdfrozen" || fail "Details stayed open"
focus_main
frozen

opened=$(now_ms)
xdotool key alt+p; sleep 0.3; xdotool key m
expect_window_within "Vindrel Modules" 1300 "$opened"
modules=$(wait_window "Vindrel Modules")
xdotool windowfocus --sync "$modules" >/dev/null 2>&1; sleep 0.3
# Modules are listed in the order the program maps them: its own file first.
# Down picks the second (the first is current but not yet picked), Up then
# the first; each pick shows its details, the dialog captioned with its path.
xdotool key Down; sleep 0.3; xdotool key Up
picked=""
for _ in $(seq 1 20); do
  picked=$(xdotool getwindowname "$modules" 2>/dev/null)
  [[ "$picked" == "$fs/vdfrozen" ]] && break
  sleep 0.1
done
[[ "$picked" == "$fs/vdfrozen" ]] || fail "picking the program's own module showed nothing (caption: $picked)"
echo "ok: the program's own module picked"
xdotool key Escape
wait_no_window "$picked" || fail "Modules stayed open"
focus_main
frozen

xdotool key alt+p; sleep 0.3; xdotool key t
wait_window "Termination verification" >/dev/null || fail "no termination prompt"
xdotool key Return
wait_ended "$child" || fail "the child still runs after Yes"
child=""
echo "ok: the child on the frozen file system terminated"
focus_main
frozen

quit_with_escape
frozen
echo "ok: the file system was still frozen when the program had ended"
EOF_DRIVE

env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
  timeout 120 bash "$here/lib/own_display.sh" unshare --pid --mount --fork --mount-proc --kill-child \
  bash "$work/drive.sh" "$binary" "$build" "$work/fs"
