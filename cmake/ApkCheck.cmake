# pelmar_check_apk(<aapt> <apk> <error-var> <summary-var>)
# Reads an APK's manifest with aapt and says whether it is the translation app the installer
# exists for: the package ru.pelmar.vazodudaz, declaring the accessibility service
# ru.pelmar.vazodudaz.GeneralTranslationService (bound with BIND_ACCESSIBILITY_SERVICE and
# answering the accessibility service's intent, else Android never offers it as one). Sets
# <error-var> to why not, or to "" when it is; <summary-var> to the package, its version and
# its minSdkVersion as aapt reads them. Shared by the configure step (cmake/PelmarResources.cmake),
# the build step that places the APK (cmake/PlaceApk.cmake) and `cmake -P cmake/CheckApk.cmake`.

set(PELMAR_APK_PACKAGE "ru.pelmar.vazodudaz")
set(PELMAR_APK_SERVICE "ru.pelmar.vazodudaz.GeneralTranslationService")

# aapt's own complaint: its "ERROR: ..." lines, without the log lines of its zip reader.
function(_pelmar_aapt_complaint text out_var)
    string(REGEX MATCHALL "ERROR:[^\n]*" _errors "${text}")
    list(JOIN _errors "; " _joined)
    if(_joined STREQUAL "")
        string(STRIP "${text}" _joined)
    endif()
    set(${out_var} "${_joined}" PARENT_SCOPE)
endfunction()

