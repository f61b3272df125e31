#!/usr/bin/env bash
# Sets up what is missing, builds the installer with its tests and runs every test: the unit,
# widget and end-to-end tests, the window read over the accessibility bus, the fuzzers, the
# sanitizer build, a smoke run of the bench and the Debian package check.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

bash scripts/setup.sh test

lib_configure_build
cmake --build build
ctest_log=$(mktemp)
# Removed however the run ends: a failing step ends it early.
trap 'rm -f "$ctest_log"' EXIT
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600) | tee "$ctest_log"
bash scripts/check-accessibility.sh build
bash scripts/run-fuzzers.sh
bash scripts/run-sanitizers.sh
bash bench/run.sh --smoke
bash scripts/check-package.sh

# The test count of the main suite once more, as the last line.
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -n 1)
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$summary")
echo "tests: $((total - failed)) passed, $failed failed"
