# Tests of the installation engine under Wine: its steps driven in-process on
# the demo package (linked into the test program as its package resource), in
# the default 64-bit WoW64 prefix and in a 32-bit one, where the steps choose
# other registry views and paths. CORVANE_TEST_OS_BITS tells the tests which
# system to expect. The manager tool opens a (hidden) window: run with DISPLAY.
# (The key and the demo tables are checked in CMakeLists.txt.)
get_property(engine_private_key GLOBAL PROPERTY CORVANE_SIGNING_PRIVATE_KEY_FILE)
get_property(engine_table_sources GLOBAL PROPERTY CORVANE_DEMO_TABLE_SOURCES)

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

# Shortcut tables: the demo's English table with texts replaced (pairs of
# FROM TO), signed under the name the installer loads it by.
function(engine_shortcut_table name)
  set(text "${engine_en_text}")
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} from)
    list(GET pairs ${j} to)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${engine_en_source}: no ${from} to replace for ${name}")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
  endforeach()
  file(CONFIGURE OUTPUT "${engine_data_dir}/${name}.xml" CONTENT "${text}" @ONLY)
  corvane_sign_table(OUTPUT "${engine_data_dir}/${name}/InstallConfig_EN.ini"
                     INPUT "${engine_data_dir}/${name}.xml" NAME InstallConfig_EN.ini)
  set(engine_tables ${engine_tables} "${engine_data_dir}/${name}/InstallConfig_EN.ini" PARENT_SCOPE)
endfunction()
set(shortcut_switch "<SetShortcut>0x00000003</SetShortcut>")
set(shortcut_path "<IDS_SHORT_CUT_PATH>$(Bank)\\$(Product)\\</IDS_SHORT_CUT_PATH>")
set(shortcut_path_2 "<IDS_SHORT_CUT_PATH_2>Dravik\\$(Product)\\</IDS_SHORT_CUT_PATH_2>")
set(shortcut_manager "<IDS_SHORT_CUT_MANAGER_TOOL>USB Key Manager</IDS_SHORT_CUT_MANAGER_TOOL>")
engine_shortcut_table(shortcut0 "${shortcut_switch}" "<SetShortcut>0x00000000</SetShortcut>")
engine_shortcut_table(shortcut15 "${shortcut_switch}" "<SetShortcut>0x0000000F</SetShortcut>")
# Folder and link texts that name something outside their folder.
engine_shortcut_table(unsafe_drive "${shortcut_path}" "<IDS_SHORT_CUT_PATH>C:\\corvane-victim\\</IDS_SHORT_CUT_PATH>")
engine_shortcut_table(unsafe_rooted "${shortcut_path}" "<IDS_SHORT_CUT_PATH>\\corvane-victim\\</IDS_SHORT_CUT_PATH>")
engine_shortcut_table(unsafe_parent "${shortcut_path}" "<IDS_SHORT_CUT_PATH>..\\corvane-victim\\</IDS_SHORT_CUT_PATH>")
engine_shortcut_table(unsafe_nested "${shortcut_path}"
                      "<IDS_SHORT_CUT_PATH>$(Bank)\\..\\..\\corvane-victim\\</IDS_SHORT_CUT_PATH>")
engine_shortcut_table(unsafe_nothing "${shortcut_path}" "<IDS_SHORT_CUT_PATH>\\\\</IDS_SHORT_CUT_PATH>")
engine_shortcut_table(unsafe_dot "${shortcut_path}" "<IDS_SHORT_CUT_PATH>.\\</IDS_SHORT_CUT_PATH>")
engine_shortcut_table(unsafe_second "${shortcut_path_2}"
                      "<IDS_SHORT_CUT_PATH_2>Dravik\\..\\..\\corvane-victim\\</IDS_SHORT_CUT_PATH_2>")
engine_shortcut_table(unsafe_link "${shortcut_switch}" "<SetShortcut>0x00000004</SetShortcut>" "${shortcut_manager}"
                      "<IDS_SHORT_CUT_MANAGER_TOOL>..\\corvane-victim\\keep</IDS_SHORT_CUT_MANAGER_TOOL>")
add_custom_target(corvane_engine_win_tables DEPENDS ${engine_tables})

get_property(engine_demo_dir TARGET Corvane PROPERTY BINARY_DIR)
# A program that writes down its current folder and command line, standing
# in for the programs the engine starts.
add_executable(corvane_engine_recorder data/engine/recorder.c)
target_link_libraries(corvane_engine_recorder PRIVATE corvane_flags)
target_link_options(corvane_engine_recorder PRIVATE -municode)

