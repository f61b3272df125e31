# The Debian package, made by CPack from the install rules in cmake/PelmarInstall.cmake:
#   cmake -S . -B build-pkg -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-pkg && (cd build-pkg && cpack -G DEB)
# gives build-pkg/pelmar-installer_<version>_<arch>.deb, installed under /usr.

set(PELMAR_PACKAGE_MAINTAINER "Pelmar Didiroruv Installer maintainers <installer@pelmar.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pelmar-installer")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Pelmar")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Installs the Pelmar Didiroruv translation app on a car's Android head unit")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop installer for car owners. Connected by USB to the Android multimedia head unit
of a car, it installs the translation app Pelmar Didiroruv (ru.pelmar.vazodudaz) with adb
and switches on exactly one accessibility service of that app, which translates the head
unit's menus on screen. Its window and texts are in Russian.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELMAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# What the program needs at run time, spelled out rather than computed by dpkg-shlibdeps, so
# that packaging works without dpkg-dev:
#  - Qt 6 Widgets and the platform plugins (without them no window opens on X11 or Wayland);
#  - OpenSSL's libcrypto for the APK digest;
#  - Debian's adb, which the resource directory links to (see PELMAR_INSTALL_ADB) and whose
#    libraries even a copied adb would load;
#  - a font with Cyrillic letters: the window's texts are Russian and the style asks for Inter.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), qt6-qpa-plugins, libssl3, adb, fonts-inter | fonts-dejavu-core")

include(CPack)
