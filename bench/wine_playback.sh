#!/bin/bash
# Playback timing of the Windows program under Wine: the portable ZIP unpacked into a fresh Wine
# prefix plays, on F7, a macro of 1000 key steps with pauses of 1-50 ms into a small Windows
# program that stamps every key it receives with QueryPerformanceCounter. Prints the per-step
# error against the macro's timeline (median, 90th and 99th percentile, share over 1 ms) and the
# drift over the whole run, beside a bare absolute-deadline loop under the same Wine: once as the
# noise floor of the wake-up alone (stamped by the loop itself), and once sending each key into
# the target with SendInput, measured at the target exactly as the player's keys are (the floor
# of the whole way a key takes: the loop's wake-up, SendInput, wineserver, the target's wake-up).
# Once quiet and once with a busy thread per core beside each. Needs an X display.
# Usage: bench/wine_playback.sh [mingw-build-dir]      (default: build-mingw, from build-win.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build-mingw}")
steps=1000

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
wineboot --init >/dev/null 2>&1
wine winecfg -v win10 >/dev/null 2>&1

# Portable: the state file lies beside the program.
(cd "$work" && cmake -E tar xf "$build"/vadezaru-*-windows-x64.zip)
app=$(echo "$work"/vadezaru-*-windows-x64)
touch "$app/portable.flag"
mkdir -p "$app/data"
awk -v n=$steps 'BEGIN { srand(20250301); for (i = 0; i < n; i++) print 1 + int(rand() * 50) }' \
    >"$work/delays.txt"
# A second passes before the first key, until the window has gone down and the focus is back in
# the target; the first key of a run (b) reaches the target some 20-35 ms late under Wine, once, so
# the times are measured from the next key (a) on.
awk 'function step(type, delay, key) {
         printf "%s\n        {\"id\": \"\", \"type\": \"%s\", \"delay_ms\": %d, \"enabled\": true, " \
                "\"comment\": \"\", \"params\": {\"key\": \"%s\"}}", (n++ ? "," : ""), type, delay,
                key ? key : "a"
     }
     BEGIN { printf "{\"macros\": [{\"id\": \"be0c0000000000000000000000000001\", " \
                    "\"name\": \"Замер\", \"steps\": ["; step("key_press", 1000, "b")
             step("key_release", 20, "b"); step("key_press", 500) }
     { step(NR % 2 ? "key_release" : "key_press", $1) }
     END { print "]}], \"jobs\": []}" }' "$work/delays.txt" >"$app/data/state.json"

