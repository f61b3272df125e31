#!/usr/bin/env bash
# Builds the installer and every test with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole CTest suite under them. Any sanitizer report fails the run.
# The stand-in adb (tests/fake-adb) is built with the same flags, so its runs are checked too.
#
# The build uses Debian's clang (clang-14, as the fuzzers do) where the main build uses gcc, so
# both compilers build every line of the product, the simulator and the tests, with the same
# warnings (cmake/PelmarWarnings.cmake) turned into errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
source scripts/lib.sh

bash scripts/setup.sh test

started=$(date +%s)
# CMake keeps the compiler that a tree was first configured with: a tree made with another one
# (an earlier gcc build-asan/) is started afresh.
if [ -f build-asan/CMakeCache.txt ] \
    && ! grep -qE '^CMAKE_CXX_COMPILER:[A-Z]+=(/usr/bin/)?clang\+\+-14$' build-asan/CMakeCache.txt; then
    rm -rf build-asan
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
    -DBUILD_TESTING=ON -DPELMAR_WARNINGS_AS_ERRORS=ON "$(lib_compiler_launcher)" \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake --build build-asan

# Leaks are reported (and fail the test) except those in tests/lsan.supp, which names only
# leaks inside system libraries.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$repo/tests/lsan.supp:print_suppressions=1"
# The storm plays a few schedules here: each is several times slower under the sanitizers, and
# the main suite plays its full share.
export STORM_SCHEDULES=6
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600)
echo "Sanitizer build and tests took $(( $(date +%s) - started )) s"