package_resource_test(corvane_engine_tests
                      "engine_test_environment.cpp;engine_runner_test.cpp;engine_registry_test.cpp;engine_autorun_test.cpp;engine_shortcut_test.cpp;engine_children_test.cpp"
                      "${engine_demo_dir}/Corvane.installer/package.combine")
target_link_libraries(corvane_engine_tests PRIVATE corvane_engine ole32 uuid psapi)
target_include_directories(corvane_engine_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)
# The probe checks what the steps leave, as the end-to-end scenarios will.
target_compile_definitions(corvane_engine_tests PRIVATE CORVANE_ENGINE_DATA_DIR="Z:${engine_data_dir}"
                                                        CORVANE_PROBE="Z:$<TARGET_FILE:corvane-probe>"
                                                        CORVANE_ENGINE_RECORDER="Z:$<TARGET_FILE:corvane_engine_recorder>"
                                                        CORVANE_ENGINE_HELPER="Z:$<TARGET_FILE:corvane_util_helper>")
add_dependencies(corvane_engine_tests Corvane corvane_engine_win_tables corvane-probe corvane_engine_recorder
                 corvane_util_helper)

add_test(NAME win.engine COMMAND corvane_engine_tests)
set_tests_properties(win.engine PROPERTIES ENVIRONMENT CORVANE_TEST_OS_BITS=64)
add_test(NAME win.engine.win32 COMMAND corvane_engine_tests)
set_tests_properties(win.engine.win32 PROPERTIES ENVIRONMENT "CORVANE_WINE_ARCH=win32;CORVANE_TEST_OS_BITS=32")

# File deployment and closing programs, in a program (and prefixes) of their
# own: they install and remove the demo's files and COM servers for real.
# Fixtures: a COM server whose registration fails, a DLL newer than every
# demo file, and the utility tests' helper process (holds files, loads DLLs,
# opens windows) copied to the product's program paths by the tests.
add_library(corvane_engine_failing_server SHARED data/engine/failing_server.c)
set_target_properties(corvane_engine_failing_server PROPERTIES PREFIX "")
target_link_options(corvane_engine_failing_server PRIVATE -Wl,--kill-at)
add_library(corvane_engine_fixture_newer SHARED data/util/fixture_dll.c data/engine/newer.rc)
set_target_properties(corvane_engine_fixture_newer PROPERTIES PREFIX "")

# Tables whose directory texts would lead out of the program-files folder.
string(REGEX REPLACE "<IDS_INSTALL_PROGRAM_ROOT_PATH>[^<]*</IDS_INSTALL_PROGRAM_ROOT_PATH>"
                     "<IDS_INSTALL_PROGRAM_ROOT_PATH>DRAVIKEbankTools\\\\..</IDS_INSTALL_PROGRAM_ROOT_PATH>"
                     engine_hostile_text "${engine_en_text}")
string(REGEX REPLACE "<IDS_INSTALL_PROGRAM_SHARE_PATH>[^<]*</IDS_INSTALL_PROGRAM_SHARE_PATH>"
                     "<IDS_INSTALL_PROGRAM_SHARE_PATH>..\\\\CorvaneOutside|C:\\\\CorvaneOutside|\\\\|CorvaneShared</IDS_INSTALL_PROGRAM_SHARE_PATH>"
                     engine_hostile_text "${engine_hostile_text}")
if(NOT engine_hostile_text MATCHES "ROOT_PATH>DRAVIKEbankTools.*SHARE_PATH>\\.\\.")
  message(FATAL_ERROR "${engine_en_source}: no directory texts to vary")
endif()
file(CONFIGURE OUTPUT "${engine_data_dir}/hostile.xml" CONTENT "${engine_hostile_text}" @ONLY)
corvane_sign_table(OUTPUT "${engine_data_dir}/hostile/InstallConfig_EN.ini"
                   INPUT "${engine_data_dir}/hostile.xml" NAME InstallConfig_EN.ini)
add_custom_target(corvane_engine_deploy_tables DEPENDS "${engine_data_dir}/hostile/InstallConfig_EN.ini")

package_resource_test(corvane_engine_deploy_tests
                      "engine_test_environment.cpp;engine_deploy_test.cpp;engine_close_apps_test.cpp"
                      "${engine_demo_dir}/Corvane.installer/package.combine")
