#!/usr/bin/env bash
# Remakes the screenshots of the user's guide (docs/guide/*.png): the real installer window on a
# virtual X server, talking through its real adb to simulated head units (sim/headunit-sim).
# The installation screens are driven with xdotool: a click on the install button, Return on
# the confirmation dialog.
#
# The pictures show the program as a user has it, never a build folder: the tool's own text in
# the log names the APK's path (/usr/lib/pelmar-installer/resources/PelmarVazodudaz.apk). The
# build is installed with `cmake --install` under a temporary DESTDIR with the prefix /usr, and
# that tree is laid over /usr (a read-only overlay) in a mount namespace of the program's own
# (`unshare`; as a normal user with a user namespace mapped to root), where the program runs as
# /usr/bin/pelmar-installer. Nothing outside that namespace sees the overlay.
#
# Usage: scripts/guide-screenshots.sh [BUILD_DIR|INSTALLED_PROGRAM] [OUTPUT_DIR]
#   default: build in build-guide/ and install it as above; INSTALLED_PROGRAM is one already
#   installed (e.g. /usr/bin/pelmar-installer of the package) and runs as it is.
#   Output: docs/guide/.
# The pictures of pairing by code pair for real: the program's own pelmar-pair against
# headunit-sim's unit in «Отладка по Wi-Fi» (headunit-sim-pairing, built where Android's
# BoringSSL is), with the program in a network namespace of its own where that unit has the
# address the guide's example gives (start_unit_network).
# Needs (Debian): xvfb x11-utils imagemagick xdotool python3 iproute2, and the project's build
# dependencies; a kernel with overlayfs (mounting it in a user namespace as a normal user: Linux
# 5.11 or later).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
source_dir=$PWD

target=${1:-build-guide}
output_dir=${2:-docs/guide}
mkdir -p "$output_dir"

for tool in Xvfb xwininfo import xdotool unshare python3 ip; do
    command -v "$tool" >/dev/null || { echo "guide-screenshots: $tool is missing (apt-get install xvfb x11-utils imagemagick xdotool python3 iproute2)" >&2; exit 1; }
done

build_dir=build-guide
executable=
if [ -x "$target" ] && [ ! -d "$target" ]; then
    executable=$(realpath "$target")
    # A build folder's program would show the build folder's path in the log.
    if [ -f "$(dirname "$executable")/CMakeCache.txt" ]; then
        echo "guide-screenshots: $target belongs to a build folder; give the folder, it will be installed" >&2
        exit 1
    fi
else
    build_dir=$target
fi

simulator=${HEADUNIT_SIM:-}
if [ -z "$simulator" ] && [ -x build/sim/headunit-sim ]; then
    simulator=$PWD/build/sim/headunit-sim
fi

if [ -z "$executable" ] || [ -z "$simulator" ]; then
    # A fresh folder gets the smallest configuration; a folder configured before keeps its own.
    if [ -f "$build_dir/CMakeCache.txt" ]; then
        cmake -S . -B "$build_dir" -DPELMAR_SIMULATOR=ON
    else
        cmake -S . -B "$build_dir" -G Ninja -DBUILD_TESTING=OFF -DPELMAR_SIMULATOR=ON
    fi
    # Everything: the install takes the manual page, the metainfo and the rest besides the program.
    cmake --build "$build_dir"
fi
[ -n "$simulator" ] || simulator=$(realpath "$build_dir/sim/headunit-sim")

work_dir=$(mktemp -d)
# The installed tree under DESTDIR, laid over /usr when the program starts (start_scene).
stage=
if [ -z "$executable" ]; then
    stage=$work_dir/stage
    DESTDIR=$stage cmake --install "$build_dir" --prefix /usr >"$work_dir/install.log" \
        || { cat "$work_dir/install.log" >&2; exit 1; }
    executable=/usr/bin/pelmar-installer
fi
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
LIB_XVFB_PID=
LIB_SIMULATOR_PID=
installer_pid=
wireless_pid=
stop_scene() {
    lib_stop "$installer_pid" "$LIB_SIMULATOR_PID" "$wireless_pid" "$forward_pid"
    installer_pid=
    LIB_SIMULATOR_PID=
    wireless_pid=
    forward_pid=
}
cleanup() {
    stop_scene
    lib_stop "$LIB_XVFB_PID"
    rm -rf "$work_dir"
}
trap cleanup EXIT

lib_start_virtual_screen 1280x800x24

