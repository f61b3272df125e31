#!/usr/bin/env bash
# Builds the Debian package in its own build folder, checks it with lintian, installs it with
# apt-get, checks the installed program, its resource directory, the desktop entry and the
# AppStream metainfo, runs the program as an unprivileged user made for the check against a
# simulated head unit, removes the package and checks that none of its files is left. Run as
# root on Debian 12, after scripts/setup.sh test.
# Usage: scripts/check-package.sh [BUILD_DIR]   (default build-package, the Release tree that
# bench/run.sh --smoke shares; see lib_configure_package_build in scripts/lib.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
source scripts/lib.sh

build_dir=${1:-build-package}
package=pelmar-installer
app_dir=/usr/lib/pelmar-installer
resource_dir=$app_dir/resources
command_path=/usr/bin/pelmar-installer
desktop_file=/usr/share/applications/$package.desktop
icon=/usr/share/icons/hicolor/256x256/apps/$package.png
metainfo=/usr/share/metainfo/ru.pelmar.didiroruv.installer.metainfo.xml
udev_rule=/usr/lib/udev/rules.d/60-pelmar-installer.rules
manual_page=/usr/share/man/man1/$package.1.gz
doc_dir=/usr/share/doc/$package
# The unprivileged user that runs lintian and the installed program: nothing may need root.
check_user=pelmar-check
export DEBIAN_FRONTEND=noninteractive

failures=0
fail() {
    echo "check-package: FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() {
    echo "check-package: ok: $*"
}

if [ "$(id -u)" -ne 0 ]; then
    echo "check-package: must run as root (it installs and removes a package)" >&2
    exit 1
fi
is_installed() {
    lib_package_installed "$package"
}
# Removed but not purged: dpkg keeps the package's record (and its postrm, for the purge).
is_known() {
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q -v 'not-installed$'
}
# What a killed run left behind: the package and the check's user.
if is_known; then
    echo "check-package: purging the $package left behind by an earlier run"
    apt-get purge -y -qq "$package" >/dev/null
fi
if id "$check_user" >/dev/null 2>&1; then
    userdel --remove "$check_user" 2>/dev/null || userdel "$check_user"
fi

# --- Build the package ---------------------------------------------------------------------
lib_configure_package_build "$build_dir"
cmake --build "$build_dir" --target PelmarInstaller headunit-sim
rm -f "$build_dir"/"$package"_*.deb
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/"$package"_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "check-package: expected one ${package}_*.deb in $build_dir, found: ${debs[*]}" >&2
    exit 1
fi
deb=$(realpath "${debs[0]}")
echo "check-package: package $deb"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 qt6-qpa-plugins qt6-translations-l10n libssl3 adb android-libboringssl; do
    if [[ ", $depends," == *", $needed"[\ ,]* ]]; then
        pass "depends on $needed"
    else
        fail "Depends lacks '$needed': $depends"
    fi
done
# The window's fonts are inside the program.
if [[ "$depends" == *fonts-* ]]; then
    fail "Depends names a font package: $depends"
else
    pass "depends on no font package"
fi
recommends=$(dpkg-deb -f "$deb" Recommends)
for recommended in android-sdk-platform-tools-common avahi-utils; do
    if [[ ", $recommends," == *", $recommended"[\ ,]* ]]; then
        pass "recommends $recommended"
    else
        fail "Recommends lacks $recommended: $recommends"
    fi
done
# Avahi's browser only helps: the package never insists on it.
if [[ ", $depends," == *", avahi-utils"[\ ,]* ]]; then
    fail "Depends names avahi-utils, which is only recommended: $depends"
else
    pass "does not depend on avahi-utils"
fi

# The digest the program was compiled with: the one it will demand of the installed APK.
expected_digest=$(sed -n 's/.*kApkSha256\[\] = "\([0-9a-f]\{64\}\)".*/\1/p' \
    "$build_dir/generated/PelmarBuildInfo.h")
if [ -z "$expected_digest" ]; then
    echo "check-package: no digest in $build_dir/generated/PelmarBuildInfo.h" >&2
    exit 1
fi

# The simulated head unit lets the check see the installed program scan through the adb of its
# own resource directory; it also keeps that adb from starting a real adb server. The tree's
# own, unless HEADUNIT_SIM names another.
simulator=${HEADUNIT_SIM:-$(realpath "$build_dir/sim/headunit-sim")}

