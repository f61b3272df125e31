#!/usr/bin/env bash
# Installs, with apt-get and only when missing, what building, running and testing the
# installer needs on Debian 12. Run as root. Usage: scripts/setup.sh [run|test]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

purpose=${1:-run}

# Building and running: compiler and build tools, Qt 6 Widgets, OpenSSL's libcrypto, the adb
# tool that the build copies into the resource directory, fonts-inter (the build carries two
# of its faces inside the program) and DejaVu (the font test's machine without Inter); the
# openssl command, which the bench measures the digest against; aapt and the android
# framework-res.apk it packs against, with which the build makes the development APK and reads
# the APK it carries; apksigner, which checks that the carried APK is signed and signs the
# development APK (it brings a Java runtime, whose keytool makes the development key); zlib, with
# which the simulated head units read the APKs they are sent; Qt's own Russian translations,
# which the build carries beside the program; Android's BoringSSL (android-libboringssl-dev),
# whose SPAKE2 and TLS 1.3 the pairing helper (pelmar-pair) and the simulated unit's pairing port
# speak adb's pairing with, each in a program of its own that links no OpenSSL.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libssl-dev openssl adb
          fonts-inter fonts-dejavu-core xvfb xauth x11-utils imagemagick aapt android-framework-res
          apksigner zlib1g-dev qt6-translations-l10n android-libboringssl-dev)
if [ "$purpose" = test ]; then
    # The fuzzers and the sanitizer build use clang with its runtimes; the package check
    # (scripts/check-package.sh) runs lintian, appstreamcli and desktop-file-validate, and
    # evaluates the udev rule with udevadm test on a USB unit that umockdev presents; the
    # accessibility check (scripts/check-accessibility.sh) reads the window over AT-SPI in a
    # D-Bus session of its own, with Debian's python3 and pyatspi. The finder of units in
    # «Отладка по Wi-Fi» checks its argument vector against Avahi's own avahi-browse
    # (avahi-utils; no daemon is needed for that). The link's test of a unit gone silent takes
    # a network namespace's loopback down with ip (iproute2).
    packages+=(clang-14 libclang-rt-14-dev lintian appstream desktop-file-utils udev umockdev
               dbus at-spi2-core python3-pyatspi avahi-utils iproute2)
fi

missing=()
for package in "${packages[@]}"; do
    if ! lib_package_installed "$package"; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # Waits for a dpkg lock held by another apt-get rather than failing at once.
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