# One head unit as the guide shows it; FAULTS is the unit's "faults" object, PACKAGES its
# packages, SERVICES and SWITCH its enabled services and accessibility switch, EXTRA more fields
# of the unit (each followed by a comma).
head_unit() {
    local faults=${1:-"{}"}
    local packages=${2:-'["com.android.settings", "com.liauto.launcher"]'}
    local services=${3:-} switch=${4:-0} extra=${5:-}
    cat <<EOF
{"serial": "LI0A1B2C3D", "state": "device", "features": ["shell_v2", "cmd"], $extra
 "properties": {"ro.product.manufacturer": "LI_AUTO", "ro.product.brand": "LI_AUTO",
                "ro.product.model": "HU_SS2MAX", "ro.product.name": "ss2max",
                "ro.product.device": "ss2max", "ro.build.version.release": "11",
                "ro.build.version.sdk": "30", "ro.build.display.id": "LiOS 5.2.0"},
 "wm_size": "Physical size: 1920x720", "wm_density": "Physical density: 160",
 "packages": $packages,
 "settings": {"secure": {"enabled_accessibility_services": "$services", "accessibility_enabled": "$switch"}},
 "install_package": "ru.pelmar.vazodudaz",
 "faults": $faults}
EOF
}
unauthorized_unit='{"serial": "LI0A1B2C3D", "state": "unauthorized"}'

# A scene's unit on the network as the guide's example shows it: the program runs in a network
# namespace of its own (unshare --net) where UNIT_HOST is an address of its loopback, and each
# port of UNIT_ROUTES ("PORT=127.0.0.1:N") on it reaches a simulator's port N outside, through
# scripts/forward-connections.py twice (inside: TCP to a Unix socket in $work_dir/net; outside:
# the socket to the simulator); the simulator's server port is carried the same way. The window
# then shows the address the owner reads on the unit, never a port the simulator picked.
unit_host=
unit_routes=()
inner_routes=()
forward_pid=
start_unit_network() {
    local outer=("$work_dir/net/server=127.0.0.1:$LIB_SIMULATOR_PORT") route port
    rm -rf "$work_dir/net"
    mkdir -p "$work_dir/net"
    inner_routes=("127.0.0.1:$LIB_SIMULATOR_PORT=$work_dir/net/server")
    for route in "${unit_routes[@]}"; do
        port=${route%%=*}
        inner_routes+=("$unit_host:$port=$work_dir/net/$port")
        outer+=("$work_dir/net/$port=${route#*=}")
    done
    setpriv --pdeathsig TERM -- python3 "$source_dir/scripts/forward-connections.py" "${outer[@]}" \
        </dev/null >"$work_dir/net/outside.out" 2>&1 &
    forward_pid=$!
    for _ in $(seq 100); do
        grep -qx READY "$work_dir/net/outside.out" && return 0
        sleep 0.1
    done
    echo "guide-screenshots: the forwarding did not start" >&2
    cat "$work_dir/net/outside.out" >&2
    exit 1
}
# Run by sh in the program's namespace before the overlay: $3 the folder of the sockets, $4 the
# unit's address, $5 the forwarder, then its routes; the forwarder ends with the program.
network_inside='ip link set lo up && ip address add "$4/32" dev lo || exit 1
folder=$3; forwarder=$5; stage=$1; program=$2; shift 5
setpriv --pdeathsig TERM -- python3 "$forwarder" "$@" </dev/null >"$folder/inside.out" 2>&1 &
tries=0
until grep -qx READY "$folder/inside.out"; do
    tries=$((tries + 1)); [ $tries -lt 100 ] || { cat "$folder/inside.out"; exit 1; }; sleep 0.1
done
set -- "$stage" "$program"
'

