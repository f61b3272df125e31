#!/usr/bin/env bash
# The build's check of the carried APK (cmake/CheckApk.cmake, the same function the configure
# step runs) as a table: each row an APK and what the check must say of it.
# Usage: tst_apk_check.sh SOURCE_DIR CARRIED_APK AAPT FRAMEWORK_RES APKSIGNER
set -uo pipefail
source_dir=$1 carried_apk=$2 aapt=$3 framework_res=$4 apksigner=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

manifest="$source_dir/resources/apk/AndroidManifest.xml"

# variant NAME SED-SCRIPT: the development APK's manifest changed by SED-SCRIPT, packed as
# $work/NAME.apk. aapt wants the manifest under its own name, so each gets a folder.
variant() {
    mkdir -p "$work/$1"
    sed "$2" "$manifest" > "$work/$1/AndroidManifest.xml"
    if cmp -s "$manifest" "$work/$1/AndroidManifest.xml"; then
        echo "FAIL: the variant $1 changed nothing in the manifest"
        failures=$((failures + 1))
    fi
    cmake -DAAPT="$aapt" -DFRAMEWORK_RES="$framework_res" -DMANIFEST="$work/$1/AndroidManifest.xml" \
          -DRES_DIR="$source_dir/resources/apk/res" -DOUTPUT="$work/$1.apk" \
          -P "$source_dir/cmake/MakeApk.cmake" || { echo "FAIL: could not pack $1"; failures=$((failures + 1)); }
}

variant other-package 's/package="ru\.pelmar\.vazodudaz"/package="com.example.other"/'
variant no-service 's/ru\.pelmar\.vazodudaz\.GeneralTranslationService/ru.pelmar.vazodudaz.SettingsService/'
variant not-bindable '/BIND_ACCESSIBILITY_SERVICE/d'
variant relative-name 's/"ru\.pelmar\.vazodudaz\.GeneralTranslationService"/".GeneralTranslationService"/'
head -c 4096 /dev/urandom > "$work/random.apk"
printf 'PK\005\006%018d' 0 > "$work/empty-zip.apk"   # an empty zip: its end record alone

# row NAME APK EXPECTED-STATUS EXPECTED-WORDS [APKSIGNER]: with APKSIGNER the signature is
# checked as well, as the build checks the APK it carries.
row() {
    local name=$1 apk=$2 expected_status=$3 expected_words=$4 signer=${5:-} output status
    output=$(cmake -DAAPT="$aapt" -DAPK="$apk" -DAPKSIGNER="$signer" -P "$source_dir/cmake/CheckApk.cmake" 2>&1)
    status=$?
    # CMake wraps its messages: compare the words with the lines joined.
    output=$(echo "$output" | tr -s ' \n' '  ')
    if { [ "$expected_status" = 0 ] && [ "$status" != 0 ]; } \
       || { [ "$expected_status" != 0 ] && [ "$status" = 0 ]; }; then
        echo "FAIL: $name: status $status; output: $output"
        failures=$((failures + 1))
    elif [[ $output != *"$expected_words"* ]]; then
        echo "FAIL: $name: expected \"$expected_words\" in: $output"
        failures=$((failures + 1))
    else
        echo "PASS: $name"
    fi
}

row "the carried APK" "$carried_apk" 0 \
    "The translation app: package ru.pelmar.vazodudaz, version"
row "another package" "$work/other-package.apk" 1 \
    "is the package com.example.other, not the translation app ru.pelmar.vazodudaz"
row "no service" "$work/no-service.apk" 1 \
    "declares no service ru.pelmar.vazodudaz.GeneralTranslationService"
row "the service without its binding permission" "$work/not-bindable.apk" 1 \
    "declares ru.pelmar.vazodudaz.GeneralTranslationService but not as an accessibility service"
row "the service named relative to the package" "$work/relative-name.apk" 0 \
    "The translation app: package ru.pelmar.vazodudaz"
row "not an APK: random bytes" "$work/random.apk" 1 "is not an APK whose manifest aapt can read"
row "not an APK: a zip without a manifest" "$work/empty-zip.apk" 1 \
    "is not an APK whose manifest aapt can read"
row "no file" "$work/missing.apk" 1 "does not exist"
# The build carries only a signed APK (a unit refuses any other) and names its signer.
row "the carried APK is signed" "$carried_apk" 0 "Signer's certificate SHA-256:" "$apksigner"
row "an unsigned APK" "$work/relative-name.apk" 1 "is not signed as a unit requires" "$apksigner"

echo "$failures failure(s)"
[ "$failures" = 0 ]
