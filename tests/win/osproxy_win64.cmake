# 64-bit pieces of the OS proxy tests, built in the win64 tree beside
# OsProxy64.exe: the utility tests' helper program and an empty DLL for it to
# load, so that a 64-bit process holds a module.
add_executable(corvane_util_helper64 ${CMAKE_CURRENT_LIST_DIR}/util_helper.cpp)
target_link_libraries(corvane_util_helper64 PRIVATE corvane_flags)
target_link_options(corvane_util_helper64 PRIVATE -municode)
add_library(corvane_osproxy_fixture64 SHARED ${CMAKE_CURRENT_LIST_DIR}/data/util/fixture_dll.c)
set_target_properties(corvane_osproxy_fixture64 PROPERTIES PREFIX "")
