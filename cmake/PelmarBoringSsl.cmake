# Android's BoringSSL as Debian packs it (android-libboringssl-dev): headers under
# /usr/include/android, libraries under /usr/lib/<triplet>/android. pelmar_boringssl is an
# interface target for the programs that link it and no OpenSSL: the pairing helper, the
# simulated unit's pairing dialog and debugging port, and the test of the exchange. Required on
# Linux (scripts/setup.sh installs it); elsewhere, without it, those programs are left out and
# callers check if(TARGET pelmar_boringssl).
if(TARGET pelmar_boringssl)
    return()
endif()
find_path(PELMAR_BORINGSSL_INCLUDE_DIR openssl/curve25519.h
          PATHS /usr/include/android NO_DEFAULT_PATH)
find_library(PELMAR_BORINGSSL_SSL NAMES ssl
             PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH)
find_library(PELMAR_BORINGSSL_CRYPTO NAMES crypto
             PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH)
if(NOT PELMAR_BORINGSSL_INCLUDE_DIR OR NOT PELMAR_BORINGSSL_SSL OR NOT PELMAR_BORINGSSL_CRYPTO)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        message(FATAL_ERROR "Android's BoringSSL is missing: install android-libboringssl-dev "
                            "(scripts/setup.sh does)")
    endif()
    message(STATUS "Android's BoringSSL not found: the pairing helper is left out")
    return()
endif()
add_library(pelmar_boringssl INTERFACE)
target_include_directories(pelmar_boringssl SYSTEM BEFORE INTERFACE "${PELMAR_BORINGSSL_INCLUDE_DIR}")
target_link_libraries(pelmar_boringssl INTERFACE "${PELMAR_BORINGSSL_SSL}" "${PELMAR_BORINGSSL_CRYPTO}")
target_compile_features(pelmar_boringssl INTERFACE cxx_std_20)
