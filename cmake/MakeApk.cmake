# cmake -DAAPT=... -DFRAMEWORK_RES=... -DMANIFEST=... -DRES_DIR=... -DOUTPUT=... [-DASSETS_DIR=...]
#       [-DAPKSIGNER=... -DKEYSTORE=... -DKEY_ALIAS=... -DKEY_PASSWORD=...] -P MakeApk.cmake
# Packs an APK without code from a manifest and its resources with `aapt package` against an
# android framework-res.apk; ASSETS_DIR, when given, goes in as the APK's assets (stored, not
# compressed). aapt dates every entry 1980-01-01 and writes the entries in a fixed order, so the
# same sources give the same bytes in any build folder: the digest compiled into the program
# does not move between builds. With KEYSTORE, apksigner then signs the APK with the key
# KEY_ALIAS of that PKCS#12 keystore (schemes v1 and v2, and v3, as apksigner does for a
# minSdkVersion below 24), as a unit requires; the same sources and key give the same bytes.
foreach(_var AAPT FRAMEWORK_RES MANIFEST RES_DIR OUTPUT)
    if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
        message(FATAL_ERROR "MakeApk.cmake: ${_var} is not set")
    endif()
endforeach()

# -0 "" stores the assets as they are: they stand for an app's bulk,
# compressed or not. (Written out in full: CMake drops an empty string from a list.)
set(_assets_dir "")
if(DEFINED ASSETS_DIR AND NOT "${ASSETS_DIR}" STREQUAL "")
    set(_assets_dir "${ASSETS_DIR}")
endif()

# aapt can leave a broken file behind on failure: pack beside the output and put only a
# complete APK into place.
set(_partial "${OUTPUT}.partial")
file(REMOVE "${_partial}")
get_filename_component(_output_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_output_dir}")
if(_assets_dir STREQUAL "")
    execute_process(
        COMMAND "${AAPT}" package -f -M "${MANIFEST}" -S "${RES_DIR}" -I "${FRAMEWORK_RES}"
                -F "${_partial}"
        RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
else()
    execute_process(
        COMMAND "${AAPT}" package -f -M "${MANIFEST}" -S "${RES_DIR}" -I "${FRAMEWORK_RES}"
                -A "${_assets_dir}" -0 "" -F "${_partial}"
        RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
endif()
if(NOT _status EQUAL 0 OR NOT EXISTS "${_partial}")
    file(REMOVE "${_partial}")
    message(FATAL_ERROR "aapt could not pack ${MANIFEST} into an APK (${_status}):\n${_out}")
endif()
if(DEFINED KEYSTORE AND NOT "${KEYSTORE}" STREQUAL "")
    execute_process(
        COMMAND "${APKSIGNER}" sign --ks "${KEYSTORE}" --ks-type PKCS12 --ks-key-alias "${KEY_ALIAS}"
                --ks-pass "pass:${KEY_PASSWORD}" --key-pass "pass:${KEY_PASSWORD}"
                --out "${_partial}.signed" "${_partial}"
        RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    file(REMOVE "${_partial}")
    if(NOT _status EQUAL 0 OR NOT EXISTS "${_partial}.signed")
        file(REMOVE "${_partial}.signed")
        message(FATAL_ERROR "apksigner could not sign ${OUTPUT} (${_status}):\n${_out}")
    endif()
    file(RENAME "${_partial}.signed" "${_partial}")
    file(REMOVE "${_partial}.signed.idsig")
endif()
# The same bytes leave the output as it was, so that nothing built from it is built again.
file(COPY_FILE "${_partial}" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${_partial}")
