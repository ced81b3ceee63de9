# The GUI driver against a fixture dialog of its own, under Wine with a display.
add_executable(corvane_gui_fixture WIN32 data/gui/fixture.cpp data/gui/fixture.rc)
target_include_directories(corvane_gui_fixture PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/data/gui)
target_link_libraries(corvane_gui_fixture PRIVATE corvane_flags comctl32)
target_link_options(corvane_gui_fixture PRIVATE -municode)

# The driver reads the fixture's texts, list view and combo box, chooses a
# combo item, answers its message box by button and by key, types, saves a
# screenshot (checked on the host) and closes it; the fixture's exit code
# tells what was pressed. The screenshots stay in the build tree.
set(gui_driver_arguments
  ${CMAKE_BINARY_DIR}/wine $<TARGET_FILE:corvane-probe>)
set(gui_driver_programs
  --set "fixture=Z:$<TARGET_FILE:corvane_gui_fixture>"
  --set "gui=Z:$<TARGET_FILE:corvane_gui_driver>")
foreach(arch win64 win32)
  set(name win.gui_driver)
  if(arch STREQUAL "win32")
    set(name win.gui_driver.win32)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui_driver_test.sh ${gui_driver_arguments}
                   ${CMAKE_CURRENT_SOURCE_DIR}/data/gui/fixture.scenario ${CMAKE_BINARY_DIR}/gui-artifacts/${name}
                   --check-png fixture.png ${gui_driver_programs})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "CORVANE_WINE_ARCH=${arch};CORVANE_WINE_TIMEOUT=180")
endforeach()
# Answers that differ are reported one by one; a disabled button, or one of a
# dialog that shows a modal question, is not pressed: the script stops there.
# The dialog's exit code shows nothing else was pressed.
add_test(NAME win.gui_driver.mistakes
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui_driver_test.sh ${gui_driver_arguments}
                 ${CMAKE_CURRENT_SOURCE_DIR}/data/gui/mistakes.scenario ${CMAKE_BINARY_DIR}/gui-artifacts/mistakes
                 ${gui_driver_programs})
set_tests_properties(win.gui_driver.mistakes PROPERTIES
  ENVIRONMENT CORVANE_WINE_TIMEOUT=180
  PASS_REGULAR_EXPRESSION "line 4: text 1001 => 安装向导: the answer is \"安装向导：欢迎使用\", expected \"安装向导\".*line 6: list 1003 row 1 => 密钥管理工具 \\| 2.0: the answer is \"密钥管理工具 \\| 1.0\".*line 7: combo 1004 selected => 中文\\(简体\\): the answer is \"English\".*line 8: state 1009 => visible enabled: the answer is \"hidden enabled\".*line 9: click 1008: the button 0x[0-9A-F]+ \"Unavailable\" \\(Button\\) is disabled.*FAIL \\(line 6\\): the GUI driver failed on mistakes.gui \\(exit code 1\\).*line 6: click IDCANCEL window=main: the button 0x[0-9A-F]+ \"Cancel\" \\(Button\\) lies in the disabled window 0x[0-9A-F]+ \"Corvane GUI fixture\".*FAIL \\(line 7\\): the GUI driver failed on modal.gui \\(exit code 1\\).*scenario: wait fixture 60 => 1072.*scenario: FAILED, 2 failure"
  FAIL_REGULAR_EXPRESSION "line 5: text|not reached|FAIL \\(line [89]\\)")
add_dependencies(corvane_gui_fixture corvane_gui_driver corvane-probe)

# A 64-bit dialog (from the win64 tree): its texts and combo box are read
# (the system carries those messages between word sizes), its list view is
# refused by name rather than handed 32-bit structures, and the dialog lives
# on to be closed (Cancel with the second language: 102).
if(CORVANE_WIN64_BIN_DIR)
  add_test(NAME win.gui_driver.word_size
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui_driver_test.sh ${gui_driver_arguments}
                   ${CMAKE_CURRENT_SOURCE_DIR}/data/gui/word_size.scenario ${CMAKE_BINARY_DIR}/gui-artifacts/word_size
                   --set "fixture64=Z:${CORVANE_WIN64_BIN_DIR}/corvane_gui_fixture64.exe"
                   --set "gui=Z:$<TARGET_FILE:corvane_gui_driver>")
  set_tests_properties(win.gui_driver.word_size PROPERTIES
    ENVIRONMENT CORVANE_WINE_TIMEOUT=180
    PASS_REGULAR_EXPRESSION "Language: 中文\\(简体\\).*line 8: list 1003: process [0-9]+ has another word size than the driver: its list views cannot be read.*FAIL \\(line 5\\): the GUI driver failed on word_size.gui \\(exit code 1\\).*scenario: wait fixture64 60 => 102.*scenario: FAILED, 1 failure"
    FAIL_REGULAR_EXPRESSION "not reached|FAIL \\(line [67]\\)")
endif()
