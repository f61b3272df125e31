# The Inter faces that the window uses (regular and semibold, see ui/WindowStyle.cpp), carried
# inside the program as Qt resources under ":/fonts/" so that its look does not depend on the
# fonts a machine has installed (ui/BundledFonts.cpp registers them at start-up). They are
# taken at build time from Debian's fonts-inter; -DPELMAR_INTER_DIR=... names another folder
# holding Inter-Regular.otf and Inter-SemiBold.otf. Inter is under the SIL Open Font License
# 1.1, which allows embedding it in a program; the package's copyright file says so.
#
# macOS keeps the platform's interface font and carries none.

if(APPLE)
    return()
endif()

set(PELMAR_INTER_DIR "/usr/share/fonts/opentype/inter" CACHE PATH
    "Folder with Inter-Regular.otf and Inter-SemiBold.otf (Debian: fonts-inter)")

set(_pelmar_font_dir "${CMAKE_BINARY_DIR}/fonts")
set(_pelmar_font_files)
foreach(_face Inter-Regular.otf Inter-SemiBold.otf)
    if(NOT EXISTS "${PELMAR_INTER_DIR}/${_face}")
        message(FATAL_ERROR
            "The window's font ${_face} is not in ${PELMAR_INTER_DIR}. Install Debian's fonts-inter "
            "(apt-get install fonts-inter) or name the folder that holds it with -DPELMAR_INTER_DIR=...")
    endif()
    # Copied beside the build, so that the resource names are the bare file names and a
    # changed face is copied again on the next configure.
    configure_file("${PELMAR_INTER_DIR}/${_face}" "${_pelmar_font_dir}/${_face}" COPYONLY)
    list(APPEND _pelmar_font_files "${_pelmar_font_dir}/${_face}")
endforeach()

qt_add_resources(pelmar_app "pelmar_fonts"
    PREFIX "/fonts"
    BASE "${_pelmar_font_dir}"
    FILES ${_pelmar_font_files})
