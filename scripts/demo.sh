#!/usr/bin/env bash
# A demo without a car: starts the simulated head unit of sim/units-sample.json (a Li Auto head
# unit beside an unauthorized phone) and the installer pointed at it, with the real adb that
# the installer carries. Scan, install and see the finished state; closing the installer stops
# the simulator, and so does ending the demo in any other way. Without a display, the window
# runs on a virtual screen and a screenshot is saved to build/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/setup.sh run
lib_configure_build >/dev/null
cmake --build build --target PelmarInstaller headunit-sim

record=$(mktemp --suffix=.json)
LIB_SIMULATOR_PID=
installer_pid=
# However the demo ends (the installer closed, Ctrl+C, SIGTERM, a closed terminal), the
# installer and the simulator end with it. A demo killed outright (SIGKILL, no trap runs) takes
# the simulator along too: it gets SIGTERM when this shell goes (lib_start_simulator); and it
# stops by itself after an hour, whatever happens.
trap 'lib_stop "$installer_pid" "$LIB_SIMULATOR_PID"' EXIT
lib_start_simulator ./build/sim/headunit-sim --config sim/units-sample.json --record "$record" \
    --time-limit 3600

# The carried adb talks to the simulator instead of a real adb server (and never starts one).
export ADB_SERVER_SOCKET="tcp:127.0.0.1:$LIB_SIMULATOR_PORT"
echo "Simulated head unit on 127.0.0.1:$LIB_SIMULATOR_PORT for an hour at most; its state is recorded in $record"

# The installer runs in the background and the script waits for it, so that a signal to the
# script is acted on at once rather than after the installer has ended.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ./build/PelmarInstaller &
    installer_pid=$!
    wait "$installer_pid"
    installer_pid=
else
    echo "No display found: running the installer on a virtual screen instead."
    bash scripts/screenshot.sh build build/demo.png 6 &
    installer_pid=$!
    wait "$installer_pid"
    installer_pid=
    echo "The window as it showed: build/demo.png"
fi
