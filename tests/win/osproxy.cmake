# The OS proxy on its own: registration, and the two queries through a
# late-bound client, against real holder processes.
#   win.osproxy        default WoW64 prefix: the 32-bit test client talks to
#                      OsProxy64.exe (32- and 64-bit holders)
#   win.osproxy.win32  32-bit prefix: OsProxy.exe
add_executable(corvane_osproxy_tests osproxy_test.cpp)
target_include_directories(corvane_osproxy_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
                                                         ${PROJECT_SOURCE_DIR}/tools/os-proxy)
target_link_libraries(corvane_osproxy_tests PRIVATE corvane_util corvane_support GTest::gtest ole32 oleaut32 uuid psapi)
add_dependencies(corvane_osproxy_tests corvane_os_proxy corvane_util_helper corvane_util_fixture_noversion)
set(osproxy_args
    "--proxy32=Z:$<TARGET_FILE:corvane_os_proxy>"
    "--helper32=Z:$<TARGET_FILE:corvane_util_helper>"
    "--fixture32=Z:$<TARGET_FILE:corvane_util_fixture_noversion>")
if(CORVANE_WIN64_BIN_DIR)
  list(APPEND osproxy_args
       "--proxy64=Z:${CORVANE_WIN64_BIN_DIR}/OsProxy64.exe"
       "--helper64=Z:${CORVANE_WIN64_BIN_DIR}/corvane_util_helper64.exe"
       "--fixture64=Z:${CORVANE_WIN64_BIN_DIR}/corvane_osproxy_fixture64.dll")
endif()
add_test(NAME win.osproxy COMMAND corvane_osproxy_tests --arch=win64 ${osproxy_args})
add_test(NAME win.osproxy.win32 COMMAND corvane_osproxy_tests --arch=win32 ${osproxy_args})
set_tests_properties(win.osproxy.win32 PROPERTIES ENVIRONMENT CORVANE_WINE_ARCH=win32)
set_tests_properties(win.osproxy win.osproxy.win32 PROPERTIES TIMEOUT 600)
