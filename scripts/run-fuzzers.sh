#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang-14 in build-fuzz/ and runs each one for a
# bounded time, starting from a copy of its seed corpus in fuzz/corpus/<target>/ (the
# repository is not written to). Fails on any crash, sanitizer report, hang or broken property;
# a failing input is kept in build-fuzz/crashes/.
#   FUZZ_SECONDS   seconds of fuzzing per target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

seconds=${FUZZ_SECONDS:-30}
targets=(fuzz_property_answer fuzz_last_value fuzz_device_listing fuzz_device_track_stream
         fuzz_services_list fuzz_device_word_quoting fuzz_failure_text fuzz_server_version
         fuzz_network_connection fuzz_unit_answer fuzz_announced_units)

bash scripts/setup.sh test

started=$(date +%s)
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DPELMAR_FUZZ=ON -DBUILD_TESTING=OFF \
    "$(lib_compiler_launcher)"
cmake --build build-fuzz --target pelmar_fuzzers

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/crashes
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=()
for target in "${targets[@]}"; do
    cp -r "fuzz/corpus/$target" "$work/corpus-$target"
    log="$work/$target.log"
    echo "== $target: fuzzing for ${seconds} s"
    status=0
    "build-fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -artifact_prefix="$work/$target-" "$work/corpus-$target" >"$log" 2>&1 || status=$?
    runs=$(grep -Eo 'Done [0-9]+ runs in [0-9]+ second\(s\)' "$log" | tail -n 1 || true)
    if [ "$status" -ne 0 ] || ! [ -n "$runs" ] \
        || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|==PROPERTY BROKEN==' "$log"; then
        echo "== $target: FAILED (exit status $status)"
        tail -n 60 "$log"
        for artifact in "$work/$target"-*; do
            [ -e "$artifact" ] || continue
            cp "$artifact" build-fuzz/crashes/
            echo "== failing input kept in build-fuzz/crashes/$(basename "$artifact")"
        done
        failed+=("$target")
    else
        echo "== $target: $runs, corpus $(ls "$work/corpus-$target" | wc -l) inputs"
    fi
done

echo "Fuzzers took $(( $(date +%s) - started )) s"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "Fuzzers failed: ${failed[*]}"
    exit 1
fi
echo "All ${#targets[@]} fuzzers passed"
