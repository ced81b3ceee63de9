# Digests, RC4, RSA checks, signed containers and corvane-sign.
add_executable(corvane_crypto_tests
  crypto_digest_test.cpp
  crypto_rc4_test.cpp
  crypto_rsa_test.cpp
  crypto_container_test.cpp
  crypto_sign_cli_test.cpp
)
target_link_libraries(corvane_crypto_tests PRIVATE corvane_crypto corvane_sign_lib GTest::gtest_main)
target_compile_definitions(corvane_crypto_tests PRIVATE CORVANE_SIGN_EXE="$<TARGET_FILE:corvane-sign>")
add_dependencies(corvane_crypto_tests corvane-sign)
gtest_discover_tests(corvane_crypto_tests TEST_PREFIX "crypto." DISCOVERY_TIMEOUT 30)
