#!/usr/bin/env bash
# The whole program on a virtual display, beside 1,000 extra sleeping
# processes started here: how soon its window shows a filled list, how much
# memory it holds, and how much CPU it spends idling next to `top -d 1 -b`
# over the same minute. Run by hand; prints figures.
#   bench/startup_and_idle.sh [path/to/vindrel [other/vindrel ...]]  (default: build/vindrel)
# Other builds of the program given after the first (an older one, to
# compare) idle in the same minute beside it, with their own figures.
#
# Targets: window shown (list filled) within 150 ms of exec (median);
# resident memory after the idle minute at most 34 MB; idle CPU at most 0.1x
# that of top.
# Beside them in the same minute: the least work two exact process counts a
# second need (bench/peers/idle_floor.cpp), three ways: reading every stat
# line at each count; a pidfd per process in one epoll set, nothing read; and
# that with every stat line read once a second. And a minimal Qt Widgets
# window with a tree view and a one-second timer that does nothing
# (bench/peers/minimal_window.cpp): the floor of any window that wakes once a
# second, in memory and CPU. All are built beside the benchmarks
# (build-*/bench/peer_*).
#
# Start-up is measured from just before exec to the main window being mapped,
# and the minimal window's the same way, as its floor.
# The program fills the list before it shows the window (the first rebuild
# runs while the window initialises, the window is placed and shown after),
# so a mapped window is a filled list; the program needs no hook for it.
# The map is seen as it happens: one xev watches the display's top-level
# windows and the script reads its lines as they come. (Polling with a new
# xdotool every few milliseconds both misses by its own start-up, which is
# over 100 ms on a busy machine, and takes CPU from the program it times.)
#
# Only processes this script started are ever signalled: the sleepers, xev,
# the program and top, each by the id the shell gave it. The sleepers are the
# tests' child program from the same build (coreutils' sleep for 1,000 s
# where there is none): they sleep until killed and die with this script, so
# none of their ids can have been reused meanwhile and none is left behind.
set -u

source "$(dirname "$0")/lib/on_display.bash"
on_virtual_display xev:x11-utils -- "$@"
program_binary "${1:-}"
floor_peer="$(dirname "$binary")/bench/peer_idle_floor"
window_peer="$(dirname "$binary")/bench/peer_minimal_window"
for peer in "$floor_peer" "$window_peer"; do
    [[ -x "$peer" ]] || { echo "no peer at $peer (build the benchmarks first)"; exit 1; }
done

readonly kSleepers=1000
readonly kStarts=5
readonly kIdleSeconds=60
ticks_per_second=$(getconf CLK_TCK)

sleepers=()
program=""
others=()
top_pid=""
xev_pid=""
floor_pid=""
pidfd_floor_pid=""
pidfd_stat_floor_pid=""
window_pid=""
stop_started() {
    stop_ids "$program" "${others[@]}" "$floor_pid" "$pidfd_floor_pid" "$pidfd_stat_floor_pid" "$window_pid" \
        "$xev_pid" "$top_pid" "${sleepers[@]}"
}
make_scratch startup

mb() { calc "$1 / 1024"; }
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

start_sleepers $kSleepers
echo "started $kSleepers sleepers; $(process_count) processes on the machine;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# --- Start-up and memory -------------------------------------------------------
echo
echo "start-up: exec to main window mapped (list filled before it shows)"
mkfifo "$scratch/events"
stdbuf -oL xev -root -event substructure >"$scratch/events" &
xev_pid=$!
exec {events}<"$scratch/events"
sleep 0.5  # xev has connected and chosen its events

# Waits for xev to report the map of a top-level window titled $1 of the
# program whose id is $2; sets mapped_at (microseconds) and mapped_cpu (the
# program's clock ticks then). False after 10 s without one.
wait_for_map() {
    local line at cpu
    while IFS= read -r -t 10 -u "$events" line; do
        # xev's MapNotify: a header line, then "event 0x..., window 0x..., ...".
        [[ "$line" == MapNotify* ]] || continue
        now_us
        at=$now
        cpu=$(cpu_ticks "$2")
        IFS= read -r -t 1 -u "$events" line || return 1
        [[ "$line" =~ window\ (0x[0-9a-fA-F]+) ]] || continue
        if [[ "$(xdotool getwindowname "${BASH_REMATCH[1]}" 2>/dev/null)" == "$1" ]]; then
            mapped_at=$at
            mapped_cpu=$cpu
            return 0
        fi
    done
    return 1
}

