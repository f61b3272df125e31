#!/usr/bin/env bash
# Sets up what is missing, builds the installer and starts it.
# Without a display (a remote shell, a container) it runs on a virtual screen for a few seconds
# and saves what the window showed to build/window.png.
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
bash scripts/screenshot.sh build build/window.png 6
echo "The window as it showed: build/window.png"
