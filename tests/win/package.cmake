# Tests of the package parser: version-aware extraction under Wine.
set(package_fixtures)
foreach(version "1|1|1.0.0.1" "2|0|2.0.0.0" "3|0|3.0.0.0")
  string(REPLACE "|" ";" fields "${version}")
  list(GET fields 0 major)
  list(GET fields 1 revision)
  list(GET fields 2 text)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/package_fixture_v${major}.rc)
  configure_file(data/package/version.rc.in ${rc} @ONLY)
  add_library(corvane_package_fixture_v${major} SHARED data/package/fixture.c ${rc})
  set_target_properties(corvane_package_fixture_v${major} PROPERTIES PREFIX "")
  list(APPEND package_fixtures corvane_package_fixture_v${major})
endforeach()

add_executable(corvane_package_tests package_parser_test.cpp)
target_include_directories(corvane_package_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(corvane_package_tests PRIVATE corvane_package GTest::gtest)
add_dependencies(corvane_package_tests corvane_util_helper ${package_fixtures})
add_test(NAME win.package COMMAND corvane_package_tests
         "--fixtures=Z:$<TARGET_FILE_DIR:corvane_package_fixture_v1>"
         "--helper=Z:$<TARGET_FILE:corvane_util_helper>")
