#!/usr/bin/env bash
# Sets up what is missing, builds the installer with its tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test

cmake -S . -B build -G Ninja -DBUILD_TESTING=ON
cmake --build build
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600)
bash scripts/run-fuzzers.sh
bash scripts/run-sanitizers.sh
bash bench/run.sh --smoke
bash scripts/check-package.sh
