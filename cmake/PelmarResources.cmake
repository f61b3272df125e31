# Fills the resource directory: the adb tool, the translation app's APK and the logo. The
# expected digest of the APK is computed from the very file placed there, at build time, and
# compiled in through a generated header; nobody ever types a digest. The same header carries
# the program's version, project(VERSION) of the top CMakeLists.txt.

set(PELMAR_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

set(PELMAR_APK "" CACHE FILEPATH "The translation app's APK to carry (empty: the development APK)")
include("${CMAKE_CURRENT_LIST_DIR}/PelmarAapt.cmake")
if(PELMAR_APK)
    set(_pelmar_apk_source "${PELMAR_APK}")
    message(STATUS "Pelmar APK: ${PELMAR_APK}")
else()
    set(_pelmar_apk_source "${CMAKE_BINARY_DIR}/apk/PelmarVazodudaz-development.apk")
    pelmar_make_development_apk("${_pelmar_apk_source}")
    message(WARNING "PELMAR_APK is not set: the build carries the development APK "
                    "${_pelmar_apk_source}, made from ${PELMAR_APK_SOURCE_DIR}: the translation "
                    "app's package and service, no code. Set -DPELMAR_APK=/path/to/app.apk for a release.")
endif()

# The carried APK must be the translation app: read with aapt, here and again when it is placed.
include("${CMAKE_CURRENT_LIST_DIR}/ApkCheck.cmake")
pelmar_check_apk("${PELMAR_AAPT}" "${_pelmar_apk_source}" _pelmar_apk_error _pelmar_apk_summary)
if(_pelmar_apk_error)
    message(FATAL_ERROR "The build will not carry this APK: ${_pelmar_apk_error}")
endif()
message(STATUS "Carried APK: ${_pelmar_apk_summary}")

include("${CMAKE_CURRENT_LIST_DIR}/PelmarAdb.cmake")

set(_pelmar_resource_outputs
    "${PELMAR_RESOURCE_DIR}/PelmarVazodudaz.apk"
    "${PELMAR_GENERATED_DIR}/PelmarBuildInfo.h"
    "${PELMAR_RESOURCE_DIR}/logo.png")

add_custom_command(
    OUTPUT "${PELMAR_RESOURCE_DIR}/PelmarVazodudaz.apk" "${PELMAR_GENERATED_DIR}/PelmarBuildInfo.h"
    COMMAND "${CMAKE_COMMAND}"
            "-DAPK_SOURCE=${_pelmar_apk_source}"
            "-DAPK_DESTINATION=${PELMAR_RESOURCE_DIR}/PelmarVazodudaz.apk"
            "-DHEADER=${PELMAR_GENERATED_DIR}/PelmarBuildInfo.h"
            "-DVERSION=${PROJECT_VERSION}"
            "-DAAPT=${PELMAR_AAPT}"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/PlaceApk.cmake"
    DEPENDS "${_pelmar_apk_source}" "${CMAKE_CURRENT_SOURCE_DIR}/cmake/PlaceApk.cmake"
            "${CMAKE_CURRENT_SOURCE_DIR}/cmake/ApkCheck.cmake"
    COMMENT "Placing the APK and compiling in its SHA-256 digest"
    VERBATIM)

add_custom_command(
    OUTPUT "${PELMAR_RESOURCE_DIR}/logo.png"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_SOURCE_DIR}/resources/logo.png"
            "${PELMAR_RESOURCE_DIR}/logo.png"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/logo.png"
    VERBATIM)

if(PELMAR_HAVE_ADB)
    # Resolve a symbolic link (Debian's /usr/bin/adb is one) so that the tool itself is copied.
    get_filename_component(_pelmar_adb_real "${ADB_EXECUTABLE}" REALPATH)
    message(STATUS "adb carried in the resource directory: ${_pelmar_adb_real}")
    add_custom_command(
        OUTPUT "${PELMAR_RESOURCE_DIR}/adb"
        COMMAND "${CMAKE_COMMAND}" -E copy "${_pelmar_adb_real}" "${PELMAR_RESOURCE_DIR}/adb"
        DEPENDS "${_pelmar_adb_real}"
        VERBATIM)
    list(APPEND _pelmar_resource_outputs "${PELMAR_RESOURCE_DIR}/adb")
else()
    message(WARNING "No adb found (install Debian's adb package, or set -DADB_EXECUTABLE=...): "
                    "the installer builds without it and will find no device.")
    file(REMOVE "${PELMAR_RESOURCE_DIR}/adb")
endif()

add_custom_target(pelmar_resources DEPENDS ${_pelmar_resource_outputs})
