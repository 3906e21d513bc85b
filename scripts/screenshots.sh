#!/bin/bash
# Remakes the pictures in docs/screenshots in one command: the window on X11 (Xvfb with icewm, at
# the default size, on a sample of macros and jobs) and, with --wine, the Windows program under
# Wine, from the Windows build that scripts/build-win.sh makes (the Wine test takes them).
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
    VZ_SHOTS_ON_DISPLAY=1 "$root/scripts/with-xvfb.sh" "$0" "$@"
    if [ "$wine" = 1 ]; then
        "$root/scripts/build-win.sh"
        cmake --build --preset dev --target test_wine_e2e
        rm -rf "$root/build-mingw/wine-shots"
        "$root/scripts/with-xvfb.sh" ctest --preset dev -R '^test_wine_e2e$' --output-on-failure
        cp "$root/build-mingw/wine-shots/main-window.png" "$shots/windows-main-window.png"
        cp "$root/build-mingw/wine-shots/job-dialog.png" "$shots/windows-job-dialog.png"
    fi
    echo "Снимки обновлены: $shots"
    exit 0
fi

# From here on, on the private display that with-xvfb.sh made.
work=$(mktemp -d)
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export LOCALAPPDATA="$work"
export LANG=C.UTF-8
mkdir -p "$work/Vadezaru/data"

# A sample state: three macros, one of them with a hotkey, and a job of each kind.
cat >"$work/Vadezaru/data/state.json" <<'JSON'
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
    {"id": "5c000000000000000000000000000001", "name": "Утренний вход", "enabled": true,
     "kind": "daily", "run_at_iso": null, "daily_time_hhmm": "09:00", "interval_minutes": null,
     "next_run_iso": null, "macro_ids": ["5a000000000000000000000000000001"]},
    {"id": "5c000000000000000000000000000002", "name": "Отчёт", "enabled": true,
     "kind": "interval", "run_at_iso": null, "daily_time_hhmm": null, "interval_minutes": 30,
     "next_run_iso": null,
     "macro_ids": ["5a000000000000000000000000000001", "5a000000000000000000000000000002"]},
    {"id": "5c000000000000000000000000000003", "name": "Разовый запуск", "enabled": false,
     "kind": "once", "run_at_iso": "2026-12-31T18:30:00", "daily_time_hhmm": null,
     "interval_minutes": null, "next_run_iso": null,
     "macro_ids": ["5a000000000000000000000000000002"]}],
  "saved_at": "2026-12-01T09:00:00"
}
JSON

# Where the controls sit in the window: the same window class at the same size and fonts.
declare -A at
while read -r name x y; do at[$name]="$x $y"; done < <("$root/build/tests/e2e_layout")

wait_window() {  # the id of the visible window named $1
    local id=""
    for _ in $(seq 200); do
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
# After a change the window needs a moment to repaint before the picture.
settle() { sleep 1; }
shot() { import -window "$1" "$shots/$2.png"; }

"$root/build/vadezaru" &
app_pid=$!
main=$(wait_window "Vadezaru — ")
xdotool windowactivate --sync "$main" 2>/dev/null || true
# Away from the window, so that no button shows the pointer over it.
xdotool mousemove 1270 790
settle
shot "$main" main-window
click "$main" tab_scheduler
xdotool mousemove 1270 790
settle
shot "$main" scheduler-tab
click "$main" btn_job_add
dialog=$(wait_window "Задание планировщика")
settle
shot "$dialog" job-dialog
xdotool key --window "$dialog" Escape
click "$main" tab_settings
xdotool mousemove 1270 790
settle
shot "$main" settings-tab
