# Tests of the XML access layer and CCodePageString under Wine, with real
# documents in UTF-8, GB2312, GBK, GB18030 and Big5.

# The fixture documents are copied into the build tree; the tests reach them
# through Wine's Z: drive.
set(xml_data_dir ${CMAKE_CURRENT_BINARY_DIR}/data/xml)
file(GLOB xml_fixtures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/xml/*.xml)
foreach(fixture ${xml_fixtures})
  get_filename_component(fixture_name ${fixture} NAME)
  configure_file(${fixture} ${xml_data_dir}/${fixture_name} COPYONLY)
endforeach()

add_executable(corvane_xml_tests
  xml_layer_test.cpp
  xml_code_page_string_test.cpp
)
target_compile_definitions(corvane_xml_tests PRIVATE CORVANE_XML_DATA_DIR="Z:${xml_data_dir}")
target_link_libraries(corvane_xml_tests PRIVATE corvane_support GTest::gtest_main)

# Every test under three system ANSI code pages: 1252 (the default locale),
# 936 (Chinese, simplified) and 950 (Chinese, traditional: Big5 documents,
# whose encoding maps to the system code page, read as text there).
add_test(NAME win.xml COMMAND corvane_xml_tests)
add_test(NAME win.xml.cp936 COMMAND corvane_xml_tests)
set_tests_properties(win.xml.cp936 PROPERTIES ENVIRONMENT CORVANE_WINE_LANG=zh_CN.UTF-8)

# Wine takes code page 950 from LANG=zh_TW.UTF-8, but needs the Linux locale
# itself to turn non-ASCII file names into Linux ones. The machine does not
# generate zh_TW, so the build tree compiles it once and points glibc at it.
set(xml_locale_dir ${CMAKE_CURRENT_BINARY_DIR}/locale)
if(NOT EXISTS ${xml_locale_dir}/zh_TW.UTF-8/LC_CTYPE)
  file(MAKE_DIRECTORY ${xml_locale_dir})
  execute_process(COMMAND ${CORVANE_LOCALEDEF} -c -i zh_TW -f UTF-8 ${xml_locale_dir}/zh_TW.UTF-8
                  RESULT_VARIABLE localedef_result OUTPUT_QUIET ERROR_QUIET)
endif()
if(EXISTS ${xml_locale_dir}/zh_TW.UTF-8/LC_CTYPE)
  add_test(NAME win.xml.cp950 COMMAND corvane_xml_tests)
  set_tests_properties(win.xml.cp950 PROPERTIES
                       ENVIRONMENT "CORVANE_WINE_LANG=zh_TW.UTF-8;LOCPATH=${xml_locale_dir}")
else()
  # localedef failed on this machine (its message is in localedef_result):
  # the test is there and fails, saying why, rather than missing quietly.
  message(WARNING "zh_TW.UTF-8 could not be compiled by localedef (${localedef_result}): win.xml.cp950 fails")
  add_test(NAME win.xml.cp950 COMMAND ${CMAKE_COMMAND} -E echo
           "win.xml.cp950 cannot run: localedef could not compile zh_TW.UTF-8 into ${xml_locale_dir}")
  set_tests_properties(win.xml.cp950 PROPERTIES WILL_FAIL FALSE FAIL_REGULAR_EXPRESSION "cannot run")
endif()

target_include_directories(corvane_xml_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
