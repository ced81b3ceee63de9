# Tests of the system utilities (file helpers, version queries, process and
# OS queries) under Wine, in the default 64-bit WoW64 prefix and in a 32-bit one.

# Fixture DLLs: the same empty DLL with different version resources, and one
# with none.
foreach(fixture commas tagged translations nofileversion noversion)
  set(sources data/util/fixture_dll.c)
  if(NOT fixture STREQUAL "noversion")
    list(APPEND sources data/util/${fixture}.rc)
  endif()
  add_library(corvane_util_fixture_${fixture} SHARED ${sources})
  set_target_properties(corvane_util_fixture_${fixture} PROPERTIES PREFIX "")
  list(APPEND util_fixtures corvane_util_fixture_${fixture})
endforeach()

add_executable(corvane_util_helper util_helper.cpp)
target_link_libraries(corvane_util_helper PRIVATE corvane_flags)
target_link_options(corvane_util_helper PRIVATE -municode)

add_executable(corvane_util_tests
  util_test_main.cpp
  util_file_test.cpp
  util_os_test.cpp
  util_version_test.cpp
)
target_link_libraries(corvane_util_tests PRIVATE corvane_util corvane_support GTest::gtest)
target_include_directories(corvane_util_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(corvane_util_tests corvane_util_helper ${util_fixtures})

add_test(NAME win.util COMMAND corvane_util_tests --arch=win64)
add_test(NAME win.util.win32 COMMAND corvane_util_tests --arch=win32)
set_tests_properties(win.util.win32 PROPERTIES ENVIRONMENT CORVANE_WINE_ARCH=win32)
# Paths in log lines under the Chinese ANSI code page (936).
add_test(NAME win.util.cp936 COMMAND corvane_util_tests --gtest_filter=*CodePage*)
set_tests_properties(win.util.cp936 PROPERTIES ENVIRONMENT CORVANE_WINE_LANG=zh_CN.UTF-8)

# The DLL search of the installer's process, in a program of its own (the
# restriction holds for the whole process). The fixture DLLs lie beside it.
# crypt32 through the import slots the installer binds at run time.
add_executable(corvane_dll_search_tests dll_search_test.cpp ${PROJECT_SOURCE_DIR}/src/util/Crypt32Imports.cpp)
target_link_libraries(corvane_dll_search_tests PRIVATE corvane_util corvane_support GTest::gtest_main psapi)
add_dependencies(corvane_dll_search_tests ${util_fixtures})
add_test(NAME win.dll_search COMMAND corvane_dll_search_tests)
add_test(NAME win.dll_search.win32 COMMAND corvane_dll_search_tests)
set_tests_properties(win.dll_search.win32 PROPERTIES ENVIRONMENT CORVANE_WINE_ARCH=win32)
