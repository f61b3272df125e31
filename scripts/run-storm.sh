#!/usr/bin/env bash
# Builds the storm and plays N random schedules against the installer (default 40), seeds
# STORM_FIRST_SEED (default 1) onwards. A schedule that breaks a rule prints its seed and its
# events; STORM_SEED=n build/tests/tst_storm plays it again. Ends with the line
# "storm: N schedules, V violations" and fails when V is not 0.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

count=${1:-40}
lib_configure_build >/dev/null
cmake --build build --target tst_storm >/dev/null

output=$(mktemp)
trap 'rm -f "$output"' EXIT
STORM_SCHEDULES=$count QTEST_FUNCTION_TIMEOUT=2000000000 QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 build/tests/tst_storm >"$output" 2>&1 || true
summary=$(grep -E '^storm: [0-9]+ schedules, [0-9]+ violations$' "$output" | tail -n 1 || true)
grep -vE '^storm: [0-9]+ schedules, [0-9]+ violations$' "$output" | grep -E '^(storm:|  )' || true
if [[ -z $summary ]]; then
    tail -n 30 "$output"
    echo "run-storm: the storm ended without its summary (crashed?)" >&2
    exit 1
fi
echo "$summary"
[[ $summary == *", 0 violations" ]]
