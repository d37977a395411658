#!/usr/bin/env bash
# What an ordinary user gets when the kernel refuses a priority change or a
# termination: the program asks polkit, through pkexec and the helper beside
# it, and acts when polkit grants it. Run under a virtual display with the
# keyboard alone, the program as uid 65534 (nobody), against a system bus and
# a polkitd of the test's own whose only rule is one this script writes:
# - the rule grants, after a pause: Process > Priority > High on the user's
#   own threaded child sets every thread to nice -10, and while pkexec waits
#   the 1 s tick goes on rebuilding the list and the window is repainted
#   (children started meanwhile change what it shows);
# - the rule grants at once: Process > Terminate ends a child of root's, and
#   High on another child of the user's: the time from the button press to
#   the changed nice is printed;
# - the rule refuses: High and Terminate each raise the refusal box, nothing
#   changes, Enter closes the box and the program runs on, then quits with 0.
# Before the program, pkexec /usr/bin/id -u as 65534 shows the harness works:
# it prints 0 under the granting rule and fails with 127 under the refusing one.
#
# Nothing on the machine changes: everything runs in a mount and pid
# namespace of its own, with a tmpfs on /run (the bus's socket), the rule's
# folder bound over /etc/polkit-1/rules.d and an empty one over the packaged
# rules. When the script's namespace ends every process in it ends: the bus,
# polkitd, the program, pkexec and the children. The program and the helper
# are copied into a folder 65534 may enter; polkit is asked about the copy of
# the helper, by its path. Screenshots go to BUILD_DIR/polkit_elevation/.
#
# Skipped (exit 77, the reason printed) only where it does not run as root,
# where no mount and pid namespace can be made, where uid 65534 cannot be
# used (a user namespace), or where the system bus or polkitd cannot run.
set -u
binary="$1"
build="$2"
skipped=77
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/lib/xdriver.bash"
need_tools Xvfb xdotool unshare setpriv dbus-daemon dbus-send pkexec
polkitd=/usr/lib/polkit-1/polkitd
[[ -x "$polkitd" ]] || { echo "$polkitd missing (scripts/setup --tests installs it)"; exit 1; }
helper="$(dirname "$binary")/vindrel-act-on-process"
[[ -x "$helper" ]] || { echo "no helper beside the program: $helper"; exit 1; }
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: the system bus and polkitd are started as root in a namespace of the test's own; this runs as uid $(id -u)"
  exit $skipped
fi
if ! unshare --mount --pid --fork --mount-proc true 2>/dev/null; then
  echo "skipped: no mount and pid namespace of our own here (unshare --mount --pid --mount-proc)"; exit $skipped
fi

# Under /tmp, whatever TMPDIR says: 65534 must reach the copies and its home.
TMPDIR=/tmp make_work bin rules empty logs home runtime
chmod 755 "$work" "$work/bin" "$work/rules" "$work/empty"
if ! chown 65534:65534 "$work/home" "$work/runtime" 2>/dev/null; then
  echo "skipped: uid 65534 cannot own files here (a user namespace that does not map it)"; exit $skipped
fi
work=$(realpath "$work")
cp "$here/lib/xdriver.bash" "$work/"
cp "$binary" "$work/bin/vindrel"
cp "$helper" "$work/bin/vindrel-act-on-process"
# Names no other process here begins with, one for each part.
for name in qzhigh qzfast qzdeny qzroot qzkeep qzlate; do
  cp "$build/children/vdchild" "$work/bin/$name"
