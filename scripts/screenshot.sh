#!/usr/bin/env bash
# Takes a screenshot of the installer's real window under a virtual X server.
# Usage: scripts/screenshot.sh BUILD_DIR|EXECUTABLE OUTPUT.png [SECONDS]
# The first argument is a build folder (its PelmarInstaller runs) or the path of an installed
# program such as /usr/bin/pelmar-installer. The window is given SECONDS (default 4) after it
# shows, for its first scan, before the picture is taken. Then the program is ended with
# SIGTERM, and the script fails unless it exits with status 0 within 10 s.
# Environment passed through (ADB_SERVER_SOCKET and the like) reaches the installer and its adb.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build_dir=${1:?build folder or executable}
if [ -d "$build_dir" ]; then
    executable="$build_dir/PelmarInstaller"
else
    executable="$build_dir"
fi
output=${2:?output png}
wait_seconds=${3:-4}

# Both are named before the trap is set, so an interrupted run stops whatever did start.
LIB_XVFB_PID=
installer_pid=
trap 'lib_stop "$installer_pid" "$LIB_XVFB_PID"' EXIT

lib_start_virtual_screen
QT_QPA_PLATFORM=xcb "$executable" </dev/null >/dev/null 2>&1 &
installer_pid=$!

window_id=
for _ in $(seq 100); do
    window_id=$(xwininfo -root -tree 2>/dev/null | awk '/"Pelmar Didiroruv Installer"/ {print $1; exit}')
    [ -n "$window_id" ] && break
    kill -0 "$installer_pid" 2>/dev/null || { echo "screenshot: $executable exited before its window showed" >&2; exit 1; }
    sleep 0.1
done
[ -n "$window_id" ] || { echo "screenshot: no installer window within 10 s" >&2; exit 1; }
sleep "$wait_seconds"
import -window "$window_id" "$output"
echo "wrote $output"

# Ended as a desktop ends a program at logout, with SIGTERM: it quits as closing its window
# does (stopping the tools it runs) and exits with status 0 within a few seconds.
kill -TERM "$installer_pid"
for _ in $(seq 100); do
    kill -0 "$installer_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$installer_pid" 2>/dev/null; then
    echo "screenshot: the installer was still running 10 s after SIGTERM" >&2
    exit 1
fi
status=0
wait "$installer_pid" || status=$?
installer_pid=
if [ "$status" -ne 0 ]; then
    echo "screenshot: the installer exited with status $status on SIGTERM, not 0" >&2
    exit 1
fi
