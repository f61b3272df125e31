#!/usr/bin/env bash
# Runs the real installer on a virtual screen with the desktop accessibility bus (AT-SPI) and
# reads its window as a screen reader does (scripts/read-accessibility-tree.py): the named
# controls, the information values with their row titles and the badge's text.
# Usage: scripts/check-accessibility.sh [BUILD_DIR]   (default: build, a build with its tests)
#
# The installer runs from a copy of its folder whose resources/adb is the scripted stand-in
# (tests/fake-adb) with no script: it lists no device, so the window shows "Устройство не
# найдено", and no adb server is started that could outlive the check. The session bus is
# dbus-run-session's own; the accessibility bus is started on it by D-Bus activation
# (at-spi-bus-launcher) and ends with it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

if [ "${1:-}" = --in-session ]; then
    # Inside the D-Bus session: the installer, then the reader.
    work=$2
    installer_pid=
    trap 'lib_stop "$installer_pid"' EXIT
    QT_QPA_PLATFORM=xcb "$work/PelmarInstaller" </dev/null >"$work/installer.log" 2>&1 &
    installer_pid=$!
    status=0
    /usr/bin/python3 scripts/read-accessibility-tree.py view/WindowTexts.h 30 || status=$?
    if ! kill -0 "$installer_pid" 2>/dev/null; then
        echo "accessibility: the installer exited during the check; its output:" >&2
        cat "$work/installer.log" >&2
        status=1
    fi
    exit "$status"
fi

build_dir=${1:-build}
for file in PelmarInstaller tests/fake-adb resources/PelmarVazodudaz.apk resources/logo.png; do
    if [ ! -e "$build_dir/$file" ]; then
        echo "accessibility: $build_dir/$file is missing (build with -DBUILD_TESTING=ON first)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
LIB_XVFB_PID=
trap 'lib_stop "$LIB_XVFB_PID"; rm -rf "$work"' EXIT

mkdir -p "$work/resources" "$work/runtime"
chmod 700 "$work/runtime"
cp "$build_dir/PelmarInstaller" "$work/"
cp "$build_dir/tests/fake-adb" "$work/resources/adb"
cp "$build_dir/resources/PelmarVazodudaz.apk" "$build_dir/resources/logo.png" "$work/resources/"

lib_start_virtual_screen
# The Qt bridge to AT-SPI on whether or not a screen reader asked for it; a runtime folder of
# the check's own for the accessibility bus's socket.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 XDG_RUNTIME_DIR="$work/runtime"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- bash "$0" --in-session "$work"