work_dir=$(mktemp -d)
simulator_pid=
cleanup() {
    if [ -n "$simulator_pid" ]; then
        kill "$simulator_pid" 2>/dev/null || true
    fi
    if is_known; then
        apt-get purge -y -qq "$package" >/dev/null || true
    fi
    if id "$check_user" >/dev/null 2>&1; then
        userdel --remove "$check_user" 2>/dev/null || userdel "$check_user" 2>/dev/null || true
    fi
    rm -rf "$work_dir"
}
trap cleanup EXIT

# The check's user, with a home of its own (readable by root, who checks what it wrote).
check_home=$work_dir/home
chmod 755 "$work_dir"
useradd --system --user-group --home-dir "$check_home" --create-home --shell /usr/sbin/nologin "$check_user"
as_check_user() {
    (cd "$check_home" && runuser -u "$check_user" -- env -i HOME="$check_home" PATH=/usr/bin:/bin \
        LANG=C.UTF-8 XDG_RUNTIME_DIR="$check_home/runtime" "$@")
}
runuser -u "$check_user" -- install -d -m 700 "$check_home/runtime"

# --- Debian's conventions --------------------------------------------------------------------
# lintian: no error and no warning (informational and pedantic notes are shown, not counted).
install -m 644 "$deb" "$check_home/"
if as_check_user lintian --display-info --pedantic --fail-on error,warning "$check_home/$(basename "$deb")" \
    >"$work_dir/lintian.out" 2>&1; then
    pass "lintian reports no error and no warning"
else
    fail "lintian: $(cat "$work_dir/lintian.out")"
fi
sed 's/^/    lintian: /' "$work_dir/lintian.out"

# --- Install -------------------------------------------------------------------------------
apt-get install -y -qq "$deb"
dpkg -L "$package" > "$work_dir/files"

# --- The installed layout ------------------------------------------------------------------
# The pairing helper, beside adb in the resource directory, finds Android's BoringSSL and runs:
# called with no command it answers with its usage (pair/main.cpp) and fails.
if [ -x "$resource_dir/pelmar-pair" ] && [ ! -L "$resource_dir/pelmar-pair" ]; then
    pass "pairing helper installed in $resource_dir"
else
    fail "$resource_dir/pelmar-pair is missing or not an executable file"
fi
if [ ! -e "$resource_dir/pelmar-pair" ]; then
    fail "pelmar-pair: no file to look up the libraries of"
elif missing=$(ldd "$resource_dir/pelmar-pair" 2>&1 | grep 'not found'); then
    fail "pelmar-pair: libraries not found: $missing"
else
    pass "pelmar-pair: all shared libraries found"
fi
pair_status=0
"$resource_dir/pelmar-pair" </dev/null >"$work_dir/pair-usage" 2>&1 || pair_status=$?
if [ "$pair_status" -ne 0 ] && grep -q '^usage: pelmar-pair ' "$work_dir/pair-usage"; then
    pass "pairing helper runs: $(head -n1 "$work_dir/pair-usage")"
else
    fail "$resource_dir/pelmar-pair does not run (status $pair_status): $(cat "$work_dir/pair-usage")"
fi

if [ "$(readlink -f "$command_path")" = "$app_dir/PelmarInstaller" ]; then
    pass "$command_path leads to $app_dir/PelmarInstaller"
else
    fail "$command_path resolves to '$(readlink -f "$command_path")'"
fi
[ -x "$app_dir/PelmarInstaller" ] && pass "executable installed" || fail "$app_dir/PelmarInstaller is not executable"
if missing=$(ldd "$app_dir/PelmarInstaller" | grep 'not found'); then
    fail "libraries not found: $missing"
else
    pass "all shared libraries found"
fi

installed_digest=$(sha256sum "$resource_dir/PelmarVazodudaz.apk" 2>/dev/null | cut -d' ' -f1 || true)
if [ "$installed_digest" = "$expected_digest" ]; then
    pass "installed APK digest matches the compiled-in $expected_digest"
else
    fail "installed APK digest '$installed_digest' differs from the compiled-in $expected_digest"
fi
cmp -s "$resource_dir/logo.png" "$source_dir/resources/logo.png" && pass "logo installed" \
    || fail "$resource_dir/logo.png missing or not the project's logo"
if "$resource_dir/adb" version </dev/null >"$work_dir/adb-version" 2>&1 \
    && grep -q 'Android Debug Bridge' "$work_dir/adb-version"; then
    pass "carried adb runs: $(head -n1 "$work_dir/adb-version")"
else
    fail "$resource_dir/adb does not run: $(cat "$work_dir/adb-version")"
fi