# Starts $2, what the last start left unread drained first, and waits for
# its window titled $1; sets started_pid, and shown_ms (from just before exec
# to the map) and mapped_cpu. False after 10 s without it.
start_and_time() {
    while IFS= read -r -t 0.2 -u "$events" _; do :; done
    now_us
    local started=$now
    "$2" &
    started_pid=$!
    wait_for_map "$1" "$started_pid" || return 1
    shown_ms=$(((mapped_at - started) / 1000))
}

startup_ms=()
for ((run = 1; run <= kStarts; run++)); do
    start_and_time Vindrel "$binary"
    timed=$?
    program=$started_pid
    if ((timed != 0)); then
        echo "run $run: the window did not show within 10 s"
        exit 1
    fi
    cpu_shown=$mapped_cpu
    rss_shown=$(status_kb "$program" VmRSS)
    startup_ms+=($shown_ms)
    sleep 2
    printf "run %d: %4d ms to the window, %4d ms of it on the CPU\n" \
        "$run" "$shown_ms" $((cpu_shown * 1000 / ticks_per_second))
    printf "       VmRSS %.1f MB when shown, %.1f MB 2 s later" "$(mb "$rss_shown")" \
        "$(mb "$(status_kb "$program" VmRSS)")"
    printf " (anonymous %.1f MB, files %.1f MB, shared memory %.1f MB)\n" \
        "$(mb "$(status_kb "$program" RssAnon)")" \
        "$(mb "$(status_kb "$program" RssFile)")" \
        "$(mb "$(status_kb "$program" RssShmem)")"
    if ((run < kStarts)); then
        kill "$program"
        wait "$program" 2>/dev/null
        program=""
    fi
done

# The same for the minimal Qt window: what any Qt Widgets program pays before
# it does anything of its own (loading and linking Qt, the display
# connection, fonts), the floor of the program's start-up.
floor_ms=()
for ((run = 1; run <= kStarts; run++)); do
    start_and_time "minimal window" "$window_peer"
    timed=$?
    window_pid=$started_pid
    if ((timed != 0)); then
        echo "the minimal window did not show within 10 s"
        exit 1
    fi
    floor_ms+=($shown_ms)
    kill "$window_pid"
    wait "$window_pid" 2>/dev/null
    window_pid=""
done

kill "$xev_pid"
wait "$xev_pid" 2>/dev/null
xev_pid=""
exec {events}<&-

sorted=($(printf "%s\n" "${startup_ms[@]}" | sort -n))
floor_sorted=($(printf "%s\n" "${floor_ms[@]}" | sort -n))
printf "median %d ms, fastest %d ms (target <= 150 ms)\n" "${sorted[kStarts / 2]}" "${sorted[0]}"
printf "a minimal Qt window: median %d ms, fastest %d ms; the program's median is %d ms over it\n" \
    "${floor_sorted[kStarts / 2]}" "${floor_sorted[0]}" $((sorted[kStarts / 2] - floor_sorted[kStarts / 2]))

# --- Idle CPU beside top ---------------------------------------------------------
echo
echo "idle: $kIdleSeconds s of the last started program beside top -d 1 -b," \
    "the least work two exact counts a second need (three ways), and a minimal Qt window"
for other in "${@:2}"; do
    (cd "$(dirname "$other")" && exec "$other") &
    others+=($!)
done
top -d 1 -b >/dev/null &
top_pid=$!
"$floor_peer" &
floor_pid=$!
"$floor_peer" pidfd &
pidfd_floor_pid=$!
"$floor_peer" pidfd-stat &
pidfd_stat_floor_pid=$!
"$window_peer" &
window_pid=$!
sleep 2  # past top's first round and the peers' start
program_before=$(cpu_ticks "$program")
others_before=()
for other in "${others[@]}"; do others_before+=($(cpu_ticks "$other")); done
top_before=$(cpu_ticks "$top_pid")
floor_before=$(cpu_ticks "$floor_pid")
pidfd_floor_before=$(cpu_ticks "$pidfd_floor_pid")
pidfd_stat_floor_before=$(cpu_ticks "$pidfd_stat_floor_pid")
window_before=$(cpu_ticks "$window_pid")
now_us
idle_started=$now
count_changes $kIdleSeconds
program_after=$(cpu_ticks "$program")
others_after=()
for other in "${others[@]}"; do others_after+=($(cpu_ticks "$other")); done
top_after=$(cpu_ticks "$top_pid")
floor_after=$(cpu_ticks "$floor_pid")
pidfd_floor_after=$(cpu_ticks "$pidfd_floor_pid")
pidfd_stat_floor_after=$(cpu_ticks "$pidfd_stat_floor_pid")
window_after=$(cpu_ticks "$window_pid")
now_us
idle_us=$((now - idle_started))

