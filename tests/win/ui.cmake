# The dialog layer on the installer's dialog templates (needs a display).
add_executable(corvane_ui_tests ui_dialog_test.cpp $<TARGET_OBJECTS:corvane_ui_resources>)
target_link_libraries(corvane_ui_tests PRIVATE corvane_ui GTest::gtest_main)
# Images for the logo drawing: a wide PNG and the demo's splash bitmap.
target_compile_definitions(corvane_ui_tests PRIVATE
  CORVANE_UI_TEST_PNG="Z:${CMAKE_CURRENT_SOURCE_DIR}/data/wizard/wide_logo.png"
  CORVANE_UI_TEST_BMP="Z:${PROJECT_SOURCE_DIR}/demo/package/Splash.bmp"
  CORVANE_UI_DEMO_LOGO="Z:${CMAKE_CURRENT_BINARY_DIR}/data/ui/demo_logo.png")
# (A path with parentheses does not pass through a compile definition.)
configure_file("${PROJECT_SOURCE_DIR}/demo/package/ProgramFiles(x86)/DRAVIKEbankTools/Selmont/Res/Logo.png"
               "${CMAKE_CURRENT_BINARY_DIR}/data/ui/demo_logo.png" COPYONLY)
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

# The language dialog and the splash on the demo package, linked in as the
# program's package resource. Opens windows: run with DISPLAY. The list opens
# on the system language, so the program runs under three locales: English
# (1033), Chinese (2052) and Chinese of Hong Kong (0x0C04, not in the list:
# English), the last from a locale compiled into the build tree (LOCPATH).
get_property(ui_private_key GLOBAL PROPERTY CORVANE_SIGNING_PRIVATE_KEY_FILE)
get_property(ui_table_sources GLOBAL PROPERTY CORVANE_DEMO_TABLE_SOURCES)

# The demo's English table with the "Splash" switch at 0 and without it.
set(ui_data_dir "${CMAKE_CURRENT_BINARY_DIR}/data/ui")
set(ui_en_source "${ui_table_sources}/InstallConfig_EN.xml")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ui_en_source}")
file(READ "${ui_en_source}" ui_en_text)
set(ui_splash_switch "<Splash>0x00000001</Splash>")
string(FIND "${ui_en_text}" "${ui_splash_switch}" ui_splash_at)
if(ui_splash_at EQUAL -1)
  message(FATAL_ERROR "${ui_en_source}: no Splash switch to vary")
endif()
set(ui_tables "")
foreach(variant "splash0|<Splash>0x00000000</Splash>" "nosplash|")
  string(REPLACE "|" ";" fields "${variant}")
  list(GET fields 0 name)
  list(LENGTH fields count)
  set(replacement "")
  if(count GREATER 1)
    list(GET fields 1 replacement)
  endif()
  string(REPLACE "${ui_splash_switch}" "${replacement}" text "${ui_en_text}")
  file(CONFIGURE OUTPUT "${ui_data_dir}/${name}.xml" CONTENT "${text}" @ONLY)
  corvane_sign_table(OUTPUT "${ui_data_dir}/${name}/InstallConfig_EN.ini" INPUT "${ui_data_dir}/${name}.xml"
                     NAME InstallConfig_EN.ini)
  list(APPEND ui_tables "${ui_data_dir}/${name}/InstallConfig_EN.ini")
endforeach()

# A locale whose system language is not in the list (glibc finds it through
# LOCPATH; nothing is installed on the machine).
set(ui_locale_dir "${CMAKE_CURRENT_BINARY_DIR}/locale")
add_custom_command(OUTPUT "${ui_locale_dir}/zh_HK.UTF-8/LC_CTYPE"
                   COMMAND ${CORVANE_LOCALEDEF} -i zh_HK -f UTF-8 "${ui_locale_dir}/zh_HK.UTF-8"
                   VERBATIM)
list(APPEND ui_tables "${ui_locale_dir}/zh_HK.UTF-8/LC_CTYPE")
add_custom_target(corvane_ui_langdlg_data DEPENDS ${ui_tables})

get_property(ui_demo_dir TARGET Corvane PROPERTY BINARY_DIR)
package_resource_test(corvane_ui_langdlg_tests "ui_langdlg_test.cpp;$<TARGET_OBJECTS:corvane_ui_resources>"
                      "${ui_demo_dir}/Corvane.installer/package.combine")
