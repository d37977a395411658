#!/usr/bin/env bash
# The whole program on a virtual display on a busy machine: 1,000 extra
# sleeping processes, and a short-lived process started every 0.3 s the whole
# time, so the process count changes most seconds and most ticks rebuild the
# list. Its CPU over a minute beside `top -d 1 -b` in the same minute. Run by
# hand; prints figures.
#   bench/busy_machine.sh [path/to/vindrel]      (default: build/vindrel)
#
# Target: the program's CPU at most top's (1.0x).
#
# Only processes this script started are ever signalled: the sleepers, the
# loop that starts the short-lived ones, the program and top, each by the id
# the shell gave it. The sleepers are the tests' child program from the same
# build (coreutils' sleep for 1,000 s where there is none) and die with this
# script.
set -u

if [[ -z "${VINDREL_BENCH_ON_DISPLAY:-}" ]]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run missing (package xvfb)"; exit 1; }
    command -v xdotool >/dev/null || { echo "xdotool missing (package xdotool)"; exit 1; }
    exec env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VINDREL_BENCH_ON_DISPLAY=1 \
        xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

binary="${1:-$(dirname "$0")/../build/vindrel}"
[[ -x "$binary" ]] || { echo "no program at $binary (build it first)"; exit 1; }

readonly kSleepers=1000
readonly kSeconds=60
ticks_per_second=$(getconf CLK_TCK)

scratch=$(mktemp -d /tmp/vindrel-busy-XXXXXX)
mkdir -m 700 "$scratch/config" "$scratch/runtime"
export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"

sleepers=()
program=""
top_pid=""
churn=""
cleanup() {
    [[ -n "$churn" ]] && kill "$churn" 2>/dev/null
    [[ -n "$program" ]] && kill "$program" 2>/dev/null
    [[ -n "$top_pid" ]] && kill "$top_pid" 2>/dev/null
    [[ ${#sleepers[@]} -gt 0 ]] && kill "${sleepers[@]}" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_us() { now=${EPOCHREALTIME//[.,]/}; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }

# utime + stime of a process, in clock ticks (fields after the last ')').
cpu_ticks() {
    local stat
    stat=$(<"/proc/$1/stat") || return 1
    stat=${stat##*) }
    local -a fields=($stat)
    echo $((fields[11] + fields[12]))
}

process_count() {
    local entries=(/proc/[0-9]*)
    echo ${#entries[@]}
}

child="$(dirname "$binary")/children/vdchild"
for ((i = 0; i < kSleepers; i++)); do
    if [[ -x "$child" ]]; then "$child" sleep & else sleep 1000 & fi
    sleepers+=($!)
done
# A short-lived process every 0.3 s, each living 0.7 s.
( while :; do sleep 0.7 & sleep 0.3; done ) &
churn=$!

"$binary" &
program=$!
for _ in $(seq 1 100); do
    [[ -n $(xdotool search --all --onlyvisible --pid "$program" --name '^Vindrel$' 2>/dev/null) ]] && break
    sleep 0.1
done
echo "started $kSleepers sleepers and a short-lived process every 0.3 s; $(process_count) processes on the" \
    "machine; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

top -d 1 -b >/dev/null &
top_pid=$!
sleep 2  # past top's first round and the program's start
program_before=$(cpu_ticks "$program")
top_before=$(cpu_ticks "$top_pid")
now_us
started=$now
changes=0
last_count=$(process_count)
for ((second = 0; second < kSeconds; second++)); do
    sleep 1
    count=$(process_count)
    ((count != last_count)) && changes=$((changes + 1))
    last_count=$count
done
program_after=$(cpu_ticks "$program")
top_after=$(cpu_ticks "$top_pid")
now_us
elapsed_us=$((now - started))

percent() { calc "100 * ($1) / $ticks_per_second / ($elapsed_us / 1000000)"; }
program_percent=$(percent "$program_after - $program_before")
top_percent=$(percent "$top_after - $top_before")
printf "vindrel: %5.2f %% of a core (%d ticks)\n" "$program_percent" $((program_after - program_before))
printf "top:     %5.2f %% of a core (%d ticks)\n" "$top_percent" $((top_after - top_before))
printf "ratio:   %5.2fx top (target <= 1.0x); the count changed in %d of %d seconds\n" \
    "$(calc "$program_percent / ($top_percent > 0 ? $top_percent : 0.01)")" "$changes" "$kSeconds"