wait_for() {  # seconds, command...
    local limit=$1; shift
    for _ in $(seq $((limit * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    echo "wine_playback: timed out waiting for: $*" >&2
    exit 1
}
wine "$build/wine_target.exe" "Z:$work/target.log" vz-bench-target &
wait_for 30 xdotool search --onlyvisible --name vz-bench-target
wine "$app/vadezaru.exe" &
wait_for 30 xdotool search --onlyvisible --name "автоматизация действий"
sleep 1
# The focus goes to the target with a click on its title bar, as a user gives it: Wine sees the
# keys only while one of its windows has the focus, and icewm gives none to a new Wine window.
target=$(xdotool search --onlyvisible --name vz-bench-target | head -1)
focus_target() {
    eval "$(xdotool getwindowgeometry --shell "$target")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y - 10)) click 1
    sleep 0.4
    test "$(xdotool getactivewindow)" = "$target"
}
# Every key step of a reaches the target as one down or up (vk 41); a round's keys are those after
# the log's first `from` lines.
keys() { tail -n +$(($1 + 1)) "$work/target.log" | grep -E '^(down|up) [0-9]+ 41$' || true; }
all_keys_in() { test "$(keys "$1" | wc -l)" -ge $((steps + 1)); }
figure() { awk -v q="$1" '{ v[NR] = $1 } END { i = int(q * NR); if (i < q * NR) i++; printf "%.3f", v[i] }' "$work/errors"; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi; }
# The load beside the floor and the player alike: a busy thread per core in a Wine process.
load_start() {  # threads
    rm -f "$work/stop"
    load=
    [ "$1" -eq 0 ] && return
    wine "$build/bench_wine_floor.exe" --busy "$1" "Z:$work/stop" &
    load=$!
    sleep 1
}
load_stop() { touch "$work/stop"; [ -z "$load" ] || wait "$load"; }

# The figures of the keys that reached the target since its log's first `from` lines, on one line:
# median p90 p99 share-over-1-ms drift p90-from-the-first-key.
# The timeline starts at the first key (a), whose own wake-up is as late as any; the keys are
# never early, so the least late of them marks the timeline best, as for the floor. Measured from
# the first key as well, for comparison.
at_target() {  # from
    keys "$1" | awk '{ print $2 }' | paste - <(echo 0; cat "$work/delays.txt") | awk '
        NR == 1 { t0 = $1 } { ideal += $2 * 1000; off[NR] = ($1 - t0) - ideal; if (off[NR] < least) least = off[NR] }
        END { printf "%.4f\n", ((($1 - t0) - ideal) / ideal * 100) > "/dev/stderr"
              for (i = 2; i <= NR; i++) { e = off[i] < 0 ? -off[i] : off[i]; print (off[i] - least) / 1000, e / 1000 } }' \
        2>"$work/drift" >"$work/both"
    cut -d' ' -f2 "$work/both" | sort -g >"$work/errors"
    local first_p90
    first_p90=$(figure 0.9)
    cut -d' ' -f1 "$work/both" | sort -g >"$work/errors"
    echo "$(figure 0.5) $(figure 0.9) $(figure 0.99)" \
        "$(awk '$1 > 1 { n++ } END { printf "%.1f", 100 * n / NR }' "$work/errors")" \
        "$(cat "$work/drift") $first_p90"
}
line() {  # label median p90 p99 share drift
    printf "  %-58s median %s ms, p90 %s ms, p99 %s ms, over 1 ms off %s %%, drift %s %%\n" "$@"
}
ratios() {  # what, p90, share, its p90, its share
    echo "  player p90 / $1's: $(awk "BEGIN { printf \"%.2f\", $2 / $4 }") (goal: at most 1.5) $(verdict "$2 <= 1.5 * $4")"
    echo "  player share over 1 ms / $1's: $(awk "BEGIN { printf \"%.2f\", ($5 > 0 ? $3 / $5 : 0) }") (goal: at most 1.5) $(verdict "$3 <= 1.5 * $5")"
}

echo "wine_playback: $steps key steps, pauses 1-50 ms ($(awk '{ s += $1 } END { print s }' "$work/delays.txt") ms in all), Wine $(wine --version | sed 's/wine-//')"
echo "(the goal is the same against both floors; the noise floor leaves out the key's way into the target, which the sending floor takes as the player does: a second measurement, not another goal)"
for busy in 0 "$(nproc)"; do
    if [ "$busy" -eq 0 ]; then echo "quiet:"; else echo "under load ($busy busy threads beside each):"; fi
    load_start "$busy"
    read -r floor_median floor_p90 floor_p99 floor_late floor_drift < <(wine "$build/bench_wine_floor.exe" "Z:$work/delays.txt" | tr -d '\r')
    load_stop
    # The same loop sending each key, measured at the target.
    from=$(wc -l <"$work/target.log")
    wait_for 10 focus_target
    sleep 0.5
    load_start "$busy"
    wine "$build/bench_wine_floor.exe" --send "Z:$work/delays.txt" >/dev/null
    wait_for 10 all_keys_in "$from"
    load_stop
    read -r send_median send_p90 send_p99 send_late send_drift _ < <(at_target "$from")
    from=$(wc -l <"$work/target.log")
    wait_for 10 focus_target
    sleep 0.5
    load_start "$busy"
    xdotool key F7
    wait_for 120 all_keys_in "$from"
    load_stop
    read -r median p90 p99 late drift first_p90 < <(at_target "$from")
    line "noise floor (bare absolute-deadline loop under Wine):" "$floor_median" "$floor_p90" "$floor_p99" "$floor_late" "$floor_drift"
    line "sending floor (the same loop, SendInput, at the target):" "$send_median" "$send_p90" "$send_p99" "$send_late" "$send_drift"
    line "player, per-step timing error into the target:" "$median" "$p90" "$p99" "$late" "$drift"
    echo "  (player's errors from its least late key; from its first key the p90 is $first_p90 ms)"
    if [ "$busy" -eq 0 ]; then
        echo "  median $median ms (goal < 0.2 ms) $(verdict "$median < 0.2"), total drift $drift % (goal < 0.05 %) $(verdict "${drift#-} < 0.05")"
    else
        # Against both floors: the noise floor leaves out the key's way to the target, which the
        # sending floor and the player both take; the goal is the same against either.
        ratios "floor" "$p90" "$late" "$floor_p90" "$floor_late"
        ratios "sending floor" "$p90" "$late" "$send_p90" "$send_late"
    fi
done
