# The run's pure decisions of the portable core.
target_sources(corvane_host_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/run_decisions_test.cpp)
