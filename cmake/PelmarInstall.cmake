# Where `cmake --install` puts the installer, and the macOS application bundle.
#
# The program takes its own files from its resource directory: the folder "resources" beside
# the executable (app/ResourceDirectory.cpp), or Contents/Resources in a macOS bundle. The
# installed layout keeps that relation under any prefix:
#
#   <prefix>/lib/pelmar-installer/PelmarInstaller
#   <prefix>/lib/pelmar-installer/resources/{adb,pelmar-pair,PelmarVazodudaz.apk,logo.png}
#   <prefix>/bin/pelmar-installer -> ../lib/pelmar-installer/PelmarInstaller
#   <prefix>/share/applications/pelmar-installer.desktop
#   <prefix>/share/icons/hicolor/256x256/apps/pelmar-installer.png
#   <prefix>/share/metainfo/ru.pelmar.didiroruv.installer.metainfo.xml
#   <prefix>/share/man/man1/pelmar-installer.1.gz
#   <prefix>/share/doc/pelmar-installer/{copyright,changelog.gz}
#   <prefix>/lib/udev/rules.d/60-pelmar-installer.rules
#   <prefix>/share/lintian/overrides/pelmar-installer
#
# The command in bin/ is a relative symbolic link. That is enough because Qt takes
# QCoreApplication::applicationDirPath() from /proc/self/exe on Linux, which names the real
# file, so the resource directory is found beside the real executable, not beside the link.

if(APPLE)
    # One application bundle, PelmarInstaller.app. PELMAR_RESOURCE_DIR points into its
    # Contents/Resources, so the build fills the bundle directly; adb comes from
    # ADB_EXECUTABLE given at configure time (see cmake/PelmarResources.cmake).
    set_target_properties(PelmarInstaller PROPERTIES
        MACOSX_BUNDLE TRUE
        MACOSX_BUNDLE_INFO_PLIST "${CMAKE_CURRENT_SOURCE_DIR}/packaging/macos/Info.plist.in"
        MACOSX_BUNDLE_BUNDLE_NAME "Pelmar Didiroruv Installer"
        MACOSX_BUNDLE_GUI_IDENTIFIER "ru.pelmar.didiroruv.installer"
        MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
        MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}")
    install(TARGETS PelmarInstaller BUNDLE DESTINATION .)
    return()
endif()

include(GNUInstallDirs)

set(PELMAR_INSTALL_APPDIR "lib/pelmar-installer" CACHE STRING
    "Folder, relative to the install prefix, that holds the executable and its resource directory")

# How the installed resource directory carries adb:
#  LINK - a symbolic link to the adb this build found (Debian: /usr/lib/android-sdk/platform-tools/adb).
#         Debian's adb is not self-contained anyway (it loads libraries from
#         /usr/lib/x86_64-linux-gnu/android through its RUNPATH), so the package must depend on
#         the adb package whichever way; linking to it keeps security updates from Debian, and
#         keeps the client the same version as an adb server started from a terminal (a client
#         of another version kills the running server and starts its own).
#  COPY - a copy of that adb, for a self-contained adb such as the one from Google's
#         platform-tools.
set(PELMAR_INSTALL_ADB "LINK" CACHE STRING "How the installed resource directory carries adb: LINK or COPY")
set_property(CACHE PELMAR_INSTALL_ADB PROPERTY STRINGS LINK COPY)

# The executable links only system libraries: no run path (qt_standard_project_setup would add
# $ORIGIN-based ones).
set_target_properties(PelmarInstaller PROPERTIES INSTALL_RPATH "")
install(TARGETS PelmarInstaller RUNTIME DESTINATION "${PELMAR_INSTALL_APPDIR}")
install(FILES "${PELMAR_RESOURCE_DIR}/PelmarVazodudaz.apk" "${PELMAR_RESOURCE_DIR}/logo.png"
        DESTINATION "${PELMAR_INSTALL_APPDIR}/resources")

