#!/bin/bash
# Runs a command on a private Xvfb display with icewm (a window manager with a notification
# area), then stops both. The display number is chosen by Xvfb itself, so runs can overlap.
set -euo pipefail

dispfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dispfile" >/dev/null 2>&1 &
xvfb_pid=$!
# A loaded machine (a package build, Wine beside it) can take seconds to start a server.
for _ in $(seq 600); do [ -s "$dispfile" ] && break; sleep 0.05; done
if [ ! -s "$dispfile" ]; then echo "with-xvfb: Xvfb did not start" >&2; kill $xvfb_pid 2>/dev/null; exit 1; fi
export DISPLAY=":$(cat "$dispfile")"
rm -f "$dispfile"

wm_pid=""
if [ "${VZ_NO_WM:-0}" != 1 ]; then
    icewm >/dev/null 2>&1 &
    wm_pid=$!
    # Wait until the window manager has taken the screen.
    for _ in $(seq 600); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
        sleep 0.05
    done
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
