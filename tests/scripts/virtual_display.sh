#!/usr/bin/env bash
# Under a virtual display the program opens its main window, titled "Vindrel";
# Esc quits it with exit code 0, and a first run stores the default settings
# block. A second start and quit leaves the stored file byte-identical.
# Acts only on the program it started itself.
set -u
binary="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib/xdriver.bash"
need_tools Xvfb xdotool
make_work config runtime

# One start: wait for our window, press Esc in it, wait for the exit.
cat >"$work/run_once.sh" <<'EOF'
set -u
binary="$1"
pid=""
# Whatever happens, our child does not outlive this script.
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  fi
}
trap cleanup EXIT
"$binary" & pid=$!
window=""
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  window=$(xdotool search --pid "$pid" --name '^Vindrel$' 2>/dev/null | head -1)
  [[ -n "$window" ]] && break
  sleep 0.2
done
if [[ -z "$window" ]]; then
  if kill -0 "$pid" 2>/dev/null; then
    echo "no window named Vindrel after 20 s"
  else
    wait "$pid"; echo "the program ended at once (exit code $?)"
  fi
  exit 1
fi
# Without a window manager there is nothing to activate; focus is enough.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus --sync "$window" >/dev/null 2>&1
xdotool key --window "$window" Escape
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
  echo "Esc did not end the program within 20 s"; exit 1
fi
wait "$pid"; status=$?
pid=""
if [[ $status -ne 0 ]]; then
  echo "exit code $status after Esc, expected 0"; exit 1
fi
echo "quit with exit code 0"
EOF

run_once() {
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    timeout 90 bash "$(dirname "${BASH_SOURCE[0]}")/lib/own_display.sh" bash "$work/run_once.sh" "$binary"
}

stored="$work/config/vindrel/registry.reg"
expected="a2,00,00,00,50,00,00,00,38,00,00,00,c8,00,00,00,c8,00,00,00,38,01,00,00,a6,01,00,00,63,00,00,00"

run_once || exit 1
[[ -f "$stored" ]] || { echo "no settings stored at $stored"; exit 1; }
[[ $(head -1 "$stored") == "REGEDIT4" ]] || { echo "the stored file is not in the REGEDIT4 form:"; cat "$stored"; exit 1; }
# The value's bytes, its continuation lines joined.
block=$(sed -n '/^"Settings"=hex:/,/[^\\]$/p' "$stored" | sed -e 's/^"Settings"=hex://' -e 's/\\$//' | tr -d ' \n')
if [[ "$block" != "$expected" ]]; then
  echo "stored block differs from the defaults:"; echo " got      $block"; echo " expected $expected"; exit 1
fi
cp "$stored" "$work/first.reg"

run_once || exit 1
if ! cmp -s "$work/first.reg" "$stored"; then
  echo "a second start and quit changed the stored file:"; diff "$work/first.reg" "$stored"; exit 1
fi
echo "ok: defaults stored, and kept byte for byte by a second run"
