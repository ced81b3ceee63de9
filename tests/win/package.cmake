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

# Initialize and Finalize need a package resource: a container linked into
# the test program as the resource of type 256, name 164, like
# corvane_add_installer does.
function(package_resource_test target source container)
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  file(CONFIGURE OUTPUT "${rc}" CONTENT "164 256 \"@container@\"\n" @ONLY)
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${container}")
  add_executable(${target} ${source} "${rc}")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target} PRIVATE corvane_package GTest::gtest_main)
endfunction()

# The demo installer's container.
get_target_property(package_demo_dir Corvane BINARY_DIR)
package_resource_test(corvane_package_init_tests package_init_test.cpp
                      "${package_demo_dir}/Corvane.installer/package.combine")
target_link_libraries(corvane_package_init_tests PRIVATE corvane_app)
add_dependencies(corvane_package_init_tests Corvane)
add_test(NAME win.package.initialize COMMAND corvane_package_init_tests)

# A package whose configuration lies only under \PackageFilesForUninstallQX.
set(package_qx_dir "${CMAKE_CURRENT_SOURCE_DIR}/data/package/uninstall_qx/PackageFilesForUninstallQX")
set(package_qx_container "${CMAKE_CURRENT_BINARY_DIR}/package_uninstall_qx.combine")
file(GLOB_RECURSE package_qx_files CONFIGURE_DEPENDS "${package_qx_dir}/*")
add_custom_command(
  OUTPUT "${package_qx_container}"
  COMMAND "${CORVANE_PACK}" create --codepage 936 "${package_qx_dir}" "${package_qx_container}"
  DEPENDS "${CORVANE_PACK}" ${package_qx_files}
  VERBATIM)
package_resource_test(corvane_package_fallback_tests package_fallback_test.cpp "${package_qx_container}")
add_test(NAME win.package.fallback COMMAND corvane_package_fallback_tests)
