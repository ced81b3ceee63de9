# The dialog layer on the installer's dialog templates (needs a display).
if(NOT TARGET corvane_ui)
  return()
endif()
add_executable(corvane_ui_tests ui_dialog_test.cpp $<TARGET_OBJECTS:corvane_ui_resources>)
target_link_libraries(corvane_ui_tests PRIVATE corvane_ui GTest::gtest_main)
add_test(NAME win.ui.dialog COMMAND corvane_ui_tests)

# The tray icon, through a recorder of this program's Shell_NotifyIconW
# import (needs a display: Wine's tray lives in its desktop window).
add_executable(corvane_ui_tray_tests ui_tray_icon_test.cpp)
target_include_directories(corvane_ui_tray_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(corvane_ui_tray_tests PRIVATE corvane_ui corvane_config corvane_support shell32 GTest::gtest_main)
add_test(NAME win.ui.tray COMMAND corvane_ui_tray_tests)

# The localised message box with the demo's Chinese string table (needs a display).
get_property(ui_demo_package_dir GLOBAL PROPERTY CORVANE_DEMO_PACKAGE_DIR)
if(ui_demo_package_dir)
  add_executable(corvane_ui_message_box_tests ui_message_box_test.cpp)
  target_link_libraries(corvane_ui_message_box_tests PRIVATE corvane_ui corvane_config corvane_support
                                                              GTest::gtest_main)
  target_compile_definitions(corvane_ui_message_box_tests PRIVATE
                             CORVANE_DEMO_PACKAGE_DIR="Z:${ui_demo_package_dir}")
  add_dependencies(corvane_ui_message_box_tests demo_package)
  add_test(NAME win.ui.message_box COMMAND corvane_ui_message_box_tests)
endif()
