# Sourced by the benchmarks that run the whole program on a virtual display
# beside top (busy_machine.sh, startup_and_idle.sh): what they share.

# Runs the calling script again, once, on a virtual display of its own, after
# checking for xvfb-run, xdotool and any other tool named before "--" (as
# tool:package); the arguments after "--" are the script's own.
#   on_virtual_display [tool:package ...] -- "$@"
on_virtual_display() {
    [[ -n "${VINDREL_BENCH_ON_DISPLAY:-}" ]] && return 0
    local -a tools=(xvfb-run:xvfb xdotool:xdotool)
    while [[ $# -gt 0 && "$1" != -- ]]; do
        tools+=("$1")
        shift
    done
    shift
    local tool
    for tool in "${tools[@]}"; do
        command -v "${tool%%:*}" >/dev/null || { echo "${tool%%:*} missing (package ${tool#*:})"; exit 1; }
    done
    exec env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VINDREL_BENCH_ON_DISPLAY=1 \
        xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
}

# The program to run: $1, else build/vindrel beside the calling script.
program_binary() {
    binary="${1:-$(dirname "$0")/../build/vindrel}"
    [[ -x "$binary" ]] || { echo "no program at $binary (build it first)"; exit 1; }
}

# A scratch directory /tmp/vindrel-$1-*, with the program's own configuration
# and runtime directories in it. On exit (and on Ctrl-C) the calling script's
# stop_started signals what it started; then they are waited for and the
# scratch directory is removed.
make_scratch() {
    scratch=$(mktemp -d "/tmp/vindrel-$1-XXXXXX")
    mkdir -m 700 "$scratch/config" "$scratch/runtime"
    export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
    trap 'stop_started; wait 2>/dev/null; rm -rf "$scratch"' EXIT
    trap 'exit 130' INT TERM
}

# Signals the processes by the ids given; empty ones are passed over.
stop_ids() {
    local -a ids=()
    local id
    for id in "$@"; do
        [[ -n "$id" ]] && ids+=("$id")
    done
    [[ ${#ids[@]} -gt 0 ]] && kill "${ids[@]}" 2>/dev/null
}

# Microseconds of wall time, read without starting a process.
now_us() { now=${EPOCHREALTIME//[.,]/}; }
# Arithmetic on decimals, to two places.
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

# $1 sleeping processes, their ids in `sleepers`: the tests' child program
# from the same build as the program, coreutils' sleep for 1,000 s where
# there is none.
start_sleepers() {
    local child i
    child="$(dirname "$binary")/children/vdchild"
    for ((i = 0; i < $1; i++)); do
        if [[ -x "$child" ]]; then "$child" sleep & else sleep 1000 & fi
        sleepers+=($!)
    done
}

# Sleeps $1 seconds a second at a time; `changes` is in how many of them the
# machine's process count changed. It starts no process while it runs (no
# sleep command, no command substitution): every process it made would move
# the kernel's count of created tasks, which the program watches, and make a
# quiet machine a busy one. It waits on a pipe nobody writes to, opened once
# before the minute begins.
count_changes() {
    local second entries count last_count quiet
    changes=0
    exec {quiet}<> <(:)
    entries=(/proc/[0-9]*)
    last_count=${#entries[@]}
    for ((second = 0; second < $1; second++)); do
        read -r -t 1 -u "$quiet"
        entries=(/proc/[0-9]*)
        count=${#entries[@]}
        ((count != last_count)) && changes=$((changes + 1))
        last_count=$count
    done
    exec {quiet}<&-
}
