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
# The extended description as Debian shows it: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop installer for car owners. Connected by USB to the Android
multimedia head unit of a car, it installs the translation app Pelmar
Didiroruv (ru.pelmar.vazodudaz) with adb and switches on exactly one
accessibility service of that app, which translates the head unit's menus on
screen. Its window and texts are in Russian.
.
A head unit whose USB socket carries no data is reached over Wi-Fi: by the
address of its network debugging, or, with Android 11 and newer, through its
wireless debugging, paired once by the six-digit code the head unit shows.
.
The package adds a udev rule that lets the user at the seat open any USB
device with an adb interface, whatever its vendor.")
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
#  - Qt's own Russian texts (the context menus), which the program loads from Qt's folder;
#  - Android's BoringSSL, which the pairing helper (pelmar-pair) links: the version it was
#    built against or newer, as Debian's adb asks for it.
# No font package: the window's Inter faces are inside the program (cmake/PelmarFonts.cmake).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), qt6-qpa-plugins, qt6-translations-l10n, libssl3, adb, android-libboringssl (>= 13.0.0+r24)")
# Debian's own udev rules for Android devices by vendor id, and adb's companion files (the
# package's own rule covers vendors missing from that list); and Avahi's browser, avahi-browse,
# with which the Wi-Fi dialog offers the units on the network that announce «Отладка по Wi-Fi»
# (without it, the owner types their addresses).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "android-sdk-platform-tools-common, avahi-utils")

# The maintainer scripts reload udev's rules after the package's rule is added or removed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst;${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Folders in the package as Debian wants them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
