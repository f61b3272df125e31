# Finds the adb tool: -DADB_EXECUTABLE=... names one, otherwise Debian's (on the PATH or in
# /usr/lib/android-sdk/platform-tools). An ADB_EXECUTABLE that does not exist counts as none.
# Sets PELMAR_HAVE_ADB. Used by the resource rules (cmake/PelmarResources.cmake) and by the
# simulator's tests (sim/tests), also when the simulator is built on its own.

find_program(ADB_EXECUTABLE adb PATHS /usr/lib/android-sdk/platform-tools
             DOC "The adb tool that the installer carries")
if(ADB_EXECUTABLE AND EXISTS "${ADB_EXECUTABLE}")
    set(PELMAR_HAVE_ADB ON)
else()
    set(PELMAR_HAVE_ADB OFF)
endif()
