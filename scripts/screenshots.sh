#!/bin/bash
# Remakes the pictures in docs/screenshots in one command: the window on X11 (Xvfb with icewm, at
# the default size, on a sample of macros and jobs) and, with --wine, the Windows program under
# Wine on the same display and sample (windows-*.png), from the build that scripts/build-win.sh
# makes.
#
#     scripts/screenshots.sh           # the X11 pictures
#     scripts/screenshots.sh --wine    # and the Windows ones
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
shots="$root/docs/screenshots"
wine=0
[ "${1:-}" = --wine ] && wine=1

if [ "${VZ_SHOTS_ON_DISPLAY:-0}" != 1 ]; then
    cd "$root"
    cmake --preset dev >/dev/null
    cmake --build --preset dev --target vadezaru e2e_layout
    [ "$wine" = 1 ] && "$root/scripts/build-win.sh"
    VZ_SHOTS_ON_DISPLAY=1 "$root/scripts/with-xvfb.sh" "$0" "$@"
    echo "Снимки обновлены: $shots"
    exit 0
fi

# From here on, on the private display that with-xvfb.sh made.
work=$(mktemp -d)
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
export LANG=C.UTF-8
# Wine would hand these on to the Windows program; the prefix below is the script's own.
unset LOCALAPPDATA WINEPREFIX

# A sample state: three macros, one of them with a hotkey, and a job of each kind.
sample_state() {
    cat <<'JSON'
{
  "settings": {"macro_hotkeys": {"5a000000000000000000000000000002": "Key.f5"}},
  "macros": [
    {"id": "5a000000000000000000000000000001", "name": "Вход в систему",
     "created_at": "2026-12-01T09:00:00", "updated_at": "2026-12-01T09:00:00", "steps": [
      {"id": "5b000000000000000000000000000001", "type": "mouse_click", "delay_ms": 0,
       "enabled": true, "comment": "", "params": {"x": 640, "y": 412, "button": "left", "double": false}},
      {"id": "5b000000000000000000000000000002", "type": "key_press", "delay_ms": 350,
       "enabled": true, "comment": "", "params": {"key": "u"}},
      {"id": "5b000000000000000000000000000003", "type": "key_release", "delay_ms": 40,
       "enabled": true, "comment": "", "params": {"key": "u"}},
      {"id": "5b000000000000000000000000000004", "type": "key_press", "delay_ms": 120,
       "enabled": true, "comment": "", "params": {"key": "Key.tab"}},
      {"id": "5b000000000000000000000000000005", "type": "key_release", "delay_ms": 30,
       "enabled": true, "comment": "", "params": {"key": "Key.tab"}},
      {"id": "5b000000000000000000000000000006", "type": "mouse_move", "delay_ms": 200,
       "enabled": true, "comment": "", "params": {"x": 700, "y": 480}},
      {"id": "5b000000000000000000000000000007", "type": "mouse_click", "delay_ms": 80,
       "enabled": true, "comment": "", "params": {"x": 700, "y": 480, "button": "left", "double": true}},
      {"id": "5b000000000000000000000000000008", "type": "mouse_scroll", "delay_ms": 500,
       "enabled": false, "comment": "", "params": {"dx": 0, "dy": -3}},
      {"id": "5b000000000000000000000000000009", "type": "key_press", "delay_ms": 250,
       "enabled": true, "comment": "", "params": {"key": "Key.enter"}},
      {"id": "5b00000000000000000000000000000a", "type": "key_release", "delay_ms": 20,
       "enabled": true, "comment": "", "params": {"key": "Key.enter"}}]},
    {"id": "5a000000000000000000000000000002", "name": "Отчёт за день",
     "created_at": "2026-12-01T09:00:00", "updated_at": "2026-12-01T09:00:00", "steps": [
      {"id": "5b00000000000000000000000000000b", "type": "mouse_click", "delay_ms": 0,
       "enabled": true, "comment": "", "params": {"x": 200, "y": 200, "button": "right", "double": false}}]},
    {"id": "5a000000000000000000000000000003", "name": "Пример: клик + Enter",
     "created_at": "2026-12-01T09:00:00", "updated_at": "2026-12-01T09:00:00", "steps": []}],
  "jobs": [
    {"id": "5c000000000000000000000000000001", "name": "Утренний вход в систему бухгалтерии", "enabled": true,
     "kind": "daily", "run_at_iso": null, "daily_time_hhmm": "09:00", "interval_minutes": null,
     "next_run_iso": null, "macro_ids": ["5a000000000000000000000000000001"]},
    {"id": "5c000000000000000000000000000002", "name": "Отчёт для руководителя отдела", "enabled": true,
     "kind": "interval", "run_at_iso": null, "daily_time_hhmm": null, "interval_minutes": 30,
     "next_run_iso": null,
     "macro_ids": ["5a000000000000000000000000000001", "5a000000000000000000000000000002"]},
    {"id": "5c000000000000000000000000000003", "name": "Разовая выгрузка за квартал", "enabled": true,
     "kind": "once", "run_at_iso": "2027-03-31T18:30:00", "daily_time_hhmm": null,
     "interval_minutes": null, "next_run_iso": null,
     "macro_ids": ["5a000000000000000000000000000002"]}],
  "saved_at": "2026-12-01T09:00:00"
}
JSON
}