if(PELMAR_HAVE_ADB)
    get_filename_component(_pelmar_install_adb_real "${ADB_EXECUTABLE}" REALPATH)
    if(PELMAR_INSTALL_ADB STREQUAL "COPY")
        install(PROGRAMS "${PELMAR_RESOURCE_DIR}/adb" DESTINATION "${PELMAR_INSTALL_APPDIR}/resources")
    elseif(PELMAR_INSTALL_ADB STREQUAL "LINK")
        # Relative when adb lies under the same top folder as the installed resource directory
        # (the package: /usr/lib/pelmar-installer/resources/adb -> ../../android-sdk/...), as
        # Debian wants of links within one top folder; absolute otherwise, so that an install
        # under /opt or a home still reaches /usr's adb.
        install(CODE "
            set(_adb_dir \"\${CMAKE_INSTALL_PREFIX}/${PELMAR_INSTALL_APPDIR}/resources\")
            set(_adb_link \"\$ENV{DESTDIR}\${_adb_dir}/adb\")
            set(_adb_target \"${_pelmar_install_adb_real}\")
            string(REGEX MATCH \"^/[^/]+\" _adb_top \"\${_adb_target}\")
            string(REGEX MATCH \"^/[^/]+\" _dir_top \"\${_adb_dir}\")
            if(_adb_top STREQUAL _dir_top)
                file(RELATIVE_PATH _adb_target \"\${_adb_dir}\" \"\${_adb_target}\")
            endif()
            message(STATUS \"Installing: \${_adb_link} -> \${_adb_target}\")
            file(REMOVE \"\${_adb_link}\")
            file(CREATE_LINK \"\${_adb_target}\" \"\${_adb_link}\" SYMBOLIC)
        ")
    else()
        message(FATAL_ERROR "PELMAR_INSTALL_ADB must be LINK or COPY, not '${PELMAR_INSTALL_ADB}'")
    endif()
endif()

# The pairing helper, beside adb. It finds Android's BoringSSL where Debian keeps it, outside the
# linker's own folders, through its run path, as Debian's adb finds the same libraries.
if(TARGET pelmar-pair)
    get_filename_component(_pelmar_boringssl_dir "${PELMAR_BORINGSSL_SSL}" DIRECTORY)
    set_target_properties(pelmar-pair PROPERTIES INSTALL_RPATH "${_pelmar_boringssl_dir}")
    install(TARGETS pelmar-pair RUNTIME DESTINATION "${PELMAR_INSTALL_APPDIR}/resources")
    # lintian's word on that run path, overridden as Debian's adb overrides it.
    install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/lintian-overrides"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME pelmar-installer)
endif()

# The command on the PATH: a relative link, so the installed tree can be moved as a whole.
file(RELATIVE_PATH _pelmar_bin_to_app "/${CMAKE_INSTALL_BINDIR}" "/${PELMAR_INSTALL_APPDIR}")
install(CODE "
    set(_bin_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bin_dir}\")
    message(STATUS \"Installing: \${_bin_dir}/pelmar-installer -> ${_pelmar_bin_to_app}/PelmarInstaller\")
    file(REMOVE \"\${_bin_dir}/pelmar-installer\")
    file(CREATE_LINK \"${_pelmar_bin_to_app}/PelmarInstaller\" \"\${_bin_dir}/pelmar-installer\" SYMBOLIC)
")

# The desktop's application menu: the entry and its icon. The icon is the logo's "P" tile,
# made once from resources/logo.png:
#   convert resources/logo.png -crop 140x140+0+0 +repage -trim +repage -filter Lanczos \
#       -resize 240x240 -background none -gravity center -extent 256x256 -depth 8 \
#       PNG32:packaging/pelmar-installer.png
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/packaging/pelmar-installer.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/packaging/pelmar-installer.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps")

# USB access for the user at the seat: a udev rule for every device with an adb interface
# (see the rule's own comments). The package's maintainer scripts reload the rules.
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/packaging/60-pelmar-installer.rules"
        DESTINATION "lib/udev/rules.d")

# AppStream metainfo, for software centres. The screenshot is docs/window.png wherever the
# project publishes it; a release sets both addresses.
set(PELMAR_HOMEPAGE_URL "https://pelmar.invalid/installer" CACHE STRING
    "The installer's web page, named in the AppStream metainfo")
set(PELMAR_SCREENSHOT_URL "${PELMAR_HOMEPAGE_URL}/window.png" CACHE STRING
    "Where docs/window.png is published, named as the screenshot in the AppStream metainfo")
# The release date is the date of the changelog's first entry, so that the same sources give
# the same file.
file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog" _pelmar_changelog_trailer
     REGEX "^ -- " LIMIT_COUNT 1)
if(NOT _pelmar_changelog_trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "packaging/debian/changelog: no date in its first entry's trailer line")
endif()
set(_pelmar_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _pelmar_months "${CMAKE_MATCH_2}" _pelmar_month)
if(_pelmar_month LESS 0)
    message(FATAL_ERROR "packaging/debian/changelog: '${CMAKE_MATCH_2}' is not a month")
endif()
math(EXPR _pelmar_month "${_pelmar_month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${CMAKE_MATCH_1}" _pelmar_day_digits)
set(_pelmar_day "${CMAKE_MATCH_1}")
if(_pelmar_day_digits EQUAL 1)
    set(_pelmar_day "0${_pelmar_day}")
endif()
if(_pelmar_month LESS 10)
    set(_pelmar_month "0${_pelmar_month}")
endif()
set(PELMAR_RELEASE_DATE "${CMAKE_MATCH_3}-${_pelmar_month}-${_pelmar_day}")
set(_pelmar_metainfo "ru.pelmar.didiroruv.installer.metainfo.xml")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/packaging/${_pelmar_metainfo}.in"
               "${CMAKE_BINARY_DIR}/packaging/${_pelmar_metainfo}" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/packaging/${_pelmar_metainfo}"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The user's guide as a release publishes it, in build/guide/: docs/guide/ as it is, and, when a
# support contact is set (PELMAR_SUPPORT_CONTACT), a last section that names it. The guide in
# the sources names no support: without a contact, nothing sends the owner to one.
set(_pelmar_guide_dir "${CMAKE_BINARY_DIR}/guide")
file(GLOB _pelmar_guide_files "${CMAKE_CURRENT_SOURCE_DIR}/docs/guide/*")
file(MAKE_DIRECTORY "${_pelmar_guide_dir}")
foreach(_pelmar_guide_file IN LISTS _pelmar_guide_files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_pelmar_guide_file}")
    file(COPY "${_pelmar_guide_file}" DESTINATION "${_pelmar_guide_dir}")
endforeach()
if(PELMAR_SUPPORT_CONTACT)
    file(APPEND "${_pelmar_guide_dir}/README.md" "
## Поддержка

Если ни одно пояснение не помогло, напишите в поддержку: ${PELMAR_SUPPORT_CONTACT}. Приложите
текст из нижнего поля окна программы (или его фотографию) и укажите марку и модель автомобиля.
")
endif()

# The manual page and the Debian changelog, compressed as Debian installs them (gzip -9n: no
# name or time stamp inside, so the same input always gives the same file); the copyright file
# as it is. Redone whenever CMake runs again, which a change to either source triggers.
set(_pelmar_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/pelmar-installer")
file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog" _pelmar_changelog_top LIMIT_COUNT 1)
if(NOT _pelmar_changelog_top MATCHES "^pelmar-installer \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog must begin with an entry for version "
                        "${PROJECT_VERSION}; it begins: ${_pelmar_changelog_top}")
endif()
foreach(_pelmar_source packaging/pelmar-installer.1 packaging/debian/changelog)
    get_filename_component(_pelmar_name "${_pelmar_source}" NAME)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${CMAKE_CURRENT_SOURCE_DIR}/${_pelmar_source}")
    execute_process(COMMAND gzip -9n -c "${CMAKE_CURRENT_SOURCE_DIR}/${_pelmar_source}"
                    OUTPUT_FILE "${CMAKE_BINARY_DIR}/packaging/${_pelmar_name}.gz"
                    RESULT_VARIABLE _pelmar_gzip_status)
    if(NOT _pelmar_gzip_status EQUAL 0)
        message(FATAL_ERROR "gzip failed on ${_pelmar_source}: ${_pelmar_gzip_status}")
    endif()
endforeach()
install(FILES "${CMAKE_BINARY_DIR}/packaging/pelmar-installer.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
              "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/copyright"
        DESTINATION "${_pelmar_doc_dir}")

include("${CMAKE_CURRENT_LIST_DIR}/PelmarPackaging.cmake")
