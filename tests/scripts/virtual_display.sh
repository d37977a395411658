#!/usr/bin/env bash
# Under a virtual display the program opens its first window and keeps it
# open. What it shows so far: the About dialog.
set -u
binary="$1"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing (package xvfb)"; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Inside the display: start the program, look for its window, then end our
# own child (by its id) and reap it.
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 xvfb-run -a bash -c '
  "$1" & pid=$!
  title=""
  for _ in $(seq 1 50); do
    sleep 0.2
    kill -0 "$pid" 2>/dev/null || break
    if command -v xwininfo >/dev/null; then
      title=$(xwininfo -root -tree 2>/dev/null | grep -o "\"About Vindrel\"" | head -1)
      [[ -n "$title" ]] && break
    fi
  done
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; echo "the program ended at once (exit code $?)"; exit 1
  fi
  kill "$pid"; wait "$pid" 2>/dev/null
  if command -v xwininfo >/dev/null && [[ -z "$title" ]]; then
    echo "no window titled About Vindrel"; exit 1
  fi
  echo "window open: ${title:-(not looked for: xwininfo missing)}"
' bash "$binary" >"$out" 2>&1
status=$?
cat "$out"
exit $status
