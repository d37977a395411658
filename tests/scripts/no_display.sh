#!/usr/bin/env bash
# Without a display the program says so in one line and ends with 1; with a
# display named that does not answer, it says that, naming it.
set -u
binary="$1"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$binary" >"$out" 2>&1
status=$?
lines=$(wc -l <"$out")
if [[ $status -ne 1 ]]; then
  echo "expected exit code 1 without a display, got $status"; cat "$out"; exit 1
fi
if [[ $lines -ne 1 ]]; then
  echo "expected one line without a display, got $lines:"; cat "$out"; exit 1
fi
grep -q "xvfb-run" "$out" || { echo "the line does not say how to get a display:"; cat "$out"; exit 1; }
# A display that cannot be reached is the same as none.
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987 timeout 20 "$binary" >"$out" 2>&1
status=$?
lines=$(wc -l <"$out")
if [[ $status -ne 1 || $lines -ne 1 ]]; then
  echo "unreachable display: expected exit 1 and one line, got $status and $lines:"; cat "$out"; exit 1
fi
# It names the display that does not answer, and does not claim none is set.
if ! grep -q "DISPLAY=:987 does not answer" "$out" || grep -q "unset" "$out"; then
  echo "unreachable display: the line does not say that DISPLAY=:987 does not answer:"; cat "$out"; exit 1
fi
grep -q "xvfb-run" "$out" || { echo "unreachable display: the line does not say how to get a display:"; cat "$out"; exit 1; }
# A value with a line break in it still gives one line.
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=$':988\nx' timeout 20 "$binary" >"$out" 2>&1
status=$?
lines=$(wc -l <"$out")
if [[ $status -ne 1 || $lines -ne 1 ]]; then
  echo "display with a line break: expected exit 1 and one line, got $status and $lines:"; cat "$out"; exit 1
fi
# Wayland: a compositor named that does not answer is named, alone or beside
# the X display tried after it; the runtime folder is one of our own, where
# no compositor listens.
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -f "$out"; rm -rf "$runtime"' EXIT
cases=(
  "WAYLAND_DISPLAY=vindrel-none|the display named by WAYLAND_DISPLAY=vindrel-none does not answer"
  "WAYLAND_DISPLAY=vindrel-none DISPLAY=:987|the displays named by WAYLAND_DISPLAY=vindrel-none and DISPLAY=:987 do not answer"
  "QT_QPA_PLATFORM=wayland DISPLAY=:987|the display named by WAYLAND_DISPLAY (unset) does not answer"
  "QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=vindrel-none|the display named by DISPLAY (unset) does not answer"
)
for c in "${cases[@]}"; do
  settings=${c%%|*}
  expected=${c#*|}
  # shellcheck disable=SC2086 # the settings are words on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE XDG_RUNTIME_DIR="$runtime" $settings \
    timeout 20 "$binary" >"$out" 2>&1
  status=$?
  lines=$(wc -l <"$out")
  if [[ $status -ne 1 || $lines -ne 1 ]]; then
    echo "$settings: expected exit 1 and one line, got $status and $lines:"; cat "$out"; exit 1
  fi
  if ! grep -qF "$expected" "$out" || ! grep -q "xvfb-run" "$out"; then
    echo "$settings: the line does not say that $expected, or how to get a display:"; cat "$out"; exit 1
  fi
done
# The line ends with the command that starts the program under a virtual
# display, naming the program as the user can start it from where they
# stand: the path it was started by, made absolute, quoted for a shell where
# it needs it; its name alone when found on the PATH; its executable when
# argv[0] names something else. The command, read by a shell in the folder it
# was started from, names the program.
places=$(mktemp -d)
trap 'rm -f "$out"; rm -rf "$runtime" "$places"' EXIT
mkdir -p "$places/bin" "$places/with space/it's"
cp "$binary" "$places/bin/vindrel"
ln -s "$places/bin/vindrel" "$places/with space/it's/vindrel"
hints=(
  "$places|bin/vindrel|$places/bin/vindrel"
  "$places/bin|./vindrel|$places/bin/vindrel"
  "$places/with space|it's/../../bin/vindrel|'$places/with space/it'\\''s/../../bin/vindrel'"
  "$places/with space|./it's/vindrel|'$places/with space/it'\\''s/vindrel'"
  "/|$places/bin/vindrel|$places/bin/vindrel"
  "$places|PATH:vindrel|vindrel"
  "$places|ARGV0:nonsense|$places/bin/vindrel"
)
for c in "${hints[@]}"; do
  IFS='|' read -r folder started expected <<<"$c"
  case "$started" in
    PATH:*) run=(env PATH="$places/bin:$PATH" "${started#PATH:}") ;;
    ARGV0:*) run=(bash -c 'exec -a "$0" "$1"' "${started#ARGV0:}" "$places/bin/vindrel") ;;
    *) run=("$started") ;;
  esac
  (cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "${run[@]}") >"$out" 2>&1
  status=$?
  hint=$(sed -n 's/.*under a virtual display: xvfb-run -a //p' "$out")
  if [[ $status -ne 1 || "$hint" != "$expected" ]]; then
    echo "started as $started in $folder: expected exit 1 and the hint to name $expected, got $status and:"
    cat "$out"; exit 1
  fi
  # What a shell makes of it, pasted in the same folder (the PATH case's
  # folder on the PATH).
  if ! (cd "$folder" && PATH="$places/bin:$PATH" && eval "words=($hint)" && [[ ${#words[@]} -eq 1 ]] &&
        cmp -s "$(command -v "${words[0]}")" "$places/bin/vindrel"); then
    echo "started as $started in $folder: the hint's $hint does not start the program from there"; exit 1
  fi
done
echo "ok"
