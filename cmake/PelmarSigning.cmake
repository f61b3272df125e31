# Signs the APKs the build makes and checks the one it carries, with Debian's apksigner (package
# apksigner) and, for the development key, keytool of the JDK's runtime (-DPELMAR_APKSIGNER=...
# and -DPELMAR_KEYTOOL=... name others). A unit's package manager installs no APK without a
# signature (INSTALL_PARSE_FAILED_NO_CERTIFICATES), so the development APK is signed too, with a
# development key that the build makes in its own folder: a self-signed certificate named as a
# development key, never one that could pass for the translation app's release key.

find_program(PELMAR_APKSIGNER apksigner DOC "apksigner, which signs the development APK and verifies the carried one")
find_program(PELMAR_KEYTOOL keytool DOC "keytool, which makes the development key")
if(NOT PELMAR_APKSIGNER)
    message(FATAL_ERROR "No apksigner: install Debian's apksigner (scripts/setup.sh does), or give "
                        "-DPELMAR_APKSIGNER=/path/to/apksigner. The build checks the signature of "
                        "the APK it carries with it.")
endif()

# The password of every development key: it guards nothing, the key is made anew per build folder.
set(PELMAR_DEVELOPMENT_KEY_PASSWORD "development-only")
set(PELMAR_DEVELOPMENT_KEY_ALIAS "development")

# pelmar_development_key(<keystore> <name>): makes a PKCS#12 keystore holding a development key
# (RSA 2048, self-signed, "CN=<name> development key - not for release") unless it exists.
function(pelmar_development_key keystore name)
    if(EXISTS "${keystore}")
        return()
    endif()
    if(NOT PELMAR_KEYTOOL)
        message(FATAL_ERROR "No keytool to make the development key ${keystore}: install a Java "
                            "runtime (Debian's default-jre-headless; scripts/setup.sh does), or give "
                            "-DPELMAR_KEYTOOL=/path/to/keytool")
    endif()
    get_filename_component(_dir "${keystore}" DIRECTORY)
    file(MAKE_DIRECTORY "${_dir}")
    execute_process(
        COMMAND "${PELMAR_KEYTOOL}" -genkeypair -noprompt -keystore "${keystore}.partial"
                -storetype PKCS12 -alias "${PELMAR_DEVELOPMENT_KEY_ALIAS}" -keyalg RSA -keysize 2048
                -validity 10000
                -dname "CN=${name} development key - not for release, O=Pelmar development builds"
                -storepass "${PELMAR_DEVELOPMENT_KEY_PASSWORD}" -keypass "${PELMAR_DEVELOPMENT_KEY_PASSWORD}"
        RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    if(NOT _status EQUAL 0)
        file(REMOVE "${keystore}.partial")
        message(FATAL_ERROR "keytool could not make the development key ${keystore}:\n${_out}")
    endif()
    file(RENAME "${keystore}.partial" "${keystore}")
endfunction()
