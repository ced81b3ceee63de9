# Signed containers on Windows: the reader with the built-in key, the
# verification mutex, and the portable crypto tests again on i686 (OpenSSL's
# 32-bit code paths, our SM3 and RC4 on a 32-bit build).

# (The build's private key, which signs the tables here, is checked in
# CMakeLists.txt.)
get_property(crypto_private_key GLOBAL PROPERTY CORVANE_SIGNING_PRIVATE_KEY_FILE)

# A string table signed at build time by the host corvane-sign with the
# build's private key, exactly as the installer's tables are.
set(crypto_dir "${CMAKE_CURRENT_BINARY_DIR}/crypto")
set(crypto_xml "${crypto_dir}/InstallConfig_EN.xml")
file(CONFIGURE OUTPUT "${crypto_xml}" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<config>
  <UIStringTable><IDS_PRODUCT_NAME>Corvane test table</IDS_PRODUCT_NAME></UIStringTable>
  <Const><Splash>0x00000000</Splash></Const>
</config>
" @ONLY)
corvane_sign_table(OUTPUT "${crypto_dir}/InstallConfig_EN.ini" INPUT "${crypto_xml}" NAME InstallConfig_EN.ini)
add_custom_target(corvane_crypto_win_tables DEPENDS "${crypto_dir}/InstallConfig_EN.ini")

add_executable(corvane_crypto_win_tests
  crypto_reader_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/host/crypto_digest_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/host/crypto_rc4_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/host/crypto_rsa_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/host/crypto_container_test.cpp
)
target_include_directories(corvane_crypto_win_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/host)
target_link_libraries(corvane_crypto_win_tests PRIVATE corvane_support corvane_sign_lib GTest::gtest_main)
target_compile_definitions(corvane_crypto_win_tests PRIVATE
  CORVANE_TEST_TABLE="Z:${crypto_dir}/InstallConfig_EN.ini"
  CORVANE_TEST_TABLE_XML="Z:${crypto_xml}")
add_dependencies(corvane_crypto_win_tests corvane_crypto_win_tables)
add_test(NAME win.crypto COMMAND corvane_crypto_win_tests)
# Paths with Chinese names in the system ANSI code page 936.
add_test(NAME win.crypto.cp936 COMMAND corvane_crypto_win_tests --gtest_filter=*CodePage*)
set_tests_properties(win.crypto.cp936 PROPERTIES ENVIRONMENT CORVANE_WINE_LANG=zh_CN.UTF-8)

# The Windows build of corvane-sign checks the same table with the build's public key.
get_property(crypto_public_key GLOBAL PROPERTY CORVANE_SIGNING_PUBLIC_KEY_FILE)
add_test(NAME win.crypto.sign.verify
         COMMAND corvane-sign verify --pubkey "Z:${crypto_public_key}" --name InstallConfig_EN.ini
                 "Z:${crypto_dir}/InstallConfig_EN.ini")
set_tests_properties(win.crypto.sign.verify PROPERTIES PASS_REGULAR_EXPRESSION "valid for InstallConfig_EN.ini")
add_test(NAME win.crypto.sign.refuses
         COMMAND corvane-sign verify --pubkey "Z:${crypto_public_key}" --name InstallConfig_RU.ini
                 "Z:${crypto_dir}/InstallConfig_EN.ini")
set_tests_properties(win.crypto.sign.refuses PROPERTIES
  PASS_REGULAR_EXPRESSION "not a valid container for InstallConfig_RU.ini: signature does not match")
