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

# Lists what is left of the run, the adb server of its own port aside; stops that server; and
# fails loudly when anything else was left or the server does not go.
check_nothing_left() {
    local all server left
    local server_pattern="^[0-9]+ \\S*adb -L tcp:$port fork-server server"
    all=$(lib_marked_processes "$mark")
    server=$(grep -E "$server_pattern" <<<"$all" || true)
    left=$(grep -vE "$server_pattern" <<<"$all" || true)
    if [ -n "$server" ]; then
        ANDROID_ADB_SERVER_PORT=$port "$adb" kill-server >/dev/null 2>&1 || true
        for _ in $(seq 50); do
            [ -n "$(lib_marked_processes "$mark")" ] || break
            sleep 0.1
        done
        left=$(printf '%s\n%s\n' "$left" "$(lib_marked_processes "$mark")" | sed '/^$/d' | sort -u)
    fi
    if [ -n "$left" ]; then
        echo "run-installer: FAIL: the installer left these processes running:" >&2
        sed 's/^/    /' <<<"$left" >&2
        # Ended here, so that the failed run leaves nothing behind either.
        kill -KILL $(cut -d' ' -f1 <<<"$left") 2>/dev/null || true
        return 1
    fi
    echo "run-installer: nothing of the run is left running${server:+ (its adb server stopped)}"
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
