# Tests of the demo package (demo/): the assembled package folder as the
# installer reads it, the product's programs under Wine, the certificates.
get_property(demo_package_dir GLOBAL PROPERTY CORVANE_DEMO_PACKAGE_DIR)

add_executable(corvane_demo_tests
  demo_tables_test.cpp
  demo_programs_test.cpp
  demo_certs_test.cpp
)
# With the installer's configuration readers.
target_sources(corvane_demo_tests PRIVATE demo_readers_test.cpp)
target_link_libraries(corvane_demo_tests PRIVATE corvane_config)
target_include_directories(corvane_demo_tests PRIVATE ${PROJECT_SOURCE_DIR}/demo/programs)
target_compile_definitions(corvane_demo_tests PRIVATE CORVANE_DEMO_PACKAGE_DIR="Z:${demo_package_dir}")
target_link_libraries(corvane_demo_tests PRIVATE corvane_support corvane_util GTest::gtest_main version ole32 crypt32)
add_dependencies(corvane_demo_tests demo_package)

# In the default 64-bit (WoW64) prefix: both add-ins, both registry views.
add_test(NAME win.demo COMMAND corvane_demo_tests)
# The tables and the GB2312 document under the Chinese ANSI code page too.
add_test(NAME win.demo.cp936 COMMAND corvane_demo_tests --gtest_filter=DemoTables.*:DemoReaders.*)
set_tests_properties(win.demo.cp936 PROPERTIES ENVIRONMENT CORVANE_WINE_LANG=zh_CN.UTF-8)
# The container in the installer carries the whole package folder: 10 static
# files, 9 programs of this tree (OsProxy.exe included), 5 of the win64 tree
# (OsProxy64.exe included), 5 certificates and 14 signed tables.
add_test(NAME win.demo.container
         COMMAND ${CORVANE_HOST_TOOLS_DIR}/corvane-pack verify --codepage 936
                 ${CMAKE_BINARY_DIR}/demo/Corvane.installer/package.combine)
set_tests_properties(win.demo.container PROPERTIES PASS_REGULAR_EXPRESSION "43 files, consistent")
