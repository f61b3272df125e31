#!/usr/bin/env bash
# A demo without a car: starts the simulated head unit of sim/units-sample.json (a Li Auto head
# unit beside an unauthorized phone) and the installer pointed at it, with the real adb that
# the installer carries. Scan, install and see the finished state; closing the installer stops
# the simulator. Without a display, the window runs on a virtual screen and a screenshot is
# saved to build/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run
cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target PelmarInstaller headunit-sim

record=$(mktemp --suffix=.json)
port_file=$(mktemp)
./build/sim/headunit-sim --config sim/units-sample.json --port 0 --record "$record" \
    --time-limit 0 >"$port_file" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -f "$port_file"' EXIT

for _ in $(seq 50); do
    grep -q '^PORT ' "$port_file" && break
    sleep 0.1
done
port=$(awk '/^PORT / {print $2; exit}' "$port_file")
[ -n "$port" ] || { echo "The simulator did not start." >&2; exit 1; }

# The carried adb talks to the simulator instead of a real adb server (and never starts one).
export ADB_SERVER_SOCKET="tcp:127.0.0.1:$port"
echo "Simulated head unit on 127.0.0.1:$port; its state is recorded in $record"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ./build/PelmarInstaller
else
    echo "No display found: running the installer on a virtual screen instead."
    bash scripts/screenshot.sh build build/demo.png 6
    echo "The window as it showed: build/demo.png"
fi
