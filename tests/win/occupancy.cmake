# The module-occupancy check: the OS proxy's client against the real server
# of the demo package, the kill dialog's parts, and CheckOccupiedModules end
# to end with the dialog driven by GuiDriver (or, in a tree without it, by a
# thread of the test with plain Win32 calls; needs DISPLAY). In the default
# WoW64 prefix the 32-bit client talks to OsProxy64.exe and 64-bit holders
# take part; win.occupancy.win32 runs OsProxy.exe in a 32-bit prefix.
get_property(occupancy_demo_dir TARGET Corvane PROPERTY BINARY_DIR)
package_resource_test(corvane_occupancy_tests
                      "engine_test_environment.cpp;occupancy_proxy_test.cpp;occupancy_dialog_test.cpp;occupancy_check_test.cpp;occupancy_test.rc;$<TARGET_OBJECTS:corvane_ui_resources>"
                      "${occupancy_demo_dir}/Corvane.installer/package.combine")
# The installer's manifest, so that the dialog gets the same common controls.
set_source_files_properties(occupancy_test.rc PROPERTIES
  OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/src/app/Corvane.manifest")
target_link_libraries(corvane_occupancy_tests PRIVATE corvane_wizard gdiplus)
target_include_directories(corvane_occupancy_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)

# A process that takes a module over when its holder ends.
add_executable(corvane_occupancy_standby data/occupancy/standby.c)
target_link_libraries(corvane_occupancy_standby PRIVATE corvane_flags)
target_link_options(corvane_occupancy_standby PRIVATE -municode)

set(occupancy_artifacts "${CMAKE_CURRENT_BINARY_DIR}/artifacts/occupancy")
file(MAKE_DIRECTORY "${occupancy_artifacts}")
if(CORVANE_WIN64_BIN_DIR)
  set(occupancy_helper64 "Z:${CORVANE_WIN64_BIN_DIR}/corvane_util_helper64.exe")
  set(occupancy_fixture64 "Z:${CORVANE_WIN64_BIN_DIR}/corvane_osproxy_fixture64.dll")
else()
  set(occupancy_helper64 "")
  set(occupancy_fixture64 "")
endif()
target_compile_definitions(corvane_occupancy_tests PRIVATE
  CORVANE_ENGINE_DATA_DIR="Z:${CMAKE_CURRENT_BINARY_DIR}/data/engine"
  CORVANE_PROBE="Z:$<TARGET_FILE:corvane-probe>"
  CORVANE_ENGINE_HELPER="Z:$<TARGET_FILE:corvane_util_helper>"
  CORVANE_ENGINE_RECORDER="Z:$<TARGET_FILE:corvane_engine_recorder>"
  CORVANE_OCC_FIXTURE32="Z:$<TARGET_FILE:corvane_util_fixture_noversion>"
  CORVANE_OCC_HELPER64="${occupancy_helper64}"
  CORVANE_OCC_FIXTURE64="${occupancy_fixture64}"
  CORVANE_OCC_STANDBY="Z:$<TARGET_FILE:corvane_occupancy_standby>"
  CORVANE_OCC_ARTIFACTS="Z:${occupancy_artifacts}")
target_compile_definitions(corvane_occupancy_tests PRIVATE CORVANE_GUI_DRIVER="Z:$<TARGET_FILE:corvane_gui_driver>")
add_dependencies(corvane_occupancy_tests corvane_gui_driver)
add_dependencies(corvane_occupancy_tests Corvane corvane-probe corvane_util_helper corvane_util_fixture_noversion
                 corvane_occupancy_standby corvane_engine_recorder)

add_test(NAME win.occupancy COMMAND corvane_occupancy_tests)
set_tests_properties(win.occupancy PROPERTIES ENVIRONMENT CORVANE_TEST_OS_BITS=64)
add_test(NAME win.occupancy.win32 COMMAND corvane_occupancy_tests)
set_tests_properties(win.occupancy.win32 PROPERTIES ENVIRONMENT "CORVANE_WINE_ARCH=win32;CORVANE_TEST_OS_BITS=32")
set_tests_properties(win.occupancy win.occupancy.win32 PROPERTIES TIMEOUT 900)
