#!/usr/bin/env bash
# Under a virtual display of 640 x 480, what another user or a damaged
# settings file chooses costs the program no memory:
#  - a process of ours named like markup ("!<img width=30000 height=30000>"),
#    hovered in the list for 3 s, shows a tooltip of its own size as text, and
#    resident memory stays within 5 MB of before (beyond what 3 s untouched
#    just before cost);
#  - a stored window of 32767 x 32767 shows no bigger than the screen, takes
#    within 5 MB of what a default window takes, and is stored back as shown.
# Acts only on the processes it started itself.
set -u
binary="$1"
here=$(dirname "${BASH_SOURCE[0]}")
for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool missing (scripts/setup --tests installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/config" "$work/runtime" "$work/bin"
mkdir -p "$work/config/vindrel"
# A copy of sleep under the markup name: its executable's name is its title.
markup='!<img width=30000 height=30000>'
cp "$(command -v sleep)" "$work/bin/$markup"

# Settings blocks: columns 162, 80, 56; window left, top, width, height; sort
# key. Sorted by name, the '!' process is the list's first row.
settings() {
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n"Settings"=hex:%s\n' "$1" \
    >"$work/config/vindrel/registry.reg"
}
by_name_at_origin="a2,00,00,00,50,00,00,00,38,00,00,00,00,00,00,00,00,00,00,00,38,01,00,00,a6,01,00,00,00,00,00,00"
default_block="a2,00,00,00,50,00,00,00,38,00,00,00,c8,00,00,00,c8,00,00,00,38,01,00,00,a6,01,00,00,63,00,00,00"
huge_block="a2,00,00,00,50,00,00,00,38,00,00,00,00,00,00,00,00,00,00,00,ff,7f,00,00,ff,7f,00,00,63,00,00,00"

cat >"$work/inside.sh" <<'EOF'
set -u
binary="$1"; work="$2"; mode="$3"; markup="$4"
pid=""; sleeper=""
cleanup() {
  for p in $pid $sleeper; do
    if kill -0 "$p" 2>/dev/null; then kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; fi
  done
}
trap cleanup EXIT
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0; }
if [[ "$mode" == hover ]]; then
  "$work/bin/$markup" 300 & sleeper=$!
fi
"$binary" & pid=$!
window=""
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  window=$(xdotool search --pid "$pid" --name '^Vindrel$' 2>/dev/null | head -1)
  [[ -n "$window" ]] && break
  sleep 0.2
done
[[ -n "$window" ]] || { echo "$mode: no window named Vindrel after 20 s"; exit 1; }
# Resident memory at its highest over 3 s from now, sampled; a tooltip drawn
# as markup grows by hundreds of MB a second, so the watch stops early then.
watch_rss() {
  local start=$1 _ now
  worst=$start
  for _ in $(seq 1 15); do
    sleep 0.2
    now=$(rss)
    (( now > worst )) && worst=$now
    (( worst - start > 5120 + ${2:-0} )) && break
  done
}
# The first timer ticks and their rebuilds pass; then 3 s untouched show
# what the program's own work costs here (a sanitizer build keeps freed
# memory a while).
sleep 1.5
quiet=$(rss)
watch_rss "$quiet"
before=$(rss)
own=$(( worst - quiet ))
if [[ "$mode" == hover ]]; then
  # The first row, under the menu bar and the header.
  xdotool mousemove --window "$window" 40 46
  xdotool mousemove_relative 1 0
fi
watch_rss "$before" "$own"
echo "$mode: resident $before kB before, at most $worst kB in 3 s (untouched, $own kB more in 3 s)"
grew=0
if [[ "$mode" == hover ]] && (( worst - before > 5120 + own )); then
  # The list may have grown meanwhile with the machine (other processes
  # starting by the hundred), once; markup drawn in the tooltip keeps growing.
  grew=$(( worst - before ))
  again=$(rss)
  watch_rss "$again"
  echo "hover: still hovering, $again kB, at most $worst kB in 3 s more"
  (( worst - again <= 5120 )) && grew=0
fi
(( grew == 0 )) || { echo "hover: resident memory grew by $grew kB"; exit 1; }
if [[ "$mode" == hover ]]; then
  tip=""
  for id in $(xwininfo -root -children | awk '/"vindrel": \(/ { print $1 }'); do
    (( id == window )) && continue
    xwininfo -id "$id" | grep -q "Map State: IsViewable" && tip=$id
  done
  [[ -n "$tip" ]] || { echo "hover: no tooltip was shown over the first row"; exit 1; }
  size=$(xwininfo -id "$tip" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')
  echo "hover: tooltip $size"
  read -r w h <<<"$size"
  (( w < 640 && h < 100 )) || { echo "hover: the tooltip is ${w} x ${h}, not one line of text"; exit 1; }
else
  geometry=$(xwininfo -id "$window" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')
  echo "$mode: window $geometry"
  read -r w h <<<"$geometry"
  (( w <= 640 && h <= 480 )) || { echo "$mode: the window is ${w} x ${h} on a 640 x 480 screen"; exit 1; }
  echo "$w $h" >"$work/$mode.size"
fi
echo "$worst" >"$work/$mode.rss"
xdotool key --window "$window" Escape
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$pid" 2>/dev/null && { echo "$mode: Esc did not end the program within 20 s"; exit 1; }
wait "$pid"; status=$?
pid=""
[[ $status -eq 0 ]] || { echo "$mode: exit code $status after Esc"; exit 1; }
EOF

run() {
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
    timeout 90 bash "$here/lib/own_display.sh" --screen 640x480x24 bash "$work/inside.sh" "$binary" "$work" "$1" "$markup"
}

# The stored block's eight fields, as signed decimals.
stored_fields() {
  local bytes i v
  read -r -a bytes <<<"$(sed -n '/^"Settings"=hex:/,/[^\\]$/p' "$work/config/vindrel/registry.reg" |
    sed -e 's/^"Settings"=hex://' -e 's/\\$//' | tr -d ' \n' | tr ',' ' ')"
  for ((i = 0; i + 3 < ${#bytes[@]}; i += 4)); do
    v=$((16#${bytes[i+3]}${bytes[i+2]}${bytes[i+1]}${bytes[i]}))
    ((v >= 2147483648)) && v=$((v - 4294967296))
    printf '%d ' "$v"
  done
}

settings "$by_name_at_origin"
run hover || exit 1

settings "$default_block"
run default || exit 1
settings "$huge_block"
run huge || exit 1
default_rss=$(cat "$work/default.rss")
huge_rss=$(cat "$work/huge.rss")
echo "a stored 32767 x 32767 window: $huge_rss kB against $default_rss kB for the default one"
(( huge_rss - default_rss <= 5120 )) || { echo "the huge stored window takes $(( huge_rss - default_rss )) kB more"; exit 1; }
read -r c0 c1 c2 left top width height sort <<<"$(stored_fields)"
read -r shown_w shown_h <"$work/huge.size"
echo "shown as $shown_w x $shown_h, stored back as $left,$top $width x $height"
(( width == shown_w && height == shown_h && left >= 0 && top >= 0 )) ||
  { echo "not stored back as the window was shown"; exit 1; }
echo "ok"
