#!/usr/bin/env bash
# Takes a screenshot of the installer's real window under a virtual X server.
# Usage: scripts/screenshot.sh BUILD_DIR|EXECUTABLE OUTPUT.png [SECONDS]
# The first argument is a build folder (its PelmarInstaller runs) or the path of an installed
# program such as /usr/bin/pelmar-installer.
# Environment passed through (ADB_SERVER_SOCKET and the like) reaches the installer and its adb.
set -euo pipefail
build_dir=${1:?build folder or executable}
if [ -d "$build_dir" ]; then
    executable="$build_dir/PelmarInstaller"
else
    executable="$build_dir"
fi
output=${2:?output png}
wait_seconds=${3:-4}

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$installer_pid" 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$executable" </dev/null >/dev/null 2>&1 &
installer_pid=$!
sleep "$wait_seconds"
window_id=$(DISPLAY="$display" xwininfo -root -tree | awk '/Pelmar Didiroruv Installer/ {print $1; exit}')
DISPLAY="$display" import -window "${window_id:-root}" "$output"
echo "wrote $output"
