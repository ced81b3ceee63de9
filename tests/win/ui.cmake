# The dialog layer on the installer's dialog templates (needs a display).
if(NOT TARGET corvane_ui)
  return()
endif()
add_executable(corvane_ui_tests ui_dialog_test.cpp $<TARGET_OBJECTS:corvane_ui_resources>)
target_link_libraries(corvane_ui_tests PRIVATE corvane_ui GTest::gtest_main)
add_test(NAME win.ui.dialog COMMAND corvane_ui_tests)