if grep -qx 'Exec=pelmar-installer' "$desktop_file" && grep -qx 'Icon=pelmar-installer' "$desktop_file" \
    && grep -qx 'Name=Pelmar Didiroruv Installer' "$desktop_file" && grep -q '^Categories=.*Utility;' "$desktop_file"; then
    pass "desktop entry installed"
else
    fail "desktop entry $desktop_file missing or incomplete"
fi
# A PNG's width and height are the big-endian words at bytes 16 and 20.
if [ "$(od -An -tx1 -N8 "$icon" 2>/dev/null | tr -d ' \n')" = 89504e470d0a1a0a ] \
    && [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = 0000010000000100 ]; then
    pass "256x256 PNG icon installed"
else
    fail "$icon is not a 256x256 PNG"
fi

if validation=$(desktop-file-validate "$desktop_file" 2>&1) && [ -z "$validation" ]; then
    pass "desktop-file-validate: no error, no warning"
else
    fail "desktop-file-validate $desktop_file: $validation"
fi
if validation=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); then
    pass "appstreamcli validate: $(echo "$validation" | tail -n1)"
else
    fail "appstreamcli validate $metainfo: $validation"
fi
if grep -q '^SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ENV{ID_USB_INTERFACES}=="\*:ff4201:\*", TAG+="uaccess"$' \
    "$udev_rule" 2>/dev/null; then
    pass "udev rule for adb interfaces installed"
else
    fail "$udev_rule missing or without the adb interface rule"
fi

# --- The udev rule, as udev runs it ----------------------------------------------------------
# `udevadm test` evaluates the installed rules on a synthetic USB unit that umockdev-run
# presents in a sysfs of its own: a unit of vendor f00d, which neither udev's hardware database
# nor Debian's list of Android vendors knows, whose sysfs "descriptors" hold its device
# descriptor, one configuration and its interfaces. udev's usb_id builtin reads those into
# ID_USB_INTERFACES, the key our rule matches; 73-seat-late.rules then runs the uaccess builtin
# for a tagged device (shown as "run: 'uaccess'"; udevadm test runs nothing). udevadm test
# writes its database and /dev/char links, so it runs in a mount namespace of its own with an
# empty /run and /dev: this machine's udev state is never touched, and no earlier run's tags
# show up in TAGS (CURRENT_TAGS holds only this event's anyway).
usb_vendor=f00d
usb_product=2001
usb_devpath=/devices/pci0000:00/0000:00:14.0/usb1/1-1

# little_endian16 NUMBER: the two bytes of a 16-bit descriptor field, in hex.
little_endian16() {
    printf '%02x%02x' $(($1 & 0xff)) $(($1 >> 8))
}

