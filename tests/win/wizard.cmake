# The wizard end to end under Wine with a display: a copy of the demo
# installer driven by GuiDriver page by page in English, Chinese (code page
# 936) and Arabic; the welcome page in all fourteen languages in one prefix;
# and, in-process on the demo package, the silent run's tray balloon and the
# scaling of a wide logo. Screenshots go to artifacts/wizard in the build tree.
# They are copied from the screen, which the tests' windows share: the tests
# hold one lock, so that no other wizard covers the one being captured.
# (The demo tables, localedef and wine are checked in CMakeLists.txt.)
get_property(wizard_table_sources GLOBAL PROPERTY CORVANE_DEMO_TABLE_SOURCES)

set(wizard_artifacts "${CMAKE_BINARY_DIR}/artifacts/wizard")
file(MAKE_DIRECTORY "${wizard_artifacts}")
get_property(wizard_demo_dir TARGET Corvane PROPERTY BINARY_DIR)

# The Unix locales of the fourteen languages, compiled into the build tree
# (Wine takes a process's system language from its locale; LOCPATH points
# the tests' Wine processes here).
set(wizard_locales_dir "${CMAKE_CURRENT_BINARY_DIR}/locales")
set(wizard_locales zh_CN.UTF-8 zh_TW.UTF-8 en_US.UTF-8 ru_RU.UTF-8 fr_FR.UTF-8 ja_JP.UTF-8 ko_KR.UTF-8
                   ar_SA.UTF-8 id_ID.UTF-8 pl_PL.UTF-8 th_TH.UTF-8 de_DE.UTF-8 kk_KZ.UTF-8 nl_NL.UTF-8)
add_custom_command(
  OUTPUT "${wizard_locales_dir}/.made"
  COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/data/wizard/make-locales.sh" "${wizard_locales_dir}" ${wizard_locales}
  COMMAND ${CMAKE_COMMAND} -E touch "${wizard_locales_dir}/.made"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/data/wizard/make-locales.sh"
  COMMENT "Compiling the locales of the wizard tests"
  VERBATIM)
add_custom_target(corvane_wizard_locales DEPENDS "${wizard_locales_dir}/.made")

set(wizard_definitions
  CORVANE_DEMO_TABLES="Z:${wizard_table_sources}"
  CORVANE_GUI_DRIVER="Z:$<TARGET_FILE:corvane_gui_driver>"
  CORVANE_INSTALLER="Z:$<TARGET_FILE:Corvane>"
  CORVANE_COLLECTOR="Z:$<TARGET_FILE:CorvaneLogCollector>"
  CORVANE_WIZARD_ARTIFACTS="Z:${wizard_artifacts}"
  CORVANE_WINE_LOADER="Z:${CORVANE_WINE_LOADER}"
  CORVANE_WIDE_LOGO="Z:${CMAKE_CURRENT_SOURCE_DIR}/data/wizard/wide_logo.png")

