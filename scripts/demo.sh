#!/usr/bin/env bash
# A demo without a car: starts the simulated head unit of sim/units-sample.json (a Li Auto head
# unit beside an unauthorized phone) and the installer pointed at it, with the real adb that
# the installer carries. Scan, install and see the finished state; closing the installer stops
# the simulator. Without a display, the window runs on a virtual screen and a screenshot is
# saved to build/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/setup.sh run
lib_configure_build >/dev/null
cmake --build build --target PelmarInstaller headunit-sim

record=$(mktemp --suffix=.json)
LIB_SIMULATOR_PID=
trap 'lib_stop "$LIB_SIMULATOR_PID"' EXIT
lib_start_simulator ./build/sim/headunit-sim --config sim/units-sample.json --record "$record" \
    --time-limit 0

# The carried adb talks to the simulator instead of a real adb server (and never starts one).
export ADB_SERVER_SOCKET="tcp:127.0.0.1:$LIB_SIMULATOR_PORT"
echo "Simulated head unit on 127.0.0.1:$LIB_SIMULATOR_PORT; its state is recorded in $record"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ./build/PelmarInstaller
else
    echo "No display found: running the installer on a virtual screen instead."
    bash scripts/screenshot.sh build build/demo.png 6
    echo "The window as it showed: build/demo.png"
fi
