#!/bin/bash
# Runs a command on a private Xvfb display with icewm (a window manager with a notification
# area), then stops both. The display number is chosen by Xvfb itself, so runs can overlap.
set -euo pipefail

dispfile=$(mktemp)
# In a session of its own, as a desktop's display server is: the kernel shares the processor
# between sessions first, and a server in the session of a heavy command (a benchmark's busy
# threads) would get a share of that session's share and stall its clients for tens of ms.
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dispfile" >/dev/null 2>&1 &
xvfb_pid=$!
# A loaded machine (a package build, Wine beside it) can take seconds to start a server.
for _ in $(seq 600); do [ -s "$dispfile" ] && break; sleep 0.05; done
if [ ! -s "$dispfile" ]; then echo "with-xvfb: Xvfb did not start" >&2; kill $xvfb_pid 2>/dev/null; exit 1; fi
export DISPLAY=":$(cat "$dispfile")"
rm -f "$dispfile"

wm_pid=""
start_wm() {
    icewm >/dev/null 2>&1 &
    wm_pid=$!
}
if [ "${VZ_NO_WM:-0}" != 1 ]; then
    start_wm
    # Wait until the window manager has taken the screen and its taskbar offers the
    # notification area; on a loaded machine icewm has been seen to take long or to die while
    # starting, so a dead one is started again.
    ready=0
    for _ in $(seq 1200); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window &&
            xwininfo -root -tree 2>/dev/null | grep -q '"SystemTray"'; then
            ready=1
            break
        fi
        kill -0 "$wm_pid" 2>/dev/null || start_wm
        sleep 0.05
    done
    [ $ready = 1 ] || echo "with-xvfb: icewm offered no notification area within 60 s" >&2
fi

cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

set +e
"$@"
rc=$?
exit $rc
