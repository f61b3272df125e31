# Shared pieces of the scripts in scripts/ and bench/. Source it from the repository root:
#   source scripts/lib.sh
# Every function reports its failure on stderr and returns non-zero; none of them exits.

# lib_compiler_launcher: the CMake option that compiles through ccache when ccache is installed,
# and through nothing otherwise. ccache is optional: setup.sh does not install it, and CI goes
# without.
lib_compiler_launcher() {
    if command -v ccache >/dev/null 2>&1; then
        echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    else
        echo "-DCMAKE_CXX_COMPILER_LAUNCHER="
    fi
}

# The build folder that scripts/run-installer.sh, scripts/demo.sh and scripts/run-tests.sh
# share. One configuration serves all three (tests included), so alternating them only builds
# what changed. Its code is held to the product's warnings as errors, as the clang build of
# scripts/run-sanitizers.sh and the package's Release tree below are.
lib_configure_build() {
    cmake -S . -B build -G Ninja -DBUILD_TESTING=ON -DPELMAR_WARNINGS_AS_ERRORS=ON \
        "$(lib_compiler_launcher)"
}

# The Release tree of the package, build-package/ unless named, which scripts/check-package.sh
# builds the package in and bench/run.sh --smoke shares: the program as the package carries it,
# headunit-sim and the bench programs, each compiled once for both. Both configure it with these
# options, all of them each time, so it is the same whichever ran before and neither leaves a
# setting behind for the other. The APK is the tree's own (PELMAR_APK, the development
# APK unless set there by hand). The bench programs are not part of "all", so building
# the package (cpack builds "all") does not build them.
lib_configure_package_build() {
    cmake -S . -B "${1:-build-package}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DPELMAR_SIMULATOR=ON -DPELMAR_BENCH=ON -DPELMAR_WARNINGS_AS_ERRORS=ON \
        "$(lib_compiler_launcher)"
}

# lib_package_installed PACKAGE: whether dpkg holds PACKAGE as installed.
lib_package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# lib_start_simulator EXECUTABLE ARGUMENTS...
# Starts headunit-sim on a free loopback port (--port 0 is added) with stdin from /dev/null and
# waits until it listens. Sets LIB_SIMULATOR_PID and LIB_SIMULATOR_PORT. The simulator prints
# "PORT <n>" once its socket listens; that line is read from a pipe, so the wait ends the
# moment it is written, or when the simulator exits without writing it.
# The simulator gets SIGTERM when the shell that started it ends, however it ends (SIGKILL
# included, when no trap runs): call this in the script's own shell, not in a subshell.
lib_start_simulator() {
    local executable=$1
    shift
    LIB_SIMULATOR_PID=
    LIB_SIMULATOR_PORT=
    local fd line=
    exec {fd}< <(exec setpriv --pdeathsig TERM -- "$executable" "$@" --port 0 </dev/null)
    LIB_SIMULATOR_PID=$!
    read -r -t 30 -u "$fd" line || true
    exec {fd}<&-
    if [[ $line =~ ^PORT\ ([0-9]+)$ ]]; then
        LIB_SIMULATOR_PORT=${BASH_REMATCH[1]}
        return 0
    fi
    echo "the simulator ($executable) did not report its port" >&2
    lib_stop "$LIB_SIMULATOR_PID"
    LIB_SIMULATOR_PID=
    return 1
}

# lib_start_virtual_screen [WIDTHxHEIGHTxDEPTH]
# Starts Xvfb on a display number that it picks itself (-displayfd), so a virtual screen that
# someone else runs at the same time is never shared, and exports DISPLAY once the server
# accepts clients (Xvfb writes the number only then). Sets LIB_XVFB_PID.
lib_start_virtual_screen() {
    local screen=${1:-1280x800x24}
    LIB_XVFB_PID=
    local fd display=
    exec {fd}< <(exec Xvfb -displayfd 1 -screen 0 "$screen" -nolisten tcp 2>/dev/null </dev/null)
    LIB_XVFB_PID=$!
    read -r -t 30 -u "$fd" display || true
    exec {fd}<&-
    if [[ $display =~ ^[0-9]+$ ]]; then
        export DISPLAY=":$display"
        return 0
    fi
    echo "Xvfb did not start (is the xvfb package installed?)" >&2
    lib_stop "$LIB_XVFB_PID"
    LIB_XVFB_PID=
    return 1
}

# lib_run_on_virtual_screen [--screen WIDTHxHEIGHTxDEPTH] COMMAND ARGUMENTS...
# Runs COMMAND with DISPLAY set to a virtual screen of its own and returns its exit status; the
# screen is stopped afterwards, also when COMMAND fails.
lib_run_on_virtual_screen() {
    local screen=1280x800x24
    if [ "${1:-}" = --screen ]; then
        screen=$2
        shift 2
    fi
    (
        LIB_XVFB_PID=
        trap 'lib_stop "$LIB_XVFB_PID"' EXIT
        lib_start_virtual_screen "$screen" || exit 1
        status=0
        "$@" || status=$?
        exit "$status"
    )
}

# lib_free_port: prints a TCP port on the loopback interface that nothing listens on right now.
lib_free_port() {
    perl -MIO::Socket::INET -e \
        'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0)->sockport, "\n"'
}

# lib_marked_processes MARK: prints "PID COMMAND LINE" for every process whose environment holds
# PELMAR_RUN_MARK=MARK. A script gives a mark of its own to the command it starts (not to
# itself); every process started from there inherits it, so what is left of the run is found by
# it, whoever its parent is by now (an adb server, for one, outlives the adb that started it).
lib_marked_processes() {
    local mark=$1 environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        if grep -qszxF "PELMAR_RUN_MARK=$mark" "$environ"; then
            echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
        fi
    done
}

# lib_stop_marked_processes MARK WHO: the processes left running with PELMAR_RUN_MARK=MARK (see
# lib_marked_processes), after two seconds for those that are ending to go, are named on stderr
# as left by WHO and ended (SIGTERM, then SIGKILL after two more seconds); returns 1 when there
# were any, 0 when nothing was left.
lib_stop_marked_processes() {
    local mark=$1 who=$2 left
    for _ in $(seq 20); do
        left=$(lib_marked_processes "$mark")
        [ -n "$left" ] || return 0
        sleep 0.1
    done
    echo "$who left these running:" >&2
    sed 's/^/    /' <<<"$left" >&2
    kill $(cut -d' ' -f1 <<<"$left") 2>/dev/null || true
    for _ in $(seq 20); do
        left=$(lib_marked_processes "$mark")
        [ -n "$left" ] || return 1
        sleep 0.1
    done
    kill -KILL $(cut -d' ' -f1 <<<"$left") 2>/dev/null || true
    return 1
}

# lib_stop PID...: ends each given process (empty arguments are skipped) and waits until it is
# gone. A process started in a process substitution is not always a child that `wait` accepts,
# so its end is also watched for directly.
lib_stop() {
    local pid
    for pid in "$@"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || continue
        wait "$pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
    done
}