done
chmod 755 "$work/bin"/*
# A sanitizer build's leak suppressions, copied where 65534 can read them
# (the checkout may be in a folder it cannot enter).
if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
  cp "${BASH_REMATCH[1]}" "$work/lsan.supp"
  chmod 644 "$work/lsan.supp"
  export LSAN_OPTIONS="${LSAN_OPTIONS/suppressions=${BASH_REMATCH[1]}/suppressions=$work/lsan.supp}"
fi
shots="$build/polkit_elevation"
mkdir -p "$shots"
rm -f "$shots"/*.png

# The rules, one per phase: each answers for the generic action pkexec asks
# about, for the copy of the helper and for /usr/bin/id alone, and writes to
# polkitd's log what it was asked. Anything else falls to the default (an
# administrator's password, which no agent here can ask for: refused).
write_rule() {
  local file="$1" pause="$2" result="$3"
  cat >"$work/$file" <<RULE
// Written by the polkit elevation check for one run.
polkit.addRule(function(action, subject) {
    if (action.id != "org.freedesktop.policykit.exec")
        return polkit.Result.NOT_HANDLED;
    var program = action.lookup("program");
    if (program != "$work/bin/vindrel-act-on-process" && program != "/usr/bin/id")
        return polkit.Result.NOT_HANDLED;
    polkit.log("vindrel-check: " + subject.user + " asks for " + action.lookup("command_line"));
    if ($pause > 0)
        polkit.spawn(["/bin/sleep", "$pause"]);
    return polkit.Result.$result;
});
RULE
  chmod 644 "$work/$file"
}
write_rule grant-slow.rules 8 YES
write_rule grant.rules 0 YES
write_rule deny.rules 0 NO

cat >"$work/drive.sh" <<'EOF'
set -u
work="$1"
grab="$2"
shots="$3"
polkitd="$4"
bin="$work/bin"
helper="$bin/vindrel-act-on-process"
skipped=77
bus="" polkit="" pid="" children=""
cleanup() {
  for p in $pid $children $polkit $bus; do
    kill -9 "$p" 2>/dev/null
  done
  wait 2>/dev/null
}
trap cleanup EXIT
show_logs() {
  local log
  for log in "$work"/logs/*; do
    [[ -s "$log" ]] && { echo "--- ${log##*/}"; cat "$log"; }
  done
}
# What ran and what showed when it failed.
show_state() {
  echo "--- processes"
  ps -eo pid,ppid,user,stat,nice,args
  [[ -n "$pid" ]] || return
  echo "--- the program's windows"
  xdotool search --all --onlyvisible --pid "$pid" --name '.*' getwindowname %@ 2>/dev/null
}
fail() { echo "FAIL: $*"; show_state; show_logs; exit 1; }
skip() { echo "skipped: $*"; show_logs; exit $skipped; }
source "$work/xdriver.bash"
typing_delay_ms=100 typing_pause=0.5

# A pause that starts no process: the program lists this namespace's
# processes, and the fewer come and go the fewer rebuilds between keys.
mkfifo "$work/nap"
exec {nap_fd}<>"$work/nap"
nap() { read -r -t "$1" -u "$nap_fd"; }

# Runs what follows as 65534 in its place (setpriv execs it): the id $!
# gives is the program's.
as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# --- the bus and polkitd --------------------------------------------------

mount --make-rprivate / || skip "mount --make-rprivate / refused in our mount namespace"
mount -t tmpfs -o mode=755 vindrel-run /run || skip "no tmpfs on /run in our mount namespace"
mkdir -m 755 /run/dbus
mount --bind "$work/rules" /etc/polkit-1/rules.d || skip "cannot bind a folder over /etc/polkit-1/rules.d"
if [[ -d /usr/share/polkit-1/rules.d ]]; then
  mount --bind "$work/empty" /usr/share/polkit-1/rules.d || skip "cannot bind a folder over /usr/share/polkit-1/rules.d"
fi

bus=$(dbus-daemon --system --fork --print-pid 2>"$work/logs/dbus-daemon") ||
  skip "the system bus does not start here (dbus-daemon --system)"

polkit_answers() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q "boolean true"
}
# Starts polkitd afresh with rule $1 the only one; its log is logs/polkitd-$1.
start_polkit() {
  if [[ -n "$polkit" ]]; then
    kill "$polkit"
    wait "$polkit" 2>/dev/null
    polkit=""
    for _ in $(seq 1 100); do polkit_answers || break; nap 0.1; done
    polkit_answers && fail "the bus still names a polkitd after ours ended"
  fi
  cp "$work/$1" "$work/rules/00-vindrel-check.rules"
  polkit_log="$work/logs/polkitd-$1"
  "$polkitd" >"$polkit_log" 2>&1 &
  polkit=$!
  for _ in $(seq 1 100); do
    polkit_answers && return 0
    kill -0 "$polkit" 2>/dev/null || break
    nap 0.1
  done
  skip "polkitd does not start here ($polkitd, rule $1)"
}
# Fails unless the rule's log says nobody asked for the helper with $*
# (action and id; the process's creation time follows).
expect_asked() {
  grep -qF "vindrel-check: nobody asks for $helper $* " "$polkit_log" ||
    fail "polkit was not asked for $helper $* by nobody"
}

# --- the harness alone: pkexec as 65534 ----------------------------------

start_polkit grant.rules
out=$("${as_user[@]}" /usr/bin/pkexec /usr/bin/id -u 2>"$work/logs/pkexec-grant")
status=$?
[[ $status -eq 0 && "$out" == 0 ]] || fail "pkexec /usr/bin/id -u as 65534 under the granting rule: exit $status, printed '$out'"
echo "ok: pkexec /usr/bin/id -u as 65534 prints 0 under the granting rule"
start_polkit deny.rules
out=$("${as_user[@]}" /usr/bin/pkexec /usr/bin/id -u 2>"$work/logs/pkexec-deny")
status=$?
[[ $status -eq 127 && -z "$out" ]] || fail "pkexec /usr/bin/id -u as 65534 under the refusing rule: exit $status, printed '$out'"
echo "ok: pkexec /usr/bin/id -u as 65534 fails with 127 under the refusing rule"
rm -f "$work/logs/pkexec-grant" "$work/logs/pkexec-deny"

