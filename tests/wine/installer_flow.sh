#!/bin/bash
# The installer script (cmake/NSIS.template.in) with a running copy, under Wine, with a stand-in
# for the program that runs until `--quit` asks it to end: a silent reinstall over the running
# copy ends it, replaces the files and starts it again; a silent uninstall while it runs removes
# every file, the PATH entry and the registration, and keeps the data.
# Usage: installer_flow.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work/stage/platforms"
cd "$work"
x86_64-w64-mingw32-g++-posix -municode -mwindows -static -O2 "$src/tests/wine/installer_stand_in.cpp" \
    -o stage/vadezaru.exe
echo dll >stage/platforms/qwindows.dll
sed -e "s|@CPACK_TEMPORARY_DIRECTORY@|$work/stage|" \
    -e 's|@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@|Vadezaru|' \
    -e 's|@CPACK_NSIS_PACKAGE_NAME@|Vadezaru|' \
    -e "s|@CPACK_TOPLEVEL_DIRECTORY@|$work|" \
    -e 's|@CPACK_OUTPUT_FILE_NAME@|vadezaru-setup.exe|' \
    -e 's|@CPACK_PACKAGE_INSTALL_DIRECTORY@|Vadezaru|' \
    -e 's|@CPACK_NSIS_COMPRESSOR@|zlib|' \
    -e 's|@CPACK_NSIS_VZ_SIGN@|true %1|' \
    -e "s|@CPACK_NSIS_INSTALLER_MUI_ICON_CODE@|!define MUI_ICON \"$src/assets/app.ico\"|" \
    -e "s|@CPACK_NSIS_VZ_SIDE_BITMAP@|$src/assets/installer-side.bmp|" \
    -e 's|@CPACK_NSIS_VZ_VERSION_QUAD@|1.0.0.0|' \
    -e 's|@CPACK_PACKAGE_VENDOR@|Vadezaru maintainers|' \
    -e 's|@CPACK_NSIS_VZ_COPYRIGHT@|Copyright (c) 2026|' \
    -e 's|@CPACK_PACKAGE_VERSION@|1.0.0|' \
    -e 's|@CPACK_NSIS_FULL_INSTALL@|File /r "${INST_DIR}/*.*"|' \
    -e 's|@CPACK_NSIS_DELETE_FILES@|  Delete "$INSTDIR\\vadezaru.exe"\n  Delete "$INSTDIR\\platforms\\qwindows.dll"|' \
    -e 's|@CPACK_NSIS_DELETE_DIRECTORIES@|  RMDir "$INSTDIR\\platforms"|' \
    "$src/cmake/NSIS.template.in" >installer.nsi
makensis -V1 installer.nsi

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init >/dev/null 2>&1
wineserver -w
user=$(ls "$WINEPREFIX/drive_c/users" | grep -v '^Public$' | head -1)
local="$WINEPREFIX/drive_c/users/$user/AppData/Local"
dir="$local/Programs/Vadezaru"
fail() { echo "installer_flow: $*" >&2; exit 1; }
query() { wine reg query "$@" 2>/dev/null | tr -d '\r' || true; }

wine "$work/vadezaru-setup.exe" /S || fail "the first install failed"
[ -f "$dir/vadezaru.exe" ] || fail "the install put no vadezaru.exe"
query 'HKCU\Environment' /v Path | grep -qi 'Programs\\Vadezaru' ||
    fail "the install did not put its folder on the user's PATH"
query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vadezaru' /v EstimatedSize |
    grep -q REG_DWORD || fail "the install recorded no EstimatedSize"
mkdir -p "$local/Vadezaru/data" && echo '{}' >"$local/Vadezaru/data/state.json"

(wine "$dir/vadezaru.exe"; echo $? >"$work/first-copy") &
sleep 3
: >"$dir/platforms/qwindows.dll"  # the reinstall must write it again
wine "$work/vadezaru-setup.exe" /S || fail "the reinstall over a running copy failed"
for _ in $(seq 60); do [ -f "$work/first-copy" ] && break; sleep 1; done
[ "$(cat "$work/first-copy" 2>/dev/null)" = 0 ] || fail "the running copy was not ended"
[ -s "$dir/platforms/qwindows.dll" ] || fail "the reinstall did not replace the files"
sleep 2
pgrep -f 'Programs.Vadezaru.vadezaru\.exe' >/dev/null || fail "the reinstall did not start it again"

wine "$dir/Uninstall.exe" /S
for _ in $(seq 60); do [ -e "$dir" ] || break; sleep 1; done
[ ! -e "$dir" ] || fail "uninstalling while it runs left $(find "$dir" | tr '\n' ' ')"
query 'HKCU\Environment' /v Path | grep -qi 'Programs\\Vadezaru' &&
    fail "the uninstall left its folder on the user's PATH"
query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vadezaru' | grep -q UninstallString &&
    fail "the uninstall left its registration"
[ -f "$local/Vadezaru/data/state.json" ] || fail "the uninstall removed the user's data"
echo "installer_flow: ok"
