#!/usr/bin/env bash
# vindrel.exe under Wine's 64-bit loader on a virtual display, in a fresh
# Wine prefix of its own:
#   - its window lists Wine's own processes, explorer.exe among them, and the
#     status bar counts them;
#   - Esc quits it with exit code 0, and the settings block lands in Wine's
#     registry under the program's key with the first-run defaults (read back
#     with Wine's reg);
#   - Wine reports the NT family by default: Modules, Priority and Terminate
#     each show their NT notice with its own caption and act on nothing;
#   - told to report the 95 family (Wine's Version setting for vindrel.exe),
#     the program lists a notepad this script started, and its Modules,
#     Priority and Terminate commands act on that notepad.
# The command checks run unless VINDREL_WINE_PROCESS_COMMANDS=0; then they
# are skipped and say so.
#
#   tests/windows/wine_run.sh BUILD [--screenshots FOLDER]
# BUILD holds windows/x86_64/vindrel.exe, windows/x86_64/wine_probe.exe and,
# for screenshots, tools/screenshots/vindrel_xgrab. With --screenshots the
# main window and the About box under Wine are saved into FOLDER as
# wine_main.png and wine_about.png, with their rectangles in wine_rects.txt.
#
# Runs only vindrel.exe, the check's probe and Wine's plain utilities
# (wineboot, reg, notepad); acts only on what it started; stops the prefix's
# Wine processes (wineserver -k) and removes the prefix at the end.
set -u
build=$(cd "$1" && pwd)
shots=""
if [[ "${2:-}" == "--screenshots" ]]; then
  mkdir -p "$3" && shots=$(cd "$3" && pwd)
fi

loader=$(command -v wine64 || true)
[[ -z "$loader" && -x /usr/lib/wine/wine64 ]] && loader=/usr/lib/wine/wine64
server=$(command -v wineserver || true)
[[ -z "$server" && -x /usr/lib/wine/wineserver64 ]] && server=/usr/lib/wine/wineserver64
if [[ -z "$loader" || -z "$server" ]]; then
  echo "wine: FAIL: Wine's 64-bit loader is missing (scripts/setup --tests installs wine64)"; exit 1
fi
display="$(cd "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib" && pwd)/own_display.sh"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "wine: FAIL: $tool is missing (scripts/setup --tests installs it)"; exit 1; }
done
for file in windows/x86_64/vindrel.exe windows/x86_64/wine_probe.exe; do
  [[ -f "$build/$file" ]] || { echo "wine: FAIL: $build/$file is not built"; exit 1; }
