# Finds Debian's aapt and the framework-res.apk it packs and reads APKs against (packages aapt
# and android-framework-res; -DPELMAR_AAPT=... and -DPELMAR_FRAMEWORK_RES=... name others), and
# makes the development APK: resources/apk/ packed at configure time (cmake/MakeApk.cmake), so
# that every build carries a real APK, of the translation app's package, with its service. A
# change of its sources configures again. Used by the resource rules
# (cmake/PelmarResources.cmake) and by the simulator's tests, also when the simulator is built
# on its own.

find_program(PELMAR_AAPT aapt DOC "aapt, which packs the development APK and reads the carried one")
set(PELMAR_FRAMEWORK_RES "/usr/share/android-framework-res/framework-res.apk" CACHE FILEPATH
    "The android framework-res.apk that aapt packs the development APK against")
if(NOT PELMAR_AAPT)
    message(FATAL_ERROR "No aapt: install Debian's aapt (scripts/setup.sh does), or give "
                        "-DPELMAR_AAPT=/path/to/aapt. The build reads the APK it carries with it.")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/PelmarSigning.cmake")

set(PELMAR_APK_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../resources/apk")
get_filename_component(PELMAR_APK_SOURCE_DIR "${PELMAR_APK_SOURCE_DIR}" ABSOLUTE)

# The development key: made once per build folder, beside the development APK it signs.
set(PELMAR_DEVELOPMENT_KEYSTORE "${CMAKE_BINARY_DIR}/apk/pelmar-development-key.p12")

# pelmar_make_development_apk(<output>): packs resources/apk/ into <output> now, signed with the
# development key (made first when the build folder has none).
function(pelmar_make_development_apk output)
    pelmar_development_key("${PELMAR_DEVELOPMENT_KEYSTORE}" "Pelmar Vazodudaz")
    if(NOT EXISTS "${PELMAR_FRAMEWORK_RES}")
        message(FATAL_ERROR "No ${PELMAR_FRAMEWORK_RES}: install Debian's android-framework-res "
                            "(scripts/setup.sh does), or give -DPELMAR_FRAMEWORK_RES=/path/to/framework-res.apk, "
                            "or a release APK with -DPELMAR_APK=...")
    endif()
    file(GLOB_RECURSE _sources "${PELMAR_APK_SOURCE_DIR}/*")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_sources})
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DAAPT=${PELMAR_AAPT}" "-DFRAMEWORK_RES=${PELMAR_FRAMEWORK_RES}"
                "-DMANIFEST=${PELMAR_APK_SOURCE_DIR}/AndroidManifest.xml"
                "-DRES_DIR=${PELMAR_APK_SOURCE_DIR}/res" "-DOUTPUT=${output}"
                "-DAPKSIGNER=${PELMAR_APKSIGNER}" "-DKEYSTORE=${PELMAR_DEVELOPMENT_KEYSTORE}"
                "-DKEY_ALIAS=${PELMAR_DEVELOPMENT_KEY_ALIAS}"
                "-DKEY_PASSWORD=${PELMAR_DEVELOPMENT_KEY_PASSWORD}"
                -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/MakeApk.cmake"
        RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
        message(FATAL_ERROR "The development APK could not be made from ${PELMAR_APK_SOURCE_DIR}")
    endif()
endfunction()
