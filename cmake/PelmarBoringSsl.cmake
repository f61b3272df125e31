# Android's BoringSSL as Debian packs it (android-libboringssl-dev): headers under
# /usr/include/android, libraries under /usr/lib/<triplet>/android. pelmar_boringssl is an
# interface target for the programs that link it and no OpenSSL: the pairing helper, the
# simulated unit's pairing port and the tests of the exchange.
if(TARGET pelmar_boringssl)
    return()
endif()
find_path(PELMAR_BORINGSSL_INCLUDE_DIR openssl/curve25519.h
          PATHS /usr/include/android NO_DEFAULT_PATH REQUIRED)
find_library(PELMAR_BORINGSSL_SSL NAMES ssl
             PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH REQUIRED)
find_library(PELMAR_BORINGSSL_CRYPTO NAMES crypto
             PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH REQUIRED)
add_library(pelmar_boringssl INTERFACE)
target_include_directories(pelmar_boringssl SYSTEM BEFORE INTERFACE "${PELMAR_BORINGSSL_INCLUDE_DIR}")
target_link_libraries(pelmar_boringssl INTERFACE "${PELMAR_BORINGSSL_SSL}" "${PELMAR_BORINGSSL_CRYPTO}")
target_compile_features(pelmar_boringssl INTERFACE cxx_std_20)
