# The compatibility-view list of the portable core.
target_sources(corvane_host_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/compat_view_test.cpp)
