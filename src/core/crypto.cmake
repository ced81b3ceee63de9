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
    # crypt32 is used by libcrypto's CryptoAPI engine only; the installer binds
    # those calls at run time to the system directory's crypt32
    # (src/util/Crypt32Imports.cpp, a source of every installer) instead of
    # importing it.
    add_library(corvane_libcrypto STATIC IMPORTED GLOBAL)
    set_target_properties(corvane_libcrypto PROPERTIES
      IMPORTED_LOCATION "${CORVANE_LIBCRYPTO}"
      INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_OPENSSL_INCLUDE_DIR}"
      INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")
  endif()
  target_link_libraries(corvane_crypto PUBLIC corvane_libcrypto)
else()
  find_package(OpenSSL REQUIRED)
  target_link_libraries(corvane_crypto PUBLIC OpenSSL::Crypto)
endif()
