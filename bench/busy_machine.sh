#!/usr/bin/env bash
# The whole program on a virtual display on a busy machine: 1,000 extra
# sleeping processes, and a short-lived process started every 0.3 s the whole
# time, so the process count changes most seconds and most ticks rebuild the
# list. Its CPU over a minute beside `top -d 1 -b` in the same minute. Run by
# hand; prints figures.
#   bench/busy_machine.sh [--as USER] [path/to/vindrel]  (default: build/vindrel)
# With --as (run as root), the program and top run as USER, an ordinary user
# started from the desktop: the sleepers and the short-lived processes are
# then another user's, whose executables USER may not read.
#
# Target: the program's CPU at most half of top's (0.5x).
#
# Only processes this script started are ever signalled: the sleepers, the
# loop that starts the short-lived ones, the program and top, each by the id
# the shell gave it. The sleepers are the tests' child program from the same
# build (coreutils' sleep for 1,000 s where there is none) and die with this
# script.
set -u

source "$(dirname "$0")/lib/on_display.bash"
on_virtual_display setpriv:util-linux -- "$@"
as_user=""
if [[ "${1:-}" == "--as" ]]; then
    as_user=$2
    shift 2
    [[ $(id -u) == 0 ]] || { echo "--as needs root"; exit 1; }
    id -u "$as_user" >/dev/null 2>&1 || { echo "no user $as_user"; exit 1; }
fi
program_binary "${1:-}"

readonly kSleepers=1000
readonly kSeconds=60
ticks_per_second=$(getconf CLK_TCK)

sleepers=()
program=""
top_pid=""
churn=""
stop_started() { stop_ids "$churn" "$program" "$top_pid" "${sleepers[@]}"; }
make_scratch busy

# Runs a command as it is, or as USER with a home, settings, runtime folder
# and X authority of its own; exec all the way, so the id is the command's.
run_as() {
    [[ -z "$as_user" ]] && { exec "$@"; }
    exec setpriv --reuid="$(id -u "$as_user")" --regid="$(id -g "$as_user")" --clear-groups \
        env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" XDG_RUNTIME_DIR="$scratch/home/runtime" \
        XAUTHORITY="$scratch/home/.Xauthority" "$@"
}
if [[ -n "$as_user" ]]; then
    mkdir -m 700 "$scratch/home" "$scratch/home/config" "$scratch/home/runtime"
    [[ -n "${XAUTHORITY:-}" && -f "$XAUTHORITY" ]] && cp "$XAUTHORITY" "$scratch/home/.Xauthority"
    chown -R "$(id -u "$as_user"):$(id -g "$as_user")" "$scratch/home"
    chmod 711 "$scratch"
fi

start_sleepers $kSleepers

# A short-lived process every 0.3 s, each living 0.7 s.
( while :; do sleep 0.7 & sleep 0.3; done ) &
churn=$!

(run_as "$binary") &
program=$!
for _ in $(seq 1 100); do
    [[ -n $(xdotool search --all --onlyvisible --pid "$program" --name '^Vindrel$' 2>/dev/null) ]] && break
    sleep 0.1
done
echo "started $kSleepers sleepers and a short-lived process every 0.3 s; $(process_count) processes on the" \
    "machine; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
[[ -n "$as_user" ]] && echo "the program and top run as $as_user; the other processes are $(id -un)'s"

(run_as top -d 1 -b) >/dev/null &
top_pid=$!
sleep 2  # past top's first round and the program's start
program_before=$(cpu_ticks "$program")
top_before=$(cpu_ticks "$top_pid")
now_us
started=$now
count_changes $kSeconds
program_after=$(cpu_ticks "$program")
top_after=$(cpu_ticks "$top_pid")
now_us
elapsed_us=$((now - started))

percent() { calc "100 * ($1) / $ticks_per_second / ($elapsed_us / 1000000)"; }
program_percent=$(percent "$program_after - $program_before")
top_percent=$(percent "$top_after - $top_before")
printf "vindrel: %5.2f %% of a core (%d ticks)\n" "$program_percent" $((program_after - program_before))
printf "top:     %5.2f %% of a core (%d ticks)\n" "$top_percent" $((top_after - top_before))
printf "ratio:   %5.2fx top (target <= 0.5x); the count changed in %d of %d seconds\n" \
    "$(calc "$program_percent / ($top_percent > 0 ? $top_percent : 0.01)")" "$changes" "$kSeconds"
