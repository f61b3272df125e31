#!/usr/bin/env bash
# Builds the installer in Release with the benchmarks, runs them against the simulated head
# unit with the real adb under Xvfb, and writes the table to stdout and to docs/performance.md.
#
#   bash bench/run.sh            # build-bench/: 7 repetitions, 30 MB APK, 256 MB digest file
#   bash bench/run.sh --smoke    # build-package/ (the package check's Release tree): 1
#                                # repetition, the tree's APK, 32 MB digest file; writes no docs
#   bash bench/run.sh --reps 9
#   STORM_COUNT=200 bash bench/run.sh   # fewer storm schedules than the full run's 1000
#
# Fails when the bench itself breaks, never because a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

smoke=0
reps=7
while [ $# -gt 0 ]; do
    case "$1" in
        --smoke) smoke=1 ;;
        --reps) reps="$2"; shift ;;
        *) echo "usage: bench/run.sh [--smoke] [--reps N]" >&2; exit 2 ;;
    esac
    shift
done

bash scripts/setup.sh run

if [ "$smoke" = 1 ]; then
    # The smoke run shares the package's Release tree with scripts/check-package.sh, so the
    # two compile the program and the simulator once; its APK is that tree's (the development
    # APK unless set there).
    build=build-package
    work="$PWD/$build/bench-work"
    mkdir -p "$work"
    lib_configure_package_build "$build" > "$work/configure.log"
else
    build=build-bench
    work="$PWD/$build/bench-work"
    mkdir -p "$work"
    # The APK carried by the bench build: the development APK's manifest with 30 MB of
    # pseudo-random bytes as a stored asset, the same bytes every time, so that it is an APK the
    # build's check and the simulated units accept and its compiled-in digest stays put between
    # runs. The APK itself comes out a little larger than the asset.
    apk="$work/PelmarVazodudaz-30M.apk"
    asset_dir="$work/apk-assets"
    asset="$asset_dir/bulk.bin"
    asset_bytes=$((30 * 1024 * 1024))
    if [ "$(stat -c %s "$asset" 2>/dev/null || echo 0)" != "$asset_bytes" ] || [ ! -f "$apk" ] \
       || ! apksigner verify "$apk" >/dev/null 2>&1; then
        mkdir -p "$asset_dir"
        head -c "$asset_bytes" /dev/zero \
            | openssl enc -aes-128-ctr -nosalt -K 000102030405060708090a0b0c0d0e0f \
                  -iv 00000000000000000000000000000000 2>/dev/null \
            | head -c "$asset_bytes" > "$asset"
        # Signed, as a unit installs nothing else, with a development key of the bench's own.
        keystore="$work/bench-development-key.p12"
        if [ ! -f "$keystore" ]; then
            keytool -genkeypair -noprompt -keystore "$keystore" -storetype PKCS12 -alias development \
                    -keyalg RSA -keysize 2048 -validity 10000 \
                    -dname "CN=Pelmar bench development key - not for release, O=Pelmar development builds" \
                    -storepass development-only -keypass development-only >/dev/null
        fi
        cmake -DAAPT="$(command -v aapt)" \
              -DFRAMEWORK_RES=/usr/share/android-framework-res/framework-res.apk \
              -DMANIFEST="$PWD/resources/apk/AndroidManifest.xml" -DRES_DIR="$PWD/resources/apk/res" \
              -DASSETS_DIR="$asset_dir" -DOUTPUT="$apk" -DAPKSIGNER="$(command -v apksigner)" \
              -DKEYSTORE="$keystore" -DKEY_ALIAS=development -DKEY_PASSWORD=development-only \
              -P cmake/MakeApk.cmake
    fi
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
          -DPELMAR_BENCH=ON -DPELMAR_APK="$apk" "$(lib_compiler_launcher)" > "$work/configure.log"
fi
cmake --build "$build" --target pelmar_bench pelmar_startup_probe headunit-sim PelmarInstaller

args=(--work "$work" --reps "$reps")
[ "$smoke" = 1 ] && args+=(--smoke)

# Everything the bench starts (simulators, adb servers, which outlive the client that started
# them, the start-up probe) carries this mark: the bench stops what it started when it fails,
# and whatever way it ended, a leftover fails the run by name and is ended.
mark="pelmar-bench-$$-$(date +%s%N)"
bench_left_nothing() {
    local status=$?
    lib_stop_marked_processes "$mark" "pelmar_bench" || status=1
    exit "$status"
}
trap bench_left_nothing EXIT

table="$work/table.md"
lib_run_on_virtual_screen --screen 1280x1024x24 \
    env PELMAR_RUN_MARK="$mark" "$build/bench/pelmar_bench" "${args[@]}" > "$table"
lib_stop_marked_processes "$mark" "pelmar_bench"
trap - EXIT

cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
machine="$cpu, $(nproc) cores, Linux $(uname -r), Qt $(qtpaths6 --qt-version 2>/dev/null || qmake6 -query QT_VERSION), $(/usr/bin/adb version | head -1), $(openssl version | cut -d' ' -f1-2); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "Machine: $machine"
echo
cat "$table"

# The full run also plays the storm: STORM_COUNT random schedules (1000 unless set), about
# an hour on two cores; its last line goes into the table's file.
storm_line=""
if [ "$smoke" = 0 ]; then
    storm_line=$(bash scripts/run-storm.sh "${STORM_COUNT:-1000}" | tail -n 1) || true
    echo
    echo "$storm_line"
fi

if [ "$smoke" = 0 ]; then
    # Everything from the "<!-- notes -->" line on is written by hand and kept.
    notes=""
    [ -f docs/performance.md ] && notes=$(sed -n '/^<!-- notes -->$/,$p' docs/performance.md)
    {
        echo "# Performance"
        echo
        echo "Written by \`bash bench/run.sh\` on $(date -u +%Y-%m-%d) ($reps repetitions). How each figure"
        echo "is taken is in the README's \"Benchmarks\" section; what was found is below the table."
        echo
        echo "Machine: $machine"
        echo
        cat "$table"
        echo
        echo "Storm: $storm_line"
        if [ -n "$notes" ]; then
            echo
            echo "$notes"
        fi
    } > docs/performance.md
    echo
    echo "Written to docs/performance.md"
fi