target_link_libraries(corvane_ui_langdlg_tests PRIVATE corvane_ui corvane_package)
# Screenshots of the dialog in three scripts land in build/win32/gui-artifacts.
target_compile_definitions(corvane_ui_langdlg_tests PRIVATE CORVANE_UI_DATA_DIR="Z:${ui_data_dir}"
                           CORVANE_UI_ARTIFACT_DIR="Z:${CMAKE_BINARY_DIR}/gui-artifacts/langdlg-in-process")
target_link_libraries(corvane_ui_langdlg_tests PRIVATE shell32)
add_dependencies(corvane_ui_langdlg_tests Corvane corvane_ui_langdlg_data)

add_test(NAME win.ui.langdlg COMMAND corvane_ui_langdlg_tests)
set_tests_properties(win.ui.langdlg PROPERTIES ENVIRONMENT CORVANE_TEST_SYSTEM_LANGID=1033)
add_test(NAME win.ui.langdlg.cp936 COMMAND corvane_ui_langdlg_tests --gtest_filter=-*Screenshots*)
set_tests_properties(win.ui.langdlg.cp936 PROPERTIES
                     ENVIRONMENT "CORVANE_WINE_LANG=zh_CN.UTF-8;CORVANE_TEST_SYSTEM_LANGID=2052")
add_test(NAME win.ui.langdlg.hk COMMAND corvane_ui_langdlg_tests --gtest_filter=*OpensOnTheSystemLanguage)
set_tests_properties(win.ui.langdlg.hk PROPERTIES
                     ENVIRONMENT "CORVANE_WINE_LANG=zh_HK.UTF-8;LOCPATH=${ui_locale_dir};CORVANE_TEST_SYSTEM_LANGID=3076")

# The dialog as start-up shows it, in a program of its own for the tests that
# work it from another process (the GUI driver).
set(ui_host_rc "${CMAKE_CURRENT_BINARY_DIR}/corvane_ui_langdlg_host.rc")
file(CONFIGURE OUTPUT "${ui_host_rc}" CONTENT "164 256 \"@ui_demo_dir@/Corvane.installer/package.combine\"\n" @ONLY)
set_source_files_properties("${ui_host_rc}" PROPERTIES OBJECT_DEPENDS "${ui_demo_dir}/Corvane.installer/package.combine")
add_executable(corvane_ui_langdlg_host data/ui/langdlg_host.cpp "${ui_host_rc}" $<TARGET_OBJECTS:corvane_ui_resources>)
target_link_libraries(corvane_ui_langdlg_host PRIVATE corvane_ui corvane_package)
target_link_options(corvane_ui_langdlg_host PRIVATE -municode)
add_dependencies(corvane_ui_langdlg_host Corvane)

# The dialog worked from outside, as a person would, by the GUI driver:
# Chinese system (list, initial entry, relabelling, OK; screenshots in
# Chinese and German), Arabic (screenshot, Cancel) and Hong Kong (opens on
# English, Cancel). The host's exit code tells the result and the active
# tables' language. Screenshots stay in build/win32/gui-artifacts/.
set(ui_gui_programs
  --set "host=Z:$<TARGET_FILE:corvane_ui_langdlg_host>"
  --set "gui=Z:$<TARGET_FILE:corvane_gui_driver>")
set(ui_gui_runs "langdlg|langdlg_zh_CN.png|CORVANE_WINE_LANG=zh_CN.UTF-8"
                "langdlg_ar|langdlg_ar.png|CORVANE_WINE_LANG=C.UTF-8")
list(APPEND ui_gui_runs "langdlg_hk||CORVANE_WINE_LANG=zh_HK.UTF-8|LOCPATH=${ui_locale_dir}")
foreach(run ${ui_gui_runs})
  string(REPLACE "|" ";" fields "${run}")
  list(GET fields 0 scenario)
  list(GET fields 1 png)
  list(SUBLIST fields 2 -1 environment)
  set(check_png "")
  if(png)
    set(check_png --check-png ${png})
  endif()
  string(REPLACE "_" "." name "win.ui.gui.${scenario}")
  add_test(NAME ${name}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gui_driver_test.sh ${CMAKE_BINARY_DIR}/wine
                   $<TARGET_FILE:corvane-probe> ${CMAKE_CURRENT_SOURCE_DIR}/data/ui/${scenario}.scenario
                   ${CMAKE_BINARY_DIR}/gui-artifacts/${scenario} ${check_png} ${ui_gui_programs})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment};CORVANE_WINE_TIMEOUT=240")
endforeach()
add_dependencies(corvane_ui_langdlg_host corvane_gui_driver corvane-probe corvane_ui_langdlg_data)
