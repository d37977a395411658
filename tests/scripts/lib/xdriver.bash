# Sourced by the scripted checks that drive the program on a virtual display
# (not a check itself: the checks are the scripts/*.sh beside this folder).
# The first two are for the scripts ctest runs; the rest for the driving
# scripts they write and run on a display of their own (own_display.sh),
# which source a copy of this file put beside them.

# Exits unless every tool named is on the PATH.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool missing (scripts/setup --tests installs it)"; exit 1; }
  done
}

# A work directory, removed on exit, with the folders named made in it
# (owner only).
make_work() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -m 700 "${@/#/$work/}"
}

# A copy of the tests' child program in $work/bin under a name no other
# process here begins with: "qz", six random letters, then $1 (one letter
# of the script's own). Sets $name.
copy_child_program() {
  name="qz$(tr -dc 'a-z' </dev/urandom | head -c 6)$1"
  cp "$build/children/vdchild" "$work/bin/$name"
}

# Gone, or a zombie: it has ended.
ended() {
  [[ ! -e /proc/$1/stat ]] && return 0
  [[ $(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) == Z ]]
}
# Waits up to 10 s for process $1 to end; fails if it has not.
wait_ended() {
  for _ in $(seq 1 100); do
    ended "$1" && return 0
    sleep 0.1
  done
  ended "$1"
}
# Waits up to 10 s for process $1 to be gone; fails if it is still there.
wait_gone() {
  for _ in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$1" 2>/dev/null
}

# Waits for a window of the program named exactly $1; echoes its id. The
# program's windows carry the id window_pid (its id where it runs).
wait_window() {
  local found=""
  for _ in $(seq 1 100); do
    found=$(xdotool search --all --onlyvisible --pid "$window_pid" --name "^$1\$" 2>/dev/null | head -1)
    [[ -n "$found" ]] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
wait_no_window() {
  for _ in $(seq 1 100); do
    [[ -z $(xdotool search --all --onlyvisible --pid "$window_pid" --name "^$1\$" 2>/dev/null) ]] && return 0
    sleep 0.1
  done
  return 1
}
# Waits for the program's main window and sets $main to it; once the first
# tick has rebuilt the list, gives it the focus. The script's fail is called
# when it does not show.
wait_main() {
  main=$(wait_window Vindrel) || fail "no window named Vindrel after 10 s"
  sleep 1.5
  focus_main
}
# A box of the program's on screen (captioned Vindrel, not the main window):
# echoes its id, nothing when none shows.
find_box() {
  xdotool search --all --onlyvisible --pid "$window_pid" --name '^Vindrel$' 2>/dev/null | grep -v "^$main\$" | head -1
}
# Without a window manager nothing gives the focus back to the main window
# ($main) when a box or dialog closes; do what one would.
focus_main() {
  xdotool windowfocus --sync "$main" >/dev/null 2>&1
  sleep 0.3
}
# Esc in the main window must end the program ($pid, a child of the driving
# script) with exit code 0; else the script's fail is called.
quit_with_escape() {
  local status
  focus_main
  xdotool key Escape
  wait_gone "$pid" || fail "Esc did not end the program"
  wait "$pid"
  status=$?
  pid=""
  [[ "$status" == 0 ]] || fail "exit code $status after Esc, expected 0"
  echo "ok: quit with exit code 0"
}
# Type-ahead: letters typed within a moment of each other form one search,
# typing_delay_ms apart; then typing_pause seconds for the selection to follow.
type_name() {
  sleep 0.6
  xdotool type --delay "$typing_delay_ms" "$1"
  sleep "$typing_pause"
}

# Commands act on what is selected, and the scripts may act only on their own
# children: before a command, Process > Details must open captioned with the
# path $1 of the child typed (the program's own word on what is selected),
# else the script's fail is called. Closes it and focuses the main window.
expect_selected() {
  local details others
  xdotool key alt+p; sleep 0.3; xdotool key d
  if ! details=$(wait_window "$1"); then
    others=$(xdotool search --all --onlyvisible --pid "$window_pid" --name '.*' getwindowname %@ 2>/dev/null | tr '\n' ' ')
    fail "the selection is not $1 (the program's windows: $others)"
  fi
  xdotool windowfocus --sync "$details" >/dev/null 2>&1
  sleep 0.3
  xdotool key Escape
  wait_no_window "$1" || fail "the details dialog stayed open"
  focus_main
}

# Calls the script's fail unless process $1 has $2 threads, every one of them
# at nice $3.
expect_threads_at() {
  local threads=0 task nice
  for task in /proc/$1/task/*; do
    nice=$(sed 's/.*) //' "$task/stat" | cut -d' ' -f17)
    [[ "$nice" == "$3" ]] || fail "thread ${task##*/} of $1 runs at nice $nice, not $3"
    threads=$((threads + 1))
  done
  [[ $threads -eq $2 ]] || fail "$threads threads in $1, expected $2"
}
# The same at idle priority (nice 19).
expect_idle_threads() {
  expect_threads_at "$1" "$2" 19
}

# For a driving script that starts one child ($child) and the program ($pid):
# both are killed when the script ends, and fail says why it stops.
own_child_and_program() {
  pid="" child=""
  trap 'for p in $child $pid; do kill -9 "$p" 2>/dev/null; done; wait 2>/dev/null' EXIT
  fail() { echo "FAIL: $*"; exit 1; }
}
# Starts the child "$bin/$name" (sleeping) and the program, and waits for
# its main window.
start_child_and_program() {
  "$bin/$name" sleep &
  child=$!
  "$binary" &
  pid=$!
  window_pid=$pid
  wait_main
}
# That, and the child selected by typing its name; Details must then name it
# (expect_selected).
start_and_select_child() {
  start_child_and_program
  type_name "$name"
  expect_selected "$bin/$name"
}