target_link_libraries(corvane_engine_deploy_tests PRIVATE corvane_engine psapi)
target_include_directories(corvane_engine_deploy_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)
target_compile_definitions(
  corvane_engine_deploy_tests PRIVATE CORVANE_ENGINE_DATA_DIR="Z:${engine_data_dir}"
  CORVANE_PROBE="Z:$<TARGET_FILE:corvane-probe>"
  CORVANE_ENGINE_HELPER="Z:$<TARGET_FILE:corvane_util_helper>"
  CORVANE_ENGINE_FAILING_SERVER="Z:$<TARGET_FILE:corvane_engine_failing_server>"
  CORVANE_ENGINE_NEWER_DLL="Z:$<TARGET_FILE:corvane_engine_fixture_newer>"
  CORVANE_ENGINE_OLDER_DLL="Z:$<TARGET_FILE:corvane_util_fixture_commas>"
  CORVANE_ENGINE_UNVERSIONED_DLL="Z:$<TARGET_FILE:corvane_util_fixture_noversion>")
add_dependencies(corvane_engine_deploy_tests Corvane corvane_engine_deploy_tables corvane-probe corvane_util_helper
                 corvane_engine_failing_server corvane_engine_fixture_newer corvane_util_fixture_commas
                 corvane_util_fixture_noversion)

add_test(NAME win.engine.deploy COMMAND corvane_engine_deploy_tests)
set_tests_properties(win.engine.deploy PROPERTIES ENVIRONMENT CORVANE_TEST_OS_BITS=64)
add_test(NAME win.engine.deploy.win32 COMMAND corvane_engine_deploy_tests)
set_tests_properties(win.engine.deploy.win32 PROPERTIES ENVIRONMENT "CORVANE_WINE_ARCH=win32;CORVANE_TEST_OS_BITS=32")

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

# The install sequence on the demo package, in a program (and prefixes) of its
# own: it installs the whole product. Starts the manager tool: run with DISPLAY.
package_resource_test(corvane_engine_install_tests "engine_test_environment.cpp;engine_install_test.cpp"
                      "${engine_demo_dir}/Corvane.installer/package.combine")
target_link_libraries(corvane_engine_install_tests PRIVATE corvane_engine)
target_include_directories(corvane_engine_install_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)
target_compile_definitions(corvane_engine_install_tests PRIVATE CORVANE_ENGINE_DATA_DIR="Z:${engine_data_dir}"
                           CORVANE_PROBE="Z:$<TARGET_FILE:corvane-probe>"
                           CORVANE_ENGINE_HELPER="Z:$<TARGET_FILE:corvane_util_helper>"
                           CORVANE_ENGINE_HOLD_DLL="Z:$<TARGET_FILE:corvane_engine_fixture_newer>")
add_dependencies(corvane_engine_install_tests Corvane corvane-probe corvane_util_helper corvane_engine_fixture_newer)
add_test(NAME win.engine.install COMMAND corvane_engine_install_tests)
set_tests_properties(win.engine.install PROPERTIES ENVIRONMENT CORVANE_TEST_OS_BITS=64)
add_test(NAME win.engine.install.win32 COMMAND corvane_engine_install_tests)
set_tests_properties(win.engine.install.win32 PROPERTIES ENVIRONMENT "CORVANE_WINE_ARCH=win32;CORVANE_TEST_OS_BITS=32")


# The installation as a transaction: a failure planted in the way of each
# work item (clean machine and previous version), and each item's Do and
# Undo alone, the machine compared before and after (64-bit Windows: both
# registry views).
package_resource_test(corvane_engine_transaction_tests "engine_test_environment.cpp;engine_transaction_test.cpp"
                      "${engine_demo_dir}/Corvane.installer/package.combine")
target_link_libraries(corvane_engine_transaction_tests PRIVATE corvane_engine corvane_probe_snapshot ole32 crypt32)
target_include_directories(corvane_engine_transaction_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)
target_compile_definitions(corvane_engine_transaction_tests PRIVATE CORVANE_ENGINE_DATA_DIR="Z:${engine_data_dir}"
                           CORVANE_PROBE="Z:$<TARGET_FILE:corvane-probe>"
                           CORVANE_ENGINE_HELPER="Z:$<TARGET_FILE:corvane_util_helper>"
                           CORVANE_ENGINE_HOLD_DLL="Z:$<TARGET_FILE:corvane_engine_fixture_newer>"
                           CORVANE_OLDER_DRAVIKCOMM="Z:$<TARGET_FILE:corvane_older_dravikcomm>")
add_dependencies(corvane_engine_transaction_tests Corvane corvane-probe corvane_util_helper
                 corvane_engine_fixture_newer corvane_older_dravikcomm)
add_test(NAME win.engine.transaction COMMAND corvane_engine_transaction_tests)
set_tests_properties(win.engine.transaction PROPERTIES TIMEOUT 1200
                     ENVIRONMENT "CORVANE_TEST_OS_BITS=64;CORVANE_WINE_TIMEOUT=1140")
