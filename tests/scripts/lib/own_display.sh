# Run as: bash own_display.sh [--screen WxHxD] COMMAND [ARGUMENT...]
# (not a check itself: the checks are the scripts/*.sh beside this folder).
# Runs COMMAND with DISPLAY naming a virtual X display started for it alone,
# and ends that display after it; exits with COMMAND's exit code. The X
# server picks a free display number itself (-displayfd), so checks started
# at once never share one or race for one, as `xvfb-run -a` can: it takes the
# first number without a lock file, whose socket a display that just ended
# may still hold.
set -u
screen="1280x1024x24"
if [[ "${1:-}" == "--screen" ]]; then
  screen="$2"
  shift 2
fi
number=$(mktemp)
server=""
trap 'if [[ -n "$server" ]]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi; rm -f "$number"' EXIT
trap 'exit 143' TERM INT HUP
# -noreset: by default the server resets when its last client leaves, and a
# program slow to start (the sanitizer build) whose first connection came
# just after a poll by xdotool found no server to answer.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$number" 2>/dev/null &
server=$!
# The server writes the number once it accepts connections.
for _ in $(seq 1 400); do
  [[ -s "$number" ]] && break
  kill -0 "$server" 2>/dev/null || { echo "own_display: Xvfb ended without a display"; exit 1; }
  sleep 0.05
done
read -r display <"$number"
[[ "${display:-}" =~ ^[0-9]+$ ]] || { echo "own_display: Xvfb gave no display number within 20 s"; exit 1; }
DISPLAY=":$display" "$@"
exit $?
