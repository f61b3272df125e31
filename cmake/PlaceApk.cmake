# cmake -DAPK_SOURCE=... -DAPK_DESTINATION=... -DHEADER=... -DVERSION=... -DAAPT=... -P PlaceApk.cmake
# Reads the APK once more (it may have changed since the build was configured) and refuses one
# that is not the translation app (cmake/ApkCheck.cmake); copies it into the resource directory
# and writes the digest of the copy, and the program's version, into a header.
include("${CMAKE_CURRENT_LIST_DIR}/ApkCheck.cmake")
pelmar_check_apk("${AAPT}" "${APK_SOURCE}" _error _summary)
if(_error)
    message(FATAL_ERROR "The build will not carry this APK: ${_error}")
endif()
get_filename_component(_destination_dir "${APK_DESTINATION}" DIRECTORY)
file(MAKE_DIRECTORY "${_destination_dir}")
file(COPY_FILE "${APK_SOURCE}" "${APK_DESTINATION}" ONLY_IF_DIFFERENT)
file(SHA256 "${APK_DESTINATION}" _digest)
string(TOLOWER "${_digest}" _digest)
set(_content "// Generated at build time from the APK in the resource directory and the project's version.
// Do not edit.
#pragma once

namespace PelmarBuildInfo {
inline constexpr char kApkSha256[] = \"${_digest}\";
inline constexpr char kVersion[] = \"${VERSION}\";
}
")
file(WRITE "${HEADER}" "${_content}")
