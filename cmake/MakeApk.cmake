# cmake -DAAPT=... -DFRAMEWORK_RES=... -DMANIFEST=... -DRES_DIR=... -DOUTPUT=... [-DASSETS_DIR=...]
#       -P MakeApk.cmake
# Packs an APK without code from a manifest and its resources with `aapt package` against an
# android framework-res.apk; ASSETS_DIR, when given, goes in as the APK's assets (stored, not
# compressed). aapt dates every entry 1980-01-01 and writes the entries in a fixed order, so the
# same sources give the same bytes in any build folder: the digest compiled into the program
# does not move between builds.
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
# The same bytes leave the output as it was, so that nothing built from it is built again.
file(COPY_FILE "${_partial}" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${_partial}")
