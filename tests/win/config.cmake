# Tests of the configuration readers under Wine: the install configuration
# document (a GB2312 InstallConfig.xml), the language string tables (signed
# at build time, exactly as the installer's are) and the common settings file.
#
# Every test runs in a 64-bit WoW64 prefix, in a 32-bit prefix (the path
# macros and the osproxy/checkmodules choice differ) and under the ANSI code
# page 936. CORVANE_TEST_OS_BITS tells the tests which system to expect.

set(config_data_dir ${CMAKE_CURRENT_BINARY_DIR}/data/config)
file(GLOB config_fixtures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/config/*)
foreach(fixture ${config_fixtures})
  get_filename_component(fixture_name ${fixture} NAME)
  configure_file(${fixture} ${config_data_dir}/${fixture_name} COPYONLY)
endforeach()

set(config_sources config_install_test.cpp)
set(config_tables "")
# (The build's private key is checked in CMakeLists.txt.)
get_property(config_private_key GLOBAL PROPERTY CORVANE_SIGNING_PRIVATE_KEY_FILE)
# Two small tables: English in UTF-8 and Chinese in GB2312.
foreach(lang EN CN)
  string(TOLOWER ${lang} lang_lower)
  corvane_sign_table(OUTPUT ${config_data_dir}/InstallConfig_${lang}.ini
                     INPUT ${CMAKE_CURRENT_SOURCE_DIR}/data/config/table_${lang_lower}.xml
                     NAME InstallConfig_${lang}.ini)
  list(APPEND config_tables ${config_data_dir}/InstallConfig_${lang}.ini)
endforeach()
add_custom_target(corvane_config_win_tables DEPENDS ${config_tables})
list(APPEND config_sources config_ui_test.cpp)

add_executable(corvane_config_tests ${config_sources})
target_link_libraries(corvane_config_tests PRIVATE corvane_config GTest::gtest_main)
target_compile_definitions(corvane_config_tests PRIVATE CORVANE_CONFIG_DATA_DIR="Z:${config_data_dir}")
# Tables that corvane-sign refuses to make (no declaration, broken XML) are
# signed by the test itself with the build's private key.
target_link_libraries(corvane_config_tests PRIVATE corvane_sign_lib)
target_compile_definitions(corvane_config_tests PRIVATE CORVANE_CONFIG_SIGNING_KEY="Z:${config_private_key}")
add_dependencies(corvane_config_tests corvane_config_win_tables)

add_test(NAME win.config COMMAND corvane_config_tests)
set_tests_properties(win.config PROPERTIES ENVIRONMENT CORVANE_TEST_OS_BITS=64)
add_test(NAME win.config.win32 COMMAND corvane_config_tests)
set_tests_properties(win.config.win32 PROPERTIES ENVIRONMENT "CORVANE_WINE_ARCH=win32;CORVANE_TEST_OS_BITS=32")
add_test(NAME win.config.cp936 COMMAND corvane_config_tests)
set_tests_properties(win.config.cp936 PROPERTIES ENVIRONMENT "CORVANE_WINE_LANG=zh_CN.UTF-8;CORVANE_TEST_OS_BITS=64")

target_include_directories(corvane_config_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