# The installer driven from outside, one program for both kinds of test.
add_executable(corvane_wizard_tests wizard_interactive_test.cpp wizard_languages_test.cpp wizard_scale_test.cpp)
target_include_directories(corvane_wizard_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(corvane_wizard_tests PRIVATE corvane_util corvane_support GTest::gtest_main)
target_compile_definitions(corvane_wizard_tests PRIVATE ${wizard_definitions}
                           CORVANE_MODULE_HOLDER="Z:$<TARGET_FILE:corvane_module_holder>")
add_dependencies(corvane_wizard_tests Corvane corvane_gui_driver CorvaneLogCollector corvane_wizard_locales
                 corvane_module_holder)

# Page by page, in a prefix set to Windows XP (the installer's log reaches
# the collector there), in the prefix's language.
set(wizard_env CORVANE_WINE_VERSION=winxp64 CORVANE_WINE_TIMEOUT=1500)
foreach(variant "en;C.UTF-8;1033" "zh;zh_CN.UTF-8;2052" "ar;ar_SA.UTF-8;1025")
  list(GET variant 0 name)
  list(GET variant 1 locale)
  list(GET variant 2 langid)
  set(test_name win.wizard.install.${name})
  add_test(NAME ${test_name} COMMAND corvane_wizard_tests --gtest_filter=Wizard.*)
  set_tests_properties(${test_name} PROPERTIES TIMEOUT 1600 RESOURCE_LOCK corvane_wizard_screen ENVIRONMENT
    "${wizard_env};CORVANE_WINE_LANG=${locale};CORVANE_TEST_LANGID=${langid};LOCPATH=${wizard_locales_dir}")
endforeach()
add_test(NAME win.wizard.languages COMMAND corvane_wizard_tests --gtest_filter=WizardLanguages.*)
set_tests_properties(win.wizard.languages PROPERTIES TIMEOUT 1600 RESOURCE_LOCK corvane_wizard_screen ENVIRONMENT
  "CORVANE_WINE_TIMEOUT=1500;LOCPATH=${wizard_locales_dir}")

# Every window at 100, 125, 150 and 200 % display scale (the prefix's
# LogPixels), in English, Chinese and Arabic, driven from the keyboard
# alone. Each on a virtual display of its own, so they need not wait for
# the shared screen.
foreach(dpi 96 120 144 192)
  set(test_name win.wizard.scale.${dpi})
  add_test(NAME ${test_name} COMMAND corvane_wizard_tests --gtest_filter=WizardScale.*)
  set_tests_properties(${test_name} PROPERTIES TIMEOUT 1600 ENVIRONMENT
    "CORVANE_WINE_TIMEOUT=1500;CORVANE_WINE_PRIVATE_DISPLAY=1;CORVANE_WINE_SCREEN=1280x1024;CORVANE_WINE_DPI=${dpi};CORVANE_TEST_DPI=${dpi};LOCPATH=${wizard_locales_dir}")
endforeach()

# The demo's English table with one switch set: "HideMainUi" (the wizard
# hidden in mode 1, visible in mode 3) and "OpenUrlWhenInstalled" (the bank's
# page after a successful installation), signed under the name the installer
# loads it by.
set(wizard_data_dir "${CMAKE_CURRENT_BINARY_DIR}/data/wizard")
set(wizard_en_source "${wizard_table_sources}/InstallConfig_EN.xml")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${wizard_en_source}")
file(READ "${wizard_en_source}" wizard_en_text)
set(wizard_tables "")
foreach(switch HideMainUi OpenUrlWhenInstalled)
  string(REPLACE "<${switch}>0x00000000</${switch}>" "<${switch}>0x00000001</${switch}>" text "${wizard_en_text}")
  if(text STREQUAL wizard_en_text)
    message(FATAL_ERROR "${wizard_en_source}: no ${switch} switch of 0 to set")
  endif()
  file(CONFIGURE OUTPUT "${wizard_data_dir}/${switch}.xml" CONTENT "${text}" @ONLY)
  corvane_sign_table(OUTPUT "${wizard_data_dir}/${switch}/InstallConfig_EN.ini"
                     INPUT "${wizard_data_dir}/${switch}.xml" NAME InstallConfig_EN.ini)
  list(APPEND wizard_tables "${wizard_data_dir}/${switch}/InstallConfig_EN.ini")
endforeach()
add_custom_target(corvane_wizard_tables DEPENDS ${wizard_tables})

# The wizard in-process on the demo package (it installs and removes the
# demo product): every result text and the silent run's balloon, the bank's
# page after success only, failures that Cancel keeps, a wide logo, the
# placement of the wizard and its about box, HideMainUi.
package_resource_test(corvane_wizard_inprocess_tests
                      "engine_test_environment.cpp;wizard_inprocess_test.cpp;wizard_dialog_test.cpp;wizard_results_test.cpp;$<TARGET_OBJECTS:corvane_ui_resources>"
                      "${wizard_demo_dir}/Corvane.installer/package.combine")
target_link_libraries(corvane_wizard_inprocess_tests PRIVATE corvane_wizard shell32)
target_include_directories(corvane_wizard_inprocess_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools)
target_compile_definitions(corvane_wizard_inprocess_tests PRIVATE ${wizard_definitions}
                           CORVANE_ENGINE_DATA_DIR="Z:${CMAKE_CURRENT_BINARY_DIR}/data/engine"
                           CORVANE_WIZARD_DATA_DIR="Z:${wizard_data_dir}"
                           CORVANE_PROBE="Z:$<TARGET_FILE:corvane-probe>"
                           CORVANE_MODULE_HOLDER="Z:$<TARGET_FILE:corvane_module_holder>"
                           CORVANE_OLDER_DRAVIKCOMM="Z:$<TARGET_FILE:corvane_older_dravikcomm>"
                           CORVANE_ENGINE_HELPER="Z:$<TARGET_FILE:corvane_util_helper>")
add_dependencies(corvane_wizard_inprocess_tests Corvane corvane_gui_driver corvane_wizard_tables
                 corvane_module_holder corvane_older_dravikcomm corvane_util_helper)
add_test(NAME win.wizard.inprocess COMMAND corvane_wizard_inprocess_tests)
set_tests_properties(win.wizard.inprocess PROPERTIES TIMEOUT 1800 RESOURCE_LOCK corvane_wizard_screen ENVIRONMENT
  "CORVANE_WINE_TIMEOUT=1700")
