#!/usr/bin/env bash
# Sets up what is missing, builds the installer and starts it.
# Without a display (a remote shell, a container) it runs on a virtual screen for a few seconds,
# saves what the window showed to build/window.png, ends it with SIGTERM and checks that it
# quit cleanly and left nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/setup.sh run
lib_configure_build
cmake --build build --target PelmarInstaller

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/PelmarInstaller
fi

echo "No display found: running the installer on a virtual screen instead."
# The first scan starts an adb server, which by design outlives the adb that started it. This
# run gives it a port of its own, so that it neither uses nor replaces a server that someone
# else runs and can be stopped afterwards, and marks everything it starts (PELMAR_RUN_MARK) so
# that whatever is left of it is found.
mark="run-installer-$$-$(date +%s%N)"
port=$(lib_free_port)
adb=./build/resources/adb

# Fails loudly, naming them, when the run left anything: a process of its own, or a server
# still answering on the run's port (the installer stops the server its scan started when it
# quits). Only then is what was left ended, so that a failed run leaves nothing behind either.
check_nothing_left() {
    local left listening
    # A process that is ending gets two seconds to go.
    for _ in $(seq 20); do
        left=$(lib_marked_processes "$mark")
        listening=
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            listening=yes
        fi
        [ -n "$left$listening" ] || break
        sleep 0.1
    done
    if [ -z "$left" ] && [ -z "$listening" ]; then
        echo "run-installer: nothing of the run is left running"
        return 0
    fi
    echo "run-installer: FAIL: the installer left these running:" >&2
    [ -z "$left" ] || sed 's/^/    /' <<<"$left" >&2
    [ -z "$listening" ] || echo "    an adb server answering on port $port" >&2
    ANDROID_ADB_SERVER_PORT=$port "$adb" kill-server >/dev/null 2>&1 || true
    left=$(lib_marked_processes "$mark")
    [ -z "$left" ] || kill -KILL $(cut -d' ' -f1 <<<"$left") 2>/dev/null || true
    return 1
}

# Whatever ends this script, the run is checked, and what is left of it ended.
screenshot_pid=
finish() {
    local status=$?
    lib_stop "$screenshot_pid"
    check_nothing_left || status=1
    exit "$status"
}
trap finish EXIT

PELMAR_RUN_MARK=$mark ANDROID_ADB_SERVER_PORT=$port \
    bash scripts/screenshot.sh build build/window.png 6 &
screenshot_pid=$!
wait "$screenshot_pid"
screenshot_pid=
echo "The window as it showed: build/window.png"
