#!/bin/bash
# The Windows installer and uninstaller of the mingw build against the installed program while it
# runs, under Wine in a fresh prefix: a silent reinstall while it sits in the notification area
# ends it (it saves first), replaces its files and starts the new copy; a silent uninstall while
# its window is open ends it the same way, removes every file, the PATH entry and the
# registration, and keeps the data. A file that another program holds open fails a silent
# install and a silent uninstall with exit code 2, and the uninstaller stays registered.
# Usage: installer_flow.sh MINGW_BUILD_DIR WORK_DIR      (exit code 77: no Windows build there)
set -euo pipefail
build=$1
work=$2
installer=$(ls "$build"/vadezaru-*-windows-x64.exe 2>/dev/null | head -1 || true)
if [ -z "$installer" ] || [ ! -f "$build/wine_hold_file.exe" ]; then
    echo "installer_flow: no Windows build in $build (scripts/build-win.sh makes it)"
    exit 77
fi
version=$(basename "$installer" | sed 's/^vadezaru-\(.*\)-windows-x64\.exe$/\1/')
rm -rf "$work"
mkdir -p "$work"
cd "$work"

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset QT_QPA_PLATFORM
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init >/dev/null 2>&1
wineserver -w
# Qt 6 needs Windows 10; a fresh prefix says Windows 7.
wine winecfg -v win10
user=$(ls "$WINEPREFIX/drive_c/users" | grep -v '^Public$' | head -1)
local="$WINEPREFIX/drive_c/users/$user/AppData/Local"
dir="$local/Programs/Vadezaru"
state="$local/Vadezaru/data/state.json"
title='автоматизация действий'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vadezaru'

fail() { echo "installer_flow: $*" >&2; exit 1; }
query() { wine reg query "$@" 2>/dev/null | tr -d '\r' || true; }
wait_for() {  # SECONDS COMMAND...: until the command succeeds
    local tries=$(($1 * 4))
    shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.25; done
    return 1
}
window_shown() { xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1 | grep .; }
window_hidden() { ! window_shown >/dev/null; }
# The installed program runs in this prefix (other prefixes on the machine have the same path).
copy_runs() {
    local pid
    for pid in $(pgrep -f 'Programs.Vadezaru.vadezaru\.exe'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            return 0
    done
    return 1
}
copy_ended() { ! copy_runs; }
program_gone() { [ ! -e "$dir" ]; }
# The state file was written after it was marked old, and holds the user's own macro.
saved_again() {
    [ "$(stat -c %Y "$state")" -gt 946771200 ] && grep -q 'Своё' "$state" ||
        fail "$1 did not save the state (or lost the user's macro)"
}
mark_state_old() { touch -d 2000-01-01 "$state"; }

wine "$installer" /S || fail "the first install failed"
[ -f "$dir/vadezaru.exe" ] || fail "the install put no vadezaru.exe"
query 'HKCU\Environment' /v Path | grep -qi 'Programs\\Vadezaru' ||
    fail "the install did not put its folder on the user's PATH"
query "$uninstall_key" /v EstimatedSize | grep -q REG_DWORD ||
    fail "the install recorded no EstimatedSize"

# The program with a macro of the user's own, closed into the notification area.
(set +e; wine "$dir/vadezaru.exe" >first-copy.out 2>&1; echo $? >first-copy.code) &
wait_for 60 window_shown >/dev/null || fail "the installed program showed no window"
printf '%s' '{"name": "Своё", "steps": [{"id": "", "type": "key_press", "delay_ms": 300,
  "enabled": true, "comment": "", "params": {"key": "q"}}]}' >own.json
wine "$dir/vadezaru.exe" --import "Z:$work/own.json" || fail "the running program did not import"
wmctrl -i -c "$(window_shown)"
wait_for 10 window_hidden || fail "closing the window did not hide it"
[ ! -f first-copy.code ] || fail "closing the window ended the program"

# Reinstall over it: the files are marked old so that a new copy of each shows.
mark_state_old
touch -d 2000-01-01 "$dir"/*.exe "$dir"/*.com "$dir"/*.dll
wine "$installer" /S || fail "the reinstall over a running copy failed"
wait_for 30 test -s first-copy.code || fail "the reinstall did not end the running copy"
[ "$(cat first-copy.code)" = 0 ] || fail "the running copy ended with code $(cat first-copy.code)"
saved_again "the copy that the reinstall ended"
old=$(find "$dir" -maxdepth 1 -type f ! -name Uninstall.exe ! -newermt 2001-01-01 -printf '%f ')
[ -z "$old" ] || fail "the reinstall did not replace $old"
wait_for 60 window_shown >/dev/null || fail "the reinstall did not start the program again"
copy_runs || fail "the program's window is shown, but no vadezaru.exe of this prefix runs"
wine "$dir/vadezaru.com" --version >version.out 2>&1 ||
    fail "vadezaru --version failed after the reinstall"
grep -q "$version" version.out || fail "vadezaru --version said $(cat version.out), not $version"
wine "$dir/vadezaru.com" --list >list.out 2>&1 ||
    fail "vadezaru --list failed after the reinstall"
grep -q 'Своё' list.out || fail "the new copy does not list the user's macro: $(cat list.out)"

# Uninstall while its window is open: it returns at once and works on from a copy of itself.
mark_state_old
wine "$dir/Uninstall.exe" /S
wait_for 60 program_gone || fail "uninstalling while it runs left $(find "$dir" -printf '%P ')"
wait_for 10 copy_ended || fail "the program runs on after the uninstall"
saved_again "the copy that the uninstall ended"
query 'HKCU\Environment' /v Path | grep -qi 'Programs\\Vadezaru' &&
    fail "the uninstall left its folder on the user's PATH"
query "$uninstall_key" | grep -q UninstallString && fail "the uninstall left its registration"

# A file in use by another program: both runs fail with code 2 and say so to the caller.
wine "$installer" /S || fail "the install after the uninstall failed"
wine "$build/wine_hold_file.exe" "$(winepath -w "$dir/Qt6Gui.dll")" "Z:$work/held" &
wait_for 30 test -f held || fail "the file could not be held open"
set +e
wine "$installer" /S
code=$?
# The uninstaller waits and tells its code only when run in place (NSIS's _?=).
wine "$dir/Uninstall.exe" /S "_?=$(winepath -w "$dir")"
uncode=$?
set -e
[ "$code" = 2 ] || fail "a silent install over a file in use ended with code $code, not 2"
[ "$uncode" = 2 ] || fail "a silent uninstall of a file in use ended with code $uncode, not 2"
query "$uninstall_key" | grep -q UninstallString ||
    fail "the uninstall that failed removed its registration"
echo "installer_flow: ok"