# usb_unit FILE CLASS_SUBCLASS_PROTOCOL...: writes a umockdev record of the unit with one
# configuration holding one interface per argument (six hex digits: class, subclass, protocol),
# each with a bulk IN and a bulk OUT endpoint.
usb_unit() {
    local file=$1 number=0 triple descriptors
    shift
    local total=$((9 + $# * (9 + 7 + 7)))
    # device: length 18, type 1, USB 2.0, class given per interface, 64-byte control endpoint,
    # vendor, product, release 1.00, string indexes 1 2 3, one configuration.
    descriptors="1201000200000040$(little_endian16 0x$usb_vendor)$(little_endian16 0x$usb_product)000101020301"
    # configuration 1: length 9, type 2, total length, interfaces, bus-powered, 500 mA.
    descriptors+="0902$(little_endian16 "$total")$(printf '%02x' $#)010080fa"
    for triple in "$@"; do
        # interface: length 9, type 4, number, alternate 0, two endpoints, class/subclass/protocol.
        descriptors+="0904$(printf '%02x' "$number")0002${triple}00"
        # endpoints: bulk IN and bulk OUT, 512 bytes.
        descriptors+="0705$(printf '%02x' $((0x81 + number)))02000200"
        descriptors+="0705$(printf '%02x' $((0x01 + number)))02000200"
        number=$((number + 1))
    done
    cat > "$file" <<RECORD
P: $usb_devpath
N: bus/usb/001/002
E: DEVNAME=/dev/bus/usb/001/002
E: DEVTYPE=usb_device
E: DRIVER=usb
E: PRODUCT=$usb_vendor/$usb_product/100
E: TYPE=0/0/0
E: BUSNUM=001
E: DEVNUM=002
E: MAJOR=189
E: MINOR=1
E: SUBSYSTEM=usb
A: idVendor=$usb_vendor
A: idProduct=$usb_product
A: bcdDevice=0100
A: manufacturer=Pelmar Check
A: product=Head unit
A: serial=CHECKPKG1
A: busnum=1
A: devnum=2
A: bDeviceClass=00
A: bNumConfigurations=1
A: bConfigurationValue=1
A: bNumInterfaces=$(printf '%2d' $#)
H: descriptors=$descriptors
RECORD
}

# udev_test RECORD OUTPUT [masked]: udevadm test on the unit, in a mount namespace of its own;
# "masked" masks our rule there the way an administrator does, by an empty file of the same
# name in /run/udev/rules.d.
udev_test() {
    local record=$1 output=$2 mask=${3:-}
    unshare --mount --propagation private -- sh -ec '
        mount -t tmpfs pelmar-check-run /run
        mount -t tmpfs pelmar-check-dev /dev
        if [ -n "$3" ]; then
            mkdir -p /run/udev/rules.d
            : > "/run/udev/rules.d/$(basename "$4")"
        fi
        exec umockdev-run --device "$1" -- udevadm test --action=add "/sys$2"
    ' udev-test "$record" "$usb_devpath" "$mask" "$udev_rule" >"$output" 2>&1
}

# udev_case NAME INTERFACES GRANTED [masked]: runs the unit with the interfaces INTERFACES
# (":ff4201:" and so on) through udev and checks, exactly: that usb_id read those interfaces,
# that the vendor is unknown to the hardware database, that udev read our rule (or, masked,
# did not), and that the unit is tagged uaccess, with the uaccess builtin to run, when GRANTED
# is yes, and neither otherwise.
udev_case() {
    local name=$1 interfaces=$2 granted=$3 mask=${4:-}
    local record="$work_dir/udev-$name.umockdev" output="$work_dir/udev-$name.out" triples
    read -r -a triples <<<"$(tr ':' ' ' <<<"$interfaces")"
    usb_unit "$record" "${triples[@]}"
    local status=0
    udev_test "$record" "$output" "$mask" || status=$?
    local problems=()
    [ "$status" -eq 0 ] || problems+=("udevadm test exited with status $status")
    grep -qx "ID_USB_INTERFACES=$interfaces" "$output" \
        || problems+=("ID_USB_INTERFACES is '$(sed -n 's/^ID_USB_INTERFACES=//p' "$output")', not '$interfaces'")
    grep -qx "ID_VENDOR_ID=$usb_vendor" "$output" || problems+=("no ID_VENDOR_ID=$usb_vendor")
    if grep -q '^ID_VENDOR_FROM_DATABASE=' "$output"; then
        problems+=("the hardware database knows vendor $usb_vendor")
    fi
    local read_ours=no
    grep -qx "Reading rules file: $udev_rule" "$output" && read_ours=yes
    if [ -n "$mask" ] && [ "$read_ours" = yes ]; then
        problems+=("udev read $udev_rule though it is masked")
    elif [ -z "$mask" ] && [ "$read_ours" = no ]; then
        problems+=("udev did not read $udev_rule")
    fi
    local current_tags run_uaccess=no
    current_tags=$(sed -n 's/^CURRENT_TAGS=//p' "$output")
    grep -qx "run: 'uaccess'" "$output" && run_uaccess=yes
    if [ "$granted" = yes ]; then
        [[ "$current_tags" == *:uaccess:* ]] || problems+=("CURRENT_TAGS '$current_tags' lacks uaccess")
        [ "$run_uaccess" = yes ] || problems+=("the uaccess builtin is not run")
    else
        [[ "$current_tags" != *:uaccess:* ]] || problems+=("CURRENT_TAGS '$current_tags' holds uaccess")
        [ "$run_uaccess" = no ] || problems+=("the uaccess builtin is run")
    fi
    local summary="unit $usb_vendor:$usb_product, ID_USB_INTERFACES=$(sed -n 's/^ID_USB_INTERFACES=//p' "$output"), our rule read: $read_ours; CURRENT_TAGS=$current_tags, uaccess builtin run: $run_uaccess"
    if [ "${#problems[@]}" -eq 0 ]; then
        pass "udev ($name): $summary"
    else
        fail "udev ($name): $(printf '%s; ' "${problems[@]}")udevadm test said:"
        grep -E "^[0-9]+-[0-9.]+: |^[A-Z_]+=|^run: |^Reading rules file: .*pelmar" "$output" | sed 's/^/    /' >&2
    fi
}

if ! unshare --mount --propagation private -- true 2>/dev/null; then
    fail "udev: cannot make a mount namespace (unshare --mount) to run udevadm test in"
else
    # A unit as Android presents itself with USB debugging on: a vendor-specific interface (MTP
    # on phones) and the adb interface. Then the same unit with our rule masked, and the unit
    # whose second interface is vendor-specific but not adb (fastboot's ff/42/03).
    udev_case adb :ffff00:ff4201: yes
    udev_case adb-without-our-rule :ffff00:ff4201: no masked
    udev_case not-adb :ffff00:ff4203: no
fi
if [ "$(zcat "$manual_page" 2>/dev/null | head -n1 | cut -d' ' -f1-3)" = ".TH PELMAR-INSTALLER 1" ]; then
    pass "manual page pelmar-installer(1) installed"
else
    fail "$manual_page missing or not the manual page"
fi
if head -n1 "$doc_dir/copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    && grep -q '^License: OFL-1.1$' "$doc_dir/copyright" && zcat "$doc_dir/changelog.gz" >/dev/null 2>&1; then
    pass "copyright file and changelog installed"
else
    fail "$doc_dir lacks the machine-readable copyright file or the changelog"
fi

# --- The installed program runs and finds its resources ------------------------------------
cat > "$work_dir/units.json" <<'EOF'
{"units": [{"serial": "CHECKPKG1", "state": "device",
            "properties": {"ro.product.manufacturer": "LI_AUTO", "ro.product.model": "HU_SS2MAX",
                           "ro.build.version.release": "11", "ro.build.version.sdk": "30"},
            "wm_size": "Physical size: 1920x720", "wm_density": "Physical density: 160"}]}
EOF
if ! lib_start_simulator "$simulator" --config "$work_dir/units.json" \
        --record "$work_dir/record.json" --time-limit 60 2>"$work_dir/simulator.err"; then
    echo "check-package: the simulator did not start: $(cat "$work_dir/simulator.err")" >&2
    exit 1
fi
simulator_pid=$LIB_SIMULATOR_PID
port=$LIB_SIMULATOR_PORT

# Started by the check's unprivileged user, with its own home, through the command on the
# PATH, from an unrelated folder (so the resource directory must be found from the real
# executable's place); its adb talks to the simulator's port, not to a shared adb server.
status=0
as_check_user QT_QPA_PLATFORM=offscreen ADB_SERVER_SOCKET="tcp:127.0.0.1:$port" \
    timeout 4 "$command_path" </dev/null >"$work_dir/program.log" 2>&1 || status=$?
if [ "$status" -eq 124 ]; then
    pass "installed program started as $check_user and kept running"
else
    fail "installed program exited with status $status: $(cat "$work_dir/program.log")"
fi
if grep -q 'getprop ro.product.model' "$work_dir/record.json" 2>/dev/null; then
    pass "installed program, run as $check_user, scanned the unit through $resource_dir/adb"
else
    fail "the simulated unit saw no scan from the installed program"
fi
lib_stop "$simulator_pid"
simulator_pid=

# --- Remove --------------------------------------------------------------------------------
apt-get remove -y -qq "$package"
if is_installed; then
    fail "$package is still installed after apt-get remove"
fi
left=0
while IFS= read -r path; do
    # Folders such as /usr/share/icons belong to other packages too; the package's own
    # files, links and its private folder must all be gone.
    if [ -L "$path" ] || [ -f "$path" ] || [ "$path" = "$app_dir" ] || [[ "$path" == "$app_dir"/* ]]; then
        if [ -e "$path" ] || [ -L "$path" ]; then
            fail "left behind after removal: $path"
            left=$((left + 1))
        fi
    fi
done < "$work_dir/files"
# dpkg -L no longer knows the files once the package is gone: check the ones that matter by name.
for path in "$app_dir" "$command_path" "$desktop_file" "$icon" "$metainfo" "$udev_rule" "$manual_page" "$doc_dir"; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        fail "left behind after removal: $path"
        left=$((left + 1))
    fi
done
[ "$left" -eq 0 ] && pass "removal left none of the package's files"
# The purge runs postrm once more and drops dpkg's record, so that nothing of the check stays.
apt-get purge -y -qq "$package" >/dev/null
if is_known; then
    fail "dpkg still knows $package after the purge: $(dpkg-query -W -f='${Status}' "$package")"
else
    pass "purged"
fi

if [ "$failures" -ne 0 ]; then
    echo "check-package: $failures check(s) failed" >&2
    exit 1
fi
echo "check-package: all checks passed"