# Where the controls sit in the window, from `$@`: the same window class at the same size and
# fonts.
declare -A at
read_layout() {
    at=()
    while read -r name x y; do at[$name]="$x $y"; done < <("$@" | tr -d '\r')
    [ -n "${at[tab_scheduler]:-}" ] || { echo "screenshots: no layout from $*" >&2; exit 1; }
}

wait_window() {  # the id of the visible window named $1
    local id=""
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) && [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "screenshots: no window «$1»" >&2; exit 1; }
    echo "$id"
}
click() {  # the control $2 of the window $1
    local x y
    read -r x y <<<"${at[$2]}"
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + x)) $((Y + y)) click 1
}
# After a change the window needs a moment to repaint before the picture; Wine a little longer.
settle() { sleep "${pause:-1}"; }
away() { xdotool mousemove 1270 790; }  # so that no button shows the pointer over it

# The visible window named $1 into $shots/$2.png, once it has repainted; prints its id. Wine may
# replace a window just found by another of the same name: then once more.
picture() {
    local id
    for _ in 1 2 3; do
        id=$(wait_window "$1")
        settle
        if timeout 20 import -window "$id" "$shots/$2.png" 2>/dev/null; then
            echo "$id"
            return
        fi
    done
    echo "screenshots: no picture of «$1»" >&2
    exit 1
}

# The four pictures of the running program, their names beginning with $1.
take_shots() {
    local main dialog
    main=$(wait_window "Vadezaru — ")
    xdotool windowactivate --sync "$main" 2>/dev/null || true
    away
    main=$(picture "Vadezaru — " "${1}main-window")
    click "$main" tab_scheduler
    away
    main=$(picture "Vadezaru — " "${1}scheduler-tab")
    click "$main" btn_job_add
    dialog=$(picture "Задание планировщика" "${1}job-dialog")
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    xdotool key Escape
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "Задание планировщика" >/dev/null 2>&1 || break
        sleep 0.1
    done
    # The window takes the keyboard back and repaints where the dialog was.
    settle
    xdotool windowactivate --sync "$main" 2>/dev/null || true
    click "$main" tab_settings
    away
    picture "Vadezaru — " "${1}settings-tab" >/dev/null
}

# The X11 program, its folders in the work folder.
mkdir -p "$work/x11/Vadezaru/data"
sample_state >"$work/x11/Vadezaru/data/state.json"
read_layout "$root/build/tests/e2e_layout"
LOCALAPPDATA="$work/x11" "$root/build/vadezaru" &
app_pid=$!
take_shots ""
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
[ "$wine" = 1 ] || exit 0

# The Windows program from its portable archive, in a Wine prefix of its own, set to Windows 10
# (which Qt needs). Wine brings no fonts of its own here: the dialog font Windows programs ask for
# is given DejaVu Sans, which has Cyrillic, instead of a fallback without it.
build_win="$root/build-mingw"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
wine winecfg -v win10 >/dev/null 2>&1
for face in DejaVuSans DejaVuSans-Bold; do
    cp "/usr/share/fonts/truetype/dejavu/$face.ttf" "$WINEPREFIX/drive_c/windows/Fonts/"
done
for font in "MS Shell Dlg" "MS Shell Dlg 2" Tahoma "Segoe UI"; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d "DejaVu Sans" /f \
        >/dev/null 2>&1
done
# Wine names the Windows user after the Linux one.
for home in "$WINEPREFIX"/drive_c/users/*; do [ "${home##*/}" != Public ] && break; done
data="$home/AppData/Local/Vadezaru/data"
mkdir -p "$data"
sample_state >"$data/state.json"
archives=("$build_win"/vadezaru-*-windows-x64.zip)
unzip -q "${archives[0]}" -d "$work/win"
programs=("$work"/win/*/vadezaru.exe)
read_layout wine "$build_win/wine_layout.exe"
wine "${programs[0]}" >/dev/null 2>&1 &
app_pid=$!
pause=2 take_shots windows-