# Starts the simulator with the given units and the installer pointed at it; waits until the
# window shows and the first scan has reached the simulator (or found nothing to ask).
start_scene() {
    local units=$1
    printf '{"units": [%s]}\n' "$units" > "$work_dir/units.json"
    rm -f "$work_dir/record.json"
    lib_start_simulator "$simulator" --config "$work_dir/units.json" --record "$work_dir/record.json" \
        --time-limit 120 2>/dev/null \
        || { echo "guide-screenshots: the simulator did not start" >&2; exit 1; }
    # Settings and the adb key of the program in folders of this run's own: each scene starts
    # as a fresh installation (nothing remembered, no paired unit reconnected), and the user's
    # own are never touched.
    rm -rf "$work_dir/home"
    mkdir -p "$work_dir/home/config" "$work_dir/home/data"
    local program_environment=(ADB_SERVER_SOCKET="tcp:127.0.0.1:$LIB_SIMULATOR_PORT" QT_QPA_PLATFORM=xcb
                               XDG_CONFIG_HOME="$work_dir/home/config" XDG_DATA_HOME="$work_dir/home/data")
    # In the program's namespace: the unit's network when the scene has one (start_unit_network),
    # then the overlay of the installed tree; unshare and sh both exec, so installer_pid is the
    # program's own process.
    local inside='exec "$2"'
    [ -z "$stage" ] || inside='mount -t overlay pelmar-guide -o "lowerdir=$1/usr:/usr" /usr && '$inside
    local launch=("$executable")
    if [ -n "$unit_host" ]; then
        start_unit_network
        launch=("${namespace[@]}" --net sh -c "$network_inside$inside" sh "$stage" "$executable"
                "$work_dir/net" "$unit_host" "$source_dir/scripts/forward-connections.py" "${inner_routes[@]}")
    elif [ -n "$stage" ]; then
        launch=("${namespace[@]}" sh -c "$inside" sh "$stage" "$executable")
    fi
    env -u TERM "${program_environment[@]}" "${launch[@]}" </dev/null >>"$work_dir/installer.log" 2>&1 &
    installer_pid=$!
    window=
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Pelmar Didiroruv Installer$' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "guide-screenshots: the window did not show" >&2; cat "$work_dir/installer.log" >&2; exit 1; }
    # The scan ends with `adb devices -l` and, per ready unit, a dozen short commands.
    sleep 3
}

# Waits until the simulator's record holds PATTERN (at most SECONDS), then lets the window paint.
wait_for_request() {
    local pattern=$1 seconds=${2:-20}
    for _ in $(seq $((seconds * 10))); do
        if grep -q -- "$pattern" "$work_dir/record.json" 2>/dev/null; then
            sleep 1.5
            return 0
        fi
        sleep 0.1
    done
    echo "guide-screenshots: the simulator never saw '$pattern'" >&2
    exit 1
}

shot() {
    import -window "$window" "$output_dir/$1"
    echo "wrote $output_dir/$1"
}

# The screen's pixels over the window's area, so a dialog on top of the window shows too.
shot_with_dialog() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window root "$work_dir/screen.png"
    convert "$work_dir/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$output_dir/$1"
    echo "wrote $output_dir/$1"
}

# Waits until a dialog shows: the program's second visible top-level window (at most 5 s).
wait_for_dialog() {
    for _ in $(seq 50); do
        if [ "$(xdotool search --onlyvisible --pid "$installer_pid" 2>/dev/null | wc -l)" -ge 2 ]; then
            return 0
        fi
        sleep 0.1
    done
    echo "guide-screenshots: no dialog after $1" >&2
    exit 1
}

# The install button's centre, in window coordinates (ui/WindowBuilder.cpp lays it out).
click_install() {
    xdotool mousemove --window "$window" 641 437 click 1
    wait_for_dialog "the click on the install button"
    sleep 1.5
}
confirm() {
    xdotool key --clearmodifiers Return
}

# "Подключить по Wi-Fi…" in the sidebar (its centre in window coordinates, ui/MainWindow.cpp),
# then an address typed into its dialog.
open_wifi_dialog() {
    xdotool mousemove --window "$window" 136 517 click 1
    wait_for_dialog "the click on the Wi-Fi link"
    sleep 1
    xdotool type --delay 20 "$1"
    sleep 0.5
}

# The dialog's way "По коду (Android 11 и новее)" chosen from the keyboard (the focus in the
# address field: Tab past "Подключить" and "Отмена" to the ways, Down to the second, which keeps
# the focus; Tab on to the first field of the way), then the pairing address, the code and the
# unit's address typed into its three fields.
fill_code_way() {
    xdotool key --clearmodifiers --delay 100 Tab Tab Tab Down Tab
    sleep 1
    xdotool type --delay 20 "$1"
    xdotool key --clearmodifiers Tab
    xdotool type --delay 20 "$2"
    xdotool key --clearmodifiers Tab
    xdotool type --delay 20 "$3"
    sleep 0.5
}

# A unit in «Отладка по Wi-Fi» (Android 11 and newer), played by a simulator of its own that
# plays the units (--units, sim/PROTOCOL.md): its pairing dialog open with CODE, its debugging
# port over TLS letting in only keys paired with it. Sets pairing_address and unit_address, as
# the unit's screens show them, and wireless_pid.
start_wireless_unit() {
    local code=$1
    printf '{"units": [%s]}\n' \
        "$(head_unit '{}' '' '' 0 "\"wireless_debugging\": true, \"pairing_code\": \"$code\",")" \
        > "$work_dir/wireless.json"
    rm -f "$work_dir/wireless-record.json" "$work_dir/wireless.out"
    setpriv --pdeathsig TERM -- "$simulator" --units --config "$work_dir/wireless.json" \
        --record "$work_dir/wireless-record.json" --time-limit 120 \
        </dev/null >"$work_dir/wireless.out" 2>"$work_dir/wireless.err" &
    wireless_pid=$!
    for _ in $(seq 100); do
        grep -qx READY "$work_dir/wireless.out" 2>/dev/null && break
        sleep 0.1
    done
    pairing_address=$(awk '$1 == "PAIRING" { print $3 }' "$work_dir/wireless.out")
    unit_address=$(awk '$1 == "WIRELESS" { print $3 }' "$work_dir/wireless.out")
    if [ -z "$pairing_address" ] || [ -z "$unit_address" ]; then
        echo "guide-screenshots: the unit in «Отладка по Wi-Fi» did not start (is headunit-sim-pairing built?)" >&2
        cat "$work_dir/wireless.out" "$work_dir/wireless.err" >&2
        exit 1
    fi
}

