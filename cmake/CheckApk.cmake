# cmake -DAAPT=/usr/bin/aapt -DAPK=/path/to/app.apk [-DAPKSIGNER=/usr/bin/apksigner] -P CheckApk.cmake
# Says whether an APK is the translation app the installer may carry (cmake/ApkCheck.cmake);
# fails, naming why, when it is not. With APKSIGNER it also checks that the APK is signed, and
# names its signer's certificate digest. The build runs the same checks on the APK it carries.
include("${CMAKE_CURRENT_LIST_DIR}/ApkCheck.cmake")
if(NOT DEFINED AAPT OR AAPT STREQUAL "")
    find_program(AAPT aapt)
endif()
if(NOT AAPT)
    message(FATAL_ERROR "No aapt: install Debian's aapt, or give -DAAPT=/path/to/aapt")
endif()
# A relative path is the caller's: in script mode the current source folder is the working one.
get_filename_component(_apk "${APK}" ABSOLUTE)
pelmar_check_apk("${AAPT}" "${_apk}" _error _summary)
if(_error)
    message(FATAL_ERROR "Not the translation app: ${_error}")
endif()
message(STATUS "The translation app: ${_summary}")
if(DEFINED APKSIGNER AND NOT APKSIGNER STREQUAL "")
    pelmar_apk_signer("${APKSIGNER}" "${_apk}" _signer _error)
    if(_error)
        message(FATAL_ERROR "Not signed: ${_error}")
    endif()
    message(STATUS "Signer's certificate SHA-256: ${_signer}")
endif()
