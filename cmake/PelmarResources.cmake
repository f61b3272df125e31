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
# A unit installs no unsigned APK; the signer's certificate digest says whose key it carries.
pelmar_apk_signer("${PELMAR_APKSIGNER}" "${_pelmar_apk_source}" _pelmar_apk_signer _pelmar_apk_error)
if(_pelmar_apk_error)
    message(FATAL_ERROR "The build will not carry this APK: ${_pelmar_apk_error}")
endif()
if(PELMAR_APK)
    message(STATUS "Carried APK signer's certificate SHA-256: ${_pelmar_apk_signer}")
else()
    message(STATUS "Carried APK signer's certificate SHA-256: ${_pelmar_apk_signer} "
                   "(the development key ${PELMAR_DEVELOPMENT_KEYSTORE}, not for release)")
endif()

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

# Qt's own texts in Russian (context menus, standard dialogs), carried beside the program so
# that the macOS bundle has them; an installed Linux program takes them from Qt's own folder
# (the package depends on qt6-translations-l10n), as app/QtTranslation.cpp does when the
# resource directory has none.
set(PELMAR_QT_TRANSLATION "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_ru.qm"
    CACHE FILEPATH "Qt's Russian translation, qtbase_ru.qm, to carry in the resource directory")
if(EXISTS "${PELMAR_QT_TRANSLATION}")
    add_custom_command(
        OUTPUT "${PELMAR_RESOURCE_DIR}/qtbase_ru.qm"
        COMMAND "${CMAKE_COMMAND}" -E copy "${PELMAR_QT_TRANSLATION}" "${PELMAR_RESOURCE_DIR}/qtbase_ru.qm"
        DEPENDS "${PELMAR_QT_TRANSLATION}"
        VERBATIM)
    list(APPEND _pelmar_resource_outputs "${PELMAR_RESOURCE_DIR}/qtbase_ru.qm")
else()
    message(WARNING "No ${PELMAR_QT_TRANSLATION} (Debian: qt6-translations-l10n): the build "
                    "carries no Qt translation, and the context menus may read in English.")
    file(REMOVE "${PELMAR_RESOURCE_DIR}/qtbase_ru.qm")
endif()

add_custom_target(pelmar_resources DEPENDS ${_pelmar_resource_outputs})

# Whom the owner can ask when nothing else helps: an e-mail address, a web page or a telephone
# number, shown as it is written here in the explanations of failures that the owner cannot
# mend alone, and in the installed user's guide. Empty (the default): no text sends the owner
# to a support, since one they cannot find is no help. A release sets it.
set(PELMAR_SUPPORT_CONTACT "" CACHE STRING
    "The support's contact, shown in the explanations of failures and in the user's guide (empty: none)")
if(PELMAR_SUPPORT_CONTACT MATCHES "[\r\n]" OR PELMAR_SUPPORT_CONTACT MATCHES "\\)pelmar\"")
    message(FATAL_ERROR "PELMAR_SUPPORT_CONTACT must be one line")
endif()
file(CONFIGURE OUTPUT "${PELMAR_GENERATED_DIR}/PelmarSupportContact.h" CONTENT
"// Generated at configure time from PELMAR_SUPPORT_CONTACT. Do not edit.
#pragma once

namespace PelmarBuildInfo {
// UTF-8; empty when no support contact was set.
inline constexpr char kSupportContact[] = R\"pelmar(@PELMAR_SUPPORT_CONTACT@)pelmar\";
}
" @ONLY)
