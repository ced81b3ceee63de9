# Tests of the installation engine under Wine: its steps driven in-process on
# the demo package (linked into the test program as its package resource), in
# the default 64-bit WoW64 prefix and in a 32-bit one, where the steps choose
# other registry views and paths. CORVANE_TEST_OS_BITS tells the tests which
# system to expect. The manager tool opens a (hidden) window: run with DISPLAY.
if(NOT TARGET corvane_engine OR NOT COMMAND package_resource_test)
  return()
endif()
get_property(engine_private_key GLOBAL PROPERTY CORVANE_SIGNING_PRIVATE_KEY_FILE)
get_property(engine_table_sources GLOBAL PROPERTY CORVANE_DEMO_TABLE_SOURCES)
if(NOT engine_private_key OR NOT engine_table_sources)
  message(STATUS "Engine tests skipped: no signing key or demo tables")
  return()
endif()

# The demo's English table with "AutoRunCompatible" set to 1 and to 2 (and
# "OpenUrlWhenInstalled" to 3 and 2), signed under the name the installer
# loads it by.
set(engine_data_dir "${CMAKE_CURRENT_BINARY_DIR}/data/engine")
set(engine_en_source "${engine_table_sources}/InstallConfig_EN.xml")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${engine_en_source}")
file(READ "${engine_en_source}" engine_en_text)
set(engine_tables "")
foreach(value 1 2)
  string(REPLACE "<AutoRunCompatible>0x00000000</AutoRunCompatible>"
                 "<AutoRunCompatible>0x0000000${value}</AutoRunCompatible>" engine_table_text "${engine_en_text}")
  if(value EQUAL 1)
    set(url_switch 3)
  else()
    set(url_switch 2)
  endif()
  string(REPLACE "<OpenUrlWhenInstalled>0x00000000</OpenUrlWhenInstalled>"
                 "<OpenUrlWhenInstalled>0x0000000${url_switch}</OpenUrlWhenInstalled>" engine_table_text
                 "${engine_table_text}")
  if(NOT engine_table_text MATCHES "AutoRunCompatible>0x0000000${value}<.*OpenUrlWhenInstalled>0x0000000${url_switch}<")
    message(FATAL_ERROR "${engine_en_source}: no AutoRunCompatible or OpenUrlWhenInstalled switch to vary")
  endif()
  file(CONFIGURE OUTPUT "${engine_data_dir}/autorun${value}.xml" CONTENT "${engine_table_text}" @ONLY)
  corvane_sign_table(OUTPUT "${engine_data_dir}/autorun${value}/InstallConfig_EN.ini"
                     INPUT "${engine_data_dir}/autorun${value}.xml" NAME InstallConfig_EN.ini)
  list(APPEND engine_tables "${engine_data_dir}/autorun${value}/InstallConfig_EN.ini")
endforeach()
add_custom_target(corvane_engine_win_tables DEPENDS ${engine_tables})

get_property(engine_demo_dir TARGET Corvane PROPERTY BINARY_DIR)
package_resource_test(corvane_engine_tests
                      "engine_test_environment.cpp;engine_registry_test.cpp;engine_autorun_test.cpp"
                      "${engine_demo_dir}/Corvane.installer/package.combine")
target_link_libraries(corvane_engine_tests PRIVATE corvane_engine ole32 uuid psapi)
target_include_directories(corvane_engine_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)
# The probe checks what the steps leave, as the end-to-end scenarios will.
target_compile_definitions(corvane_engine_tests PRIVATE CORVANE_ENGINE_DATA_DIR="Z:${engine_data_dir}"
                                                        CORVANE_PROBE="Z:$<TARGET_FILE:corvane-probe>")
add_dependencies(corvane_engine_tests Corvane corvane_engine_win_tables corvane-probe)

add_test(NAME win.engine COMMAND corvane_engine_tests)
set_tests_properties(win.engine PROPERTIES ENVIRONMENT CORVANE_TEST_OS_BITS=64)
add_test(NAME win.engine.win32 COMMAND corvane_engine_tests)
set_tests_properties(win.engine.win32 PROPERTIES ENVIRONMENT "CORVANE_WINE_ARCH=win32;CORVANE_TEST_OS_BITS=32")

# The certificate and browser steps, in a program of their own (each opening
# of a machine certificate store is slow under Wine).
package_resource_test(corvane_engine_browser_tests
                      "engine_test_environment.cpp;engine_certificates_test.cpp;engine_browser_test.cpp"
                      "${engine_demo_dir}/Corvane.installer/package.combine")
target_link_libraries(corvane_engine_browser_tests PRIVATE corvane_engine crypt32 shell32)
target_include_directories(corvane_engine_browser_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)
target_compile_definitions(corvane_engine_browser_tests PRIVATE CORVANE_ENGINE_DATA_DIR="Z:${engine_data_dir}"
                                                                CORVANE_PROBE="Z:$<TARGET_FILE:corvane-probe>")
add_dependencies(corvane_engine_browser_tests Corvane corvane-probe)
add_test(NAME win.engine.browser COMMAND corvane_engine_browser_tests)
set_tests_properties(win.engine.browser PROPERTIES ENVIRONMENT CORVANE_TEST_OS_BITS=64)
add_test(NAME win.engine.browser.win32 COMMAND corvane_engine_browser_tests)
set_tests_properties(win.engine.browser.win32 PROPERTIES ENVIRONMENT "CORVANE_WINE_ARCH=win32;CORVANE_TEST_OS_BITS=32")