function(pelmar_check_apk aapt apk error_var summary_var)
    set(${summary_var} "" PARENT_SCOPE)
    if(NOT EXISTS "${apk}" OR IS_DIRECTORY "${apk}")
        set(${error_var} "${apk} does not exist" PARENT_SCOPE)
        return()
    endif()

    execute_process(COMMAND "${aapt}" dump badging "${apk}"
                    RESULT_VARIABLE _status OUTPUT_VARIABLE _badging ERROR_VARIABLE _badging_err)
    if(NOT _status EQUAL 0)
        _pelmar_aapt_complaint("${_badging_err}${_badging}" _why)
        set(${error_var} "${apk} is not an APK whose manifest aapt can read (${_why})" PARENT_SCOPE)
        return()
    endif()
    if(NOT _badging MATCHES "(^|\n)package: name='([^']*)'")
        set(${error_var} "aapt names no package in ${apk}" PARENT_SCOPE)
        return()
    endif()
    set(_package "${CMAKE_MATCH_2}")
    set(_summary "package ${_package}")
    if(_badging MATCHES "versionCode='([^']*)' versionName='([^']*)'")
        string(APPEND _summary ", version ${CMAKE_MATCH_2} (versionCode ${CMAKE_MATCH_1})")
    endif()
    if(_badging MATCHES "(^|\n)sdkVersion:'([^']*)'")
        string(APPEND _summary ", minSdkVersion ${CMAKE_MATCH_2}")
    else()
        string(APPEND _summary ", no minSdkVersion")
    endif()
    set(${summary_var} "${_summary}" PARENT_SCOPE)
    if(NOT _package STREQUAL PELMAR_APK_PACKAGE)
        set(${error_var}
            "${apk} is the package ${_package}, not the translation app ${PELMAR_APK_PACKAGE}"
            PARENT_SCOPE)
        return()
    endif()

    execute_process(COMMAND "${aapt}" dump xmltree "${apk}" AndroidManifest.xml
                    RESULT_VARIABLE _status OUTPUT_VARIABLE _tree ERROR_VARIABLE _tree_err)
    if(NOT _status EQUAL 0)
        _pelmar_aapt_complaint("${_tree_err}${_tree}" _why)
        set(${error_var} "aapt cannot read the manifest of ${apk} (${_why})" PARENT_SCOPE)
        return()
    endif()

    # The tree, one node a line, indented two spaces a level: "E: service (line=8)" opens an
    # element, "A: android:name(0x01010003)=\"...\" (Raw: ...)" is an attribute of the element
    # above it. Walk it with a stack of the open elements' indents and names; the characters
    # that CMake's lists treat specially are masked first.
    string(REPLACE ";" "<semicolon>" _tree "${_tree}")
    string(REPLACE "[" "<open>" _tree "${_tree}")
    string(REPLACE "]" "<close>" _tree "${_tree}")
    string(REPLACE "\n" ";" _lines "${_tree}")
    set(_indents)
    set(_names)
    set(_found_service FALSE)   # a service element named as ours
    set(_declared FALSE)        # ... with the binding permission and the intent filter
    set(_in_ours FALSE)
    set(_permission FALSE)
    set(_filter FALSE)
    foreach(_line IN LISTS _lines)
        if(NOT _line MATCHES "^( *)([EA]): (.*)$")
            continue()
        endif()
        string(LENGTH "${CMAKE_MATCH_1}" _indent)
        set(_kind "${CMAKE_MATCH_2}")
        set(_rest "${CMAKE_MATCH_3}")
        # Close the elements this line is not inside.
        while(_indents)
            list(GET _indents -1 _top)
            if(_top LESS _indent)
                break()
            endif()
            list(POP_BACK _indents)
            list(POP_BACK _names)
            list(JOIN _names "/" _path)
            if(_in_ours AND _path STREQUAL "manifest/application")
                # Our service element ends here.
                if(_permission AND _filter)
                    set(_declared TRUE)
                endif()
                set(_in_ours FALSE)
            endif()
        endwhile()
        list(JOIN _names "/" _path)
        if(_kind STREQUAL "E")
            string(REGEX REPLACE " .*" "" _element "${_rest}")
            list(APPEND _indents ${_indent})
            list(APPEND _names "${_element}")
            continue()
        endif()
        if(NOT _rest MATCHES "^([^=(]*)(\\([^)]*\\))?=\"([^\"]*)\"")
            continue()
        endif()
        set(_attribute "${CMAKE_MATCH_1}")
        set(_value "${CMAKE_MATCH_3}")
        if(_path STREQUAL "manifest/application/service" AND _attribute STREQUAL "android:name")
            # Android resolves ".Name" and "Name" against the package.
            set(_class "${_value}")
            if(_class MATCHES "^\\.")
                set(_class "${_package}${_class}")
            elseif(NOT _class MATCHES "\\.")
                set(_class "${_package}.${_class}")
            endif()
            if(_class STREQUAL PELMAR_APK_SERVICE)
                set(_found_service TRUE)
                set(_in_ours TRUE)
                set(_permission FALSE)
                set(_filter FALSE)
            endif()
        elseif(_in_ours AND _path STREQUAL "manifest/application/service"
               AND _attribute STREQUAL "android:permission"
               AND _value STREQUAL "android.permission.BIND_ACCESSIBILITY_SERVICE")
            set(_permission TRUE)
        elseif(_in_ours AND _path STREQUAL "manifest/application/service/intent-filter/action"
               AND _attribute STREQUAL "android:name"
               AND _value STREQUAL "android.accessibilityservice.AccessibilityService")
            set(_filter TRUE)
        endif()
    endforeach()
    if(_in_ours AND _permission AND _filter)
        set(_declared TRUE)
    endif()

    if(NOT _found_service)
        set(${error_var}
            "the manifest of ${apk} declares no service ${PELMAR_APK_SERVICE}" PARENT_SCOPE)
    elseif(NOT _declared)
        set(${error_var}
            "the manifest of ${apk} declares ${PELMAR_APK_SERVICE} but not as an accessibility service (android:permission=\"android.permission.BIND_ACCESSIBILITY_SERVICE\" and an intent-filter for android.accessibilityservice.AccessibilityService)"
            PARENT_SCOPE)
    else()
        set(${error_var} "" PARENT_SCOPE)
    endif()
endfunction()

# pelmar_apk_signer(<apksigner> <apk> <out_var> <error_var>): the SHA-256 digest of the certificate of the
# APK's first signer, as apksigner verify --print-certs prints it; <error_var> says why when the
# APK is not signed or its signature does not verify.
function(pelmar_apk_signer apksigner apk out_var error_var)
    set(${out_var} "" PARENT_SCOPE)
    set(${error_var} "" PARENT_SCOPE)
    execute_process(COMMAND "${apksigner}" verify --print-certs "${apk}"
                    RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
    if(NOT _status EQUAL 0)
        string(STRIP "${_err}${_out}" _why)
        set(${error_var} "${apk} is not signed as a unit requires (apksigner verify: ${_why})" PARENT_SCOPE)
        return()
    endif()
    if(NOT _out MATCHES "Signer #1 certificate SHA-256 digest: ([0-9a-f]+)")
        set(${error_var} "apksigner verify printed no signer's certificate for ${apk}:\n${_out}" PARENT_SCOPE)
        return()
    endif()
    set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