percent() { calc "100 * ($1) / $ticks_per_second / ($idle_us / 1000000)"; }
program_percent=$(percent "$program_after - $program_before")
top_percent=$(percent "$top_after - $top_before")
printf "vindrel: %5.2f %% of a core (%d ticks)\n" "$program_percent" $((program_after - program_before))
floor_percent=$(percent "$floor_after - $floor_before")
printf "top:     %5.2f %% of a core (%d ticks)\n" "$top_percent" $((top_after - top_before))
pidfd_floor_percent=$(percent "$pidfd_floor_after - $pidfd_floor_before")
pidfd_stat_floor_percent=$(percent "$pidfd_stat_floor_after - $pidfd_stat_floor_before")
printf "floor, stat lines:        %5.2f %% of a core (%d ticks): two counts a second, each reading every stat line\n" \
    "$floor_percent" $((floor_after - floor_before))
printf "floor, pidfds:            %5.2f %% of a core (%d ticks): two counts a second, listing and pidfd liveness\n" \
    "$pidfd_floor_percent" $((pidfd_floor_after - pidfd_floor_before))
printf "floor, pidfds+stat lines: %5.2f %% of a core (%d ticks): the same, and every stat line read once a second\n" \
    "$pidfd_stat_floor_percent" $((pidfd_stat_floor_after - pidfd_stat_floor_before))
window_percent=$(percent "$window_after - $window_before")
printf "floor, a window ticking:  %5.2f %% of a core (%d ticks): a minimal Qt window with a one-second timer\n" \
    "$window_percent" $((window_after - window_before))
ratio() { calc "$1 / ($2 > 0 ? $2 : 0.01)"; }
printf "ratio:   %5.2fx top (target <= 0.1x)\n" "$(ratio "$program_percent" "$top_percent")"
printf "         floors: stat lines %.2fx top, pidfds %.2fx top, pidfds+stat lines %.2fx top;\n" \
    "$(ratio "$floor_percent" "$top_percent")" "$(ratio "$pidfd_floor_percent" "$top_percent")" \
    "$(ratio "$pidfd_stat_floor_percent" "$top_percent")"
printf "         the program is %.2fx the pidfd floor, %.2fx the pidfd+stat floor (%.2f %% of a core beyond it)\n" \
    "$(ratio "$program_percent" "$pidfd_floor_percent")" "$(ratio "$program_percent" "$pidfd_stat_floor_percent")" \
    "$(calc "$program_percent - $pidfd_stat_floor_percent")"
printf "         a window ticking is %.2fx top; the program is %.2f %% of a core over it (%.2fx top)\n" \
    "$(ratio "$window_percent" "$top_percent")" "$(calc "$program_percent - $window_percent")" \
    "$(ratio "$(calc "$program_percent - $window_percent")" "$top_percent")"
printf "         the process count changed in %d of %d seconds\n" "$changes" "$kIdleSeconds"
for ((i = 0; i < ${#others[@]}; i++)); do
    other_percent=$(percent "${others_after[i]} - ${others_before[i]}")
    printf "beside it, %s: %5.2f %% of a core, %.2fx top; VmRSS %.1f MB\n" "${@:i+2:1}" "$other_percent" \
        "$(ratio "$other_percent" "$top_percent")" "$(mb "$(status_kb "${others[i]}" VmRSS)")"
done
rss_kb=$(status_kb "$program" VmRSS)
window_kb=$(status_kb "$window_pid" VmRSS)
listed=$(process_count)
printf "VmRSS after the idle minute: %.1f MB (target <= 34 MB; high-water mark %.1f MB)\n" \
    "$(mb "$rss_kb")" "$(mb "$(status_kb "$program" VmHWM)")"
printf "minimal Qt window: %.1f MB; the program holds %.1f MB more, %.1f kB per process on the machine (%d)\n" \
    "$(mb "$window_kb")" "$(mb $((rss_kb - window_kb)))" "$(calc "($rss_kb - $window_kb) / $listed")" "$listed"
