# Digests, RC4, RSA signature checks and the signed-container format, on
# OpenSSL's libcrypto. Portable: the installer, corvane-sign and the fuzzers
# link it.
add_library(corvane_crypto STATIC
  ${CMAKE_CURRENT_LIST_DIR}/digest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sm3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rc4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rsa_verify.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signed_container.cpp
)
target_link_libraries(corvane_crypto PUBLIC corvane_core)

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The static libcrypto cross-built into the dependency prefix (built without
  # automatic openssl.cnf loading and without DSO support).
  find_path(CORVANE_OPENSSL_INCLUDE_DIR openssl/crypto.h REQUIRED)
  find_library(CORVANE_LIBCRYPTO NAMES libcrypto.a crypto REQUIRED)
  if(NOT TARGET corvane_libcrypto)
    # crypt32 (used by libcrypto's CryptoAPI engine only) is not among the DLLs
    # the loader always takes from the system directory: it is delay-loaded,
    # so that the installer can load it from there (ws2_32 is among them).
    include(${PROJECT_SOURCE_DIR}/cmake/CorvaneDelayLoad.cmake)
    corvane_delay_load_library(crypt32)
    add_library(corvane_libcrypto STATIC IMPORTED GLOBAL)
    set_target_properties(corvane_libcrypto PROPERTIES
      IMPORTED_LOCATION "${CORVANE_LIBCRYPTO}"
      INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_OPENSSL_INCLUDE_DIR}"
      INTERFACE_LINK_LIBRARIES "ws2_32;corvane_delayload_crypt32")
  endif()
  target_link_libraries(corvane_crypto PUBLIC corvane_libcrypto)
else()
  find_package(OpenSSL REQUIRED)
  target_link_libraries(corvane_crypto PUBLIC OpenSSL::Crypto)
endif()