# "Удалить перевод с мультимедиа…" in the sidebar (its centre in window coordinates,
# ui/MainWindow.cpp), shown while the unit has the app.
click_remove() {
    xdotool mousemove --window "$window" 171 480 click 1
    wait_for_dialog "the click on the removal link"
    sleep 1.5
}

# The log scrolled back to its first line (the window shows a new text scrolled to its end): the
# wheel over the log, ui/MainWindow.cpp's frame, then the pointer moved off it.
scroll_log_to_top() {
    xdotool mousemove --window "$window" 641 557 click --repeat 20 --delay 20 4
    xdotool mousemove --window "$window" 641 20
    sleep 0.5
}

# A unit with these fields, installed to: the window once the unit has seen REQUEST; with a
# fourth argument "top", the log from its first line, which names the failure («Ошибка
# установки:»), however long the tool's text and the explanation below it.
installation_scene() {
    start_scene "$(head_unit "$1")"
    click_install
    confirm
    wait_for_request "$2"
    [ "${4:-}" != top ] || scroll_log_to_top
    shot "$3"
    stop_scene
}

start_scene "$(head_unit)"
shot ready.png
click_install
shot_with_dialog confirm.png
confirm
wait_for_request 'monkey'
shot done.png
stop_scene

start_scene "$unauthorized_unit"
shot unauthorized.png
stop_scene

start_scene ""
shot no-device.png
open_wifi_dialog 192.168.43.1:5555
shot_with_dialog wifi-dialog.png
xdotool key --clearmodifiers Escape
stop_scene

# Pairing by code (docs/guide/wifi-pairing.md): the dialog's second way filled in with the
# page's example, then a unit in «Отладка по Wi-Fi» paired by the program's real pairing helper
# and served over its own link.
start_scene ""
open_wifi_dialog ""
fill_code_way 192.168.1.42:41273 482913 192.168.1.42:37105
shot_with_dialog wifi-pairing-dialog.png
xdotool key --clearmodifiers Escape
stop_scene

start_wireless_unit 482913
unit_host=192.168.1.42
unit_routes=("41273=$pairing_address" "37105=$unit_address")
start_scene ""
open_wifi_dialog ""
fill_code_way "$unit_host:41273" 482913 "$unit_host:37105"
xdotool key --clearmodifiers Return
# The link's scan reads the unit's screen last (wm density) once it is listed.
for _ in $(seq 300); do
    grep -q 'density' "$work_dir/wireless-record.json" 2>/dev/null && break
    sleep 0.1
done
grep -q 'density' "$work_dir/wireless-record.json" 2>/dev/null \
    || { echo "guide-screenshots: the paired unit was never read over the link" >&2
         cat "$work_dir/installer.log" "$work_dir/wireless.out" "$work_dir/wireless.err" >&2; exit 1; }
sleep 2
shot wifi-pairing-paired.png
stop_scene
unit_host=
unit_routes=()

installation_scene '{"install_failure": "INSTALL_FAILED_INSUFFICIENT_STORAGE"}' "package 'install'" install-error.png top

installation_scene '{"install_failure": "INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package ru.pelmar.vazodudaz signatures do not match previously installed version; ignoring!"}' "package 'install'" install-failure-explained.png top

installation_scene '{"settings_put_error": "java.lang.SecurityException: Permission denial", "settings_put_error_keys": ["enabled_accessibility_services"]}' "monkey" activation-incomplete.png

# The translation on the unit beside another service: the question, then the unit without it.
start_scene "$(head_unit '{}' '["com.android.settings", "com.liauto.launcher", "com.example.reader", "ru.pelmar.vazodudaz"]' \
    'com.example.reader/com.example.reader.Reader:ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService' 1)"
click_remove
shot_with_dialog remove-confirm.png
confirm
wait_for_request "'uninstall'"
shot removed.png
stop_scene