# --- the program -----------------------------------------------------------

# Children: "user" ones run as 65534, the others as root; the id goes to $child.
start_child() {
  local owner="$1"
  shift
  if [[ "$owner" == user ]]; then
    "${as_user[@]}" "$@" &
  else
    "$@" &
  fi
  child=$!
  children="$children $child"
}
# Every thread of $1 at nice $2: read with builtins only, to time it closely.
all_threads_at() {
  local task line
  for task in /proc/$1/task/*; do
    read -r line <"$task/stat" || return 1
    line=${line##*) }
    read -r -a fields <<<"$line"
    [[ "${fields[16]}" == "$2" ]] || return 1
  done
}
# What the program's boxes said: it writes each to its standard error.
boxes_saying() {
  grep -c -F -x "$1" "$work/logs/vindrel"
}
refusals() { boxes_saying "Cause: Access denied: the system does not permit this."; }
refusal_box() {
  xdotool search --all --onlyvisible --pid "$window_pid" --name '^Error: Error$' 2>/dev/null | head -1
}
# Waits up to 10 s for the refusal box; echoes its id.
wait_refusal_box() {
  local box
  for _ in $(seq 1 100); do
    box=$(refusal_box)
    [[ -n "$box" ]] && { echo "$box"; return 0; }
    nap 0.1
  done
  return 1
}
no_refusal_box() {
  [[ -z $(refusal_box) ]] || fail "a refusal box shows $1"
  [[ $(boxes_saying "[message box] Error: Error") == 0 ]] || fail "the program reported an error $1"
}
# pkexec, or the helper it became once polkit granted it.
elevating() { pgrep -x 'pkexec|vindrel-act-on-' | head -1; }
# Selects the child typed as $1, which Process > Details must show as $2.
select_child() {
  focus_main
  type_name "$1"
  expect_selected "$2"
}
# Process > Priority, and the focus on its third button, High: the button's
# press is left to the caller.
open_priority_on_high() {
  xdotool key alt+p; nap 0.3; xdotool key p
  dialog=$(wait_window "Change process priority") || fail "no priority dialog after Process > Priority"
  xdotool windowfocus --sync "$dialog" >/dev/null 2>&1
  nap 0.3
  xdotool key Tab; nap 0.1; xdotool key Tab; nap 0.3
}
# Process > Terminate and Enter on its question (Yes).
terminate_selected() {
  xdotool key alt+p; nap 0.3; xdotool key t
  prompt=$(wait_window "Termination verification") || fail "no termination prompt after Process > Terminate"
  xdotool windowfocus --sync "$prompt" >/dev/null 2>&1
  nap 0.3
  xdotool key Return
}
# Waits up to $1 s for pkexec, the program's, to end.
wait_elevation_over() {
  for _ in $(seq 1 $(($1 * 10))); do
    [[ -z $(elevating) ]] && return 0
    nap 0.1
  done
  fail "pkexec still runs after $1 s"
}
close_refusal_box() {
  local box
  box=$(refusal_box)
  xdotool windowfocus --sync "$box" >/dev/null 2>&1
  nap 0.3
  xdotool key Return
  wait_no_window 'Error: Error' || fail "the refusal box stayed open after Enter"
}

# The user's X authority (where the display has one), home, settings and
# runtime folder.
authority=()
if [[ -n "${XAUTHORITY:-}" && -f "$XAUTHORITY" ]]; then
  cp "$XAUTHORITY" "$work/home/.Xauthority"
  chown 65534:65534 "$work/home/.Xauthority"
  authority=(XAUTHORITY="$work/home/.Xauthority")
fi

start_child user "$bin/qzhigh" threads 3
high=$child
start_child user "$bin/qzfast" threads 2
fast=$child
start_child user "$bin/qzdeny" threads 2
deny=$child
start_child root "$bin/qzroot" sleep
rooted=$child
start_child root "$bin/qzkeep" sleep
kept=$child
start_polkit grant-slow.rules
"${as_user[@]}" env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/runtime" \
  "${authority[@]}" "$bin/vindrel" >"$work/logs/vindrel" 2>&1 &
pid=$!
window_pid=$pid
wait_main
[[ $(stat -c %u "/proc/$pid") == 65534 ]] || fail "the program does not run as 65534"
expect_threads_at "$high" 4 0

# High on the user's own child; polkit takes 8 s to grant it. Meanwhile the
# tick must go on: three children started while pkexec waits change the
# process count, so the list is rebuilt and the window must show it.
select_child qzhigh "$bin/qzhigh"
open_priority_on_high
xdotool key space
waiting=""
for _ in $(seq 1 50); do
  waiting=$(elevating)
  [[ -n "$waiting" ]] && break
  nap 0.1
done
[[ -n "$waiting" ]] || fail "no pkexec after High on the user's own child (windows: $(xdotool search --all --onlyvisible --pid "$window_pid" --name '.*' getwindowname %@ 2>/dev/null | tr '\n' ' '))"
nap 1.5
"$grab" "$main" "$shots/pending-before.png" >/dev/null || fail "no picture of the main window"
for _ in 1 2 3; do
  start_child root "$bin/qzlate" sleep
done
nap 2.5
"$grab" "$main" "$shots/pending-after.png" >/dev/null || fail "no picture of the main window"
"$grab" 0 "$shots/pending.png" >/dev/null || fail "no picture of the screen"
[[ $(cat "/proc/$waiting/comm" 2>/dev/null) == pkexec ]] || fail "pkexec ended before the window was seen to answer: the rule's pause is too short here"
cmp -s "$shots/pending-before.png" "$shots/pending-after.png" &&
  fail "while pkexec waited, three children started and the window stayed the same: no tick rebuilt the list, or it was not repainted"
echo "ok: while pkexec waits, the list is rebuilt and the window repainted (screen: $shots/pending.png)"
wait_elevation_over 15
wait_no_window "Change process priority" || fail "the priority dialog stayed open after polkit granted High"
no_refusal_box "after polkit granted High"
expect_threads_at "$high" 4 -10
expect_asked high "$high"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ok: High on the user's own threaded child, granted by polkit: every thread at nice -10"

# Terminate a child of root's, granted at once.
start_polkit grant.rules
select_child qzroot qzroot
terminate_selected
wait_ended "$rooted" || fail "root's child still runs after Terminate, Yes and polkit's grant"
wait_elevation_over 10
no_refusal_box "after polkit granted Terminate"
expect_asked terminate "$rooted"
ended "$kept" && fail "root's other child ended too"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ok: Terminate on root's child, granted by polkit: it ended"

# High granted at once: how long from the press to the changed nice.
select_child qzfast "$bin/qzfast"
open_priority_on_high
start=$(date +%s%N)
xdotool key space
changed=""
for _ in $(seq 1 2000); do
  all_threads_at "$fast" -10 && { changed=$(date +%s%N); break; }
  nap 0.005
done
[[ -n "$changed" ]] || fail "the threads of qzfast are not at nice -10 10 s after High"
wait_elevation_over 10
wait_no_window "Change process priority" || fail "the priority dialog stayed open after polkit granted High"
no_refusal_box "after polkit granted High at once"
expect_threads_at "$fast" 3 -10
echo "ok: High granted at once: $(((changed - start) / 1000000)) ms from the button press to nice -10 on every thread"

# The rule refuses: the refusal box, and nothing changes.
start_polkit deny.rules
select_child qzdeny "$bin/qzdeny"
open_priority_on_high
xdotool key space
box=$(wait_refusal_box) || fail "no refusal box after High refused by polkit"
[[ $(refusals) == 1 ]] || fail "the box after High refused by polkit does not say access was denied"
nap 1  # time enough to paint
shot=$("$grab" "$box" "$shots/refused.png") || fail "no picture of the refusal box"
black=$(sed -n 's/.*, \([0-9]*\)% black).*/\1/p' <<<"$shot")
[[ -n "$black" && "$black" -lt 50 ]] || fail "the refusal box is not drawn: $shot"
expect_asked high "$deny"
expect_threads_at "$deny" 3 0
close_refusal_box
wait_no_window "Change process priority" || fail "the priority dialog stayed open after the refusal box"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ok: High refused by polkit: the refusal box, every thread still at nice 0"

select_child qzkeep qzkeep
terminate_selected
box=$(wait_refusal_box) || fail "no refusal box after Terminate refused by polkit"
[[ $(refusals) == 2 ]] || fail "the box after Terminate refused by polkit does not say access was denied"
expect_asked terminate "$kept"
ended "$kept" && fail "root's child ended though polkit refused"
close_refusal_box
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "ok: Terminate refused by polkit: the refusal box, root's child still runs"

quit_with_escape
EOF

# The script's namespace: its first process only waits for the driving
# script (pkexec refuses a caller whose parent is process 1); when it ends,
# every process in the namespace ends.
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LC_ALL=C.UTF-8 \
  timeout 240 bash "$here/lib/own_display.sh" unshare --mount --pid --fork --mount-proc --kill-child \
  bash -c 'bash "$@" & wait $!' session "$work/drive.sh" "$work" \
  "$build/tools/screenshots/vindrel_xgrab" "$shots" "$polkitd"
status=$?
left=$(pgrep -a -f "$work/")
[[ -z "$left" ]] || { echo "FAIL: processes of the run outlived it:"; echo "$left"; exit 1; }
exit $status