done

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer dialogs in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINE_LOADER="$loader" WINE_SERVER="$server" VINDREL_BUILD="$build" VINDREL_SHOTS="$shots"
cleanup() {
  [[ -d "$WINEPREFIX" ]] && "$server" -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/session.sh" <<'EOF'
set -u
wine() { "$WINE_LOADER" "$@"; }
# One probe serves every request of the session (see wine_probe.cpp): a probe
# per request would come and go as a process the program lists, and each
# change of the count rebuilds the list and clears the selection.
probe_pid=""
start_probe() {
  coproc PROBE { "$WINE_LOADER" "$VINDREL_BUILD/windows/x86_64/wine_probe.exe" serve 2>/dev/null; }
  probe_pid=$PROBE_PID
  exec {probe_in}>&"${PROBE[1]}" {probe_out}<&"${PROBE[0]}"
}
# Asks the probe; prints its answer and gives its exit status.
probe() {
  local IFS=$'\t' line
  printf '%s\n' "$*" >&"$probe_in" || return 1
  while IFS= read -r -t 60 line <&"$probe_out"; do
    line=${line%$'\r'}
    [[ "$line" == "--end "* ]] && return "${line#--end }"
    printf '%s\n' "$line"
  done
  return 1
}
exe="$VINDREL_BUILD/windows/x86_64/vindrel.exe"
tab=$'\t'
failed=0
fail() { echo "wine: FAIL: $*"; failed=1; }
pass() { echo "wine: $*"; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# Waits up to $1 seconds for the command after it to succeed.
within() {
  local deadline=$(( $(date +%s) + $1 )); shift
  while :; do
    "$@" && return 0
    (( $(date +%s) < deadline )) || return 1
    sleep 0.2
  done
}
listed() { probe list | cut -f1 | grep -qx "$1"; }
window_line() { probe windows | grep -F -- "$1"; }
has_window() { probe windows | cut -f1 | grep -qx -- "$1"; }
no_window() { ! has_window "$1"; }

pid=""
started=()
stop_all() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  for p in "${started[@]}"; do
    kill -0 "$p" 2>/dev/null && { kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; }
  done
  [[ -n "$probe_pid" ]] && kill "$probe_pid" 2>/dev/null
  "$WINE_SERVER" -k 2>/dev/null
}
trap stop_all EXIT

# Starts vindrel.exe and waits for its list to be filled.
start_program() {
  wine "$exe" & pid=$!
  if ! within 30 listed vindrel.exe; then
    fail "no window titled Vindrel listing vindrel.exe within 30 s"; return 1
  fi
}

# Esc in the main window, as a person presses it; the exit code it gives.
quit_with_escape() {
  local window
  window=$(xdotool search --onlyvisible --name '^Vindrel$' 2>/dev/null | head -1)
  if [[ -z "$window" ]]; then fail "no X window titled Vindrel"; return 1; fi
  # Wine takes the focus it is given; the key then goes where a typed one
  # goes. Another window that maps late may take the focus back, so the key
  # is pressed again while the program still runs.
  local ended=1
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$window" >/dev/null 2>&1
    xdotool key Escape
    within 6 eval '! kill -0 "$pid" 2>/dev/null' && { ended=0; break; }
  done
  [[ $ended -eq 0 ]] || { fail "Esc did not end the program in three tries"; return 1; }
  wait "$pid"; local status=$?
  pid=""
  return $status
}

t=$(now)
wine wineboot -i >/dev/null 2>&1
pass "prefix made in $(since "$t") s"
start_probe
# Wine draws the windows' frames itself (no window manager here), so the
# screenshots show caption and borders.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

# --- The NT family (Wine's default) ------------------------------------------
t=$(now)
start_program || exit 1
if listed explorer.exe; then
  pass "the list holds Wine's explorer.exe ($(probe list | wc -l) processes listed)"
else
  fail "explorer.exe is not listed:"; probe list
fi
if within 5 eval 'probe status | grep -qE "^[0-9]+ processes$"'; then
  pass "status bar: $(probe status)"
else
  fail "the status bar does not count the processes: '$(probe status)'"
fi

if [[ -n "$VINDREL_SHOTS" ]]; then
  # The probe is a process too: two quiet seconds let a timer tick rebuild
  # the list without it before the picture.
  sleep 2.5
  window=$(xdotool search --onlyvisible --name '^Vindrel$' 2>/dev/null | head -1)
  "$VINDREL_BUILD/tools/screenshots/vindrel_xgrab" "$window" "$VINDREL_SHOTS/wine_main.png" || fail "no screenshot of the main window"
  probe rects >"$VINDREL_SHOTS/wine_rects.txt"
  probe command 77
  if within 10 has_window "About Vindrel"; then
    sleep 0.5
    window=$(xdotool search --onlyvisible --name '^About Vindrel$' 2>/dev/null | head -1)
    "$VINDREL_BUILD/tools/screenshots/vindrel_xgrab" "$window" "$VINDREL_SHOTS/wine_about.png" || fail "no screenshot of the About box"
    probe rects >>"$VINDREL_SHOTS/wine_rects.txt"
    probe press "About Vindrel" 1
    within 10 no_window "About Vindrel" || fail "the About box's Ok did not close it"
  else
    fail "command 77 opened no About box"
  fi
fi

if [[ "${VINDREL_WINE_PROCESS_COMMANDS:-1}" == 1 ]]; then
  before=$(probe list | grep -x 'explorer.exe.*')
  probe select explorer.exe || fail "cannot select explorer.exe"
  while IFS='|' read -r command caption text; do
    probe command "$command"
    if within 10 eval 'window_line "$caption" | grep -qxF "$caption$tab$text"'; then
      pass "command $command on the NT family: \"$text\" in a box titled \"$caption\""
      probe press "$caption" 1
      within 10 no_window "$caption" || fail "the \"$caption\" box did not close on Ok"
    else
      fail "command $command on the NT family showed no box \"$caption\" saying \"$text\"; windows now:"; probe windows
      probe press "$caption" 1
    fi
  done <<'COMMANDS'
75|Msg|Module listing is not supported on Windows NT/2000
69|Message|Priority not supported under Windows NT/2000
68|Msg|Termination is not supported on Windows NT/2000
COMMANDS
  after=$(probe list | grep -x 'explorer.exe.*')
  [[ "$before" == "$after" ]] || fail "explorer.exe changed under the NT notices: '$before' became '$after'"
  probe windows | grep -qvx 'Vindrel' && { fail "a window besides the main one is still open:"; probe windows; }
else
  pass "NT notices skipped (VINDREL_WINE_PROCESS_COMMANDS=0)"
fi

if quit_with_escape; then
  pass "Esc quit with exit code 0"
else
  fail "Esc quit with exit code $?, expected 0"
fi
expected="A20000005000000038000000C8000000C800000038010000A601000063000000"
stored=$(wine reg query 'HKCU\Software\Brannor\Vindrel' /v Settings 2>/dev/null | tr -d '\r' |
         awk '$1 == "Settings" && $2 == "REG_BINARY" { print $3 }')
if [[ "$stored" == "$expected" ]]; then
  pass "Wine's registry holds the first-run defaults under HKCU\\Software\\Brannor\\Vindrel"
else
  fail "Settings in Wine's registry: '$stored', expected '$expected'"
fi
pass "NT-family run took $(since "$t") s"

# --- The 95 family, for vindrel.exe only ----------------------------------------
# Under this setting GetVersion gives 0xC0000004. What Wine 8's tool-help then
# offers for another process: process and module walks work (module usage
# counts read 0xFFFF); a snapshot of the heap list alone fails, Heap32ListFirst
# always answers FALSE, and Heap32First is not implemented at all (a call ends
# the caller). SetPriorityClass and GetPriorityClass agree with each other but
# leave the Linux threads' nice as it was; TerminateProcess ends the process
# with the code given.
t=$(now)
wine reg add 'HKCU\Software\Wine\AppDefaults\vindrel.exe' /v Version /d win95 /f >/dev/null 2>&1
wine notepad & notepad=$!
started+=("$notepad")
within 30 eval 'xdotool search --onlyvisible --name "Notepad\$" >/dev/null 2>&1' || fail "95 family: notepad shows no window"
start_program || exit 1
if within 10 listed notepad.exe; then
  pass "95 family: the list holds the notepad this check started"
else
  fail "95 family: notepad.exe is not listed:"; probe list
fi
if [[ "${VINDREL_WINE_PROCESS_COMMANDS:-1}" == 1 ]]; then
  # Modules: its dialog opens for notepad, no notice, and closes on Esc's command.
  probe select notepad.exe 75 || fail "cannot select notepad.exe"
  if within 10 has_window "Vindrel Modules"; then
    pass "95 family: Modules opens its dialog for notepad.exe"
    probe press "Vindrel Modules" 2
    within 10 no_window "Vindrel Modules" || fail "95 family: the modules dialog did not close"
  else
    fail "95 family: Modules opened no dialog; windows now:"; probe windows
  fi
  # Priority: High, then the list shows it.
  probe select notepad.exe 69 || fail "cannot select notepad.exe"
  if within 10 has_window "Change process priority"; then
    probe press "Change process priority" 153
    if within 10 eval 'probe list | grep -qx "notepad.exe${tab}High$tab.*"'; then
      pass "95 family: Priority High is set on notepad.exe and listed"
    else
      fail "95 family: after High notepad.exe is listed as: $(probe list | grep '^notepad.exe')"
    fi
  else
    fail "95 family: Priority opened no dialog; windows now:"; probe windows
  fi
  # Terminate: confirmed with Yes, notepad ends with exit code 0.
  probe select notepad.exe 68 || fail "cannot select notepad.exe"
  if within 10 has_window "Termination verification"; then
    probe press "Termination verification" 6
    if within 10 eval '! kill -0 "$notepad" 2>/dev/null'; then
      wait "$notepad"; status=$?
      [[ $status -eq 0 ]] && pass "95 family: Terminate ended notepad (exit code 0)" ||
        fail "95 family: notepad ended with exit code $status, expected 0"
      within 3 eval '! listed notepad.exe' || fail "95 family: notepad.exe is still listed after Terminate"
    else
      fail "95 family: notepad is still running after Terminate"
    fi
  else
    fail "95 family: Terminate asked nothing; windows now:"; probe windows
  fi
else
  pass "95-family commands skipped (VINDREL_WINE_PROCESS_COMMANDS=0)"
fi
if quit_with_escape; then
  pass "95 family: Esc quit with exit code 0"
else
  fail "95 family: Esc quit with exit code $?, expected 0"
fi
pass "95-family run took $(since "$t") s"
exit $failed
EOF

t0=$(date +%s.%N)
timeout 300 bash "$display" --screen 1024x768x24 bash "$work/session.sh"
status=$?
echo "wine: the Wine session took $(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
exit $status
