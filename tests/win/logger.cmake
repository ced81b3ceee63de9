add_executable(corvane_logger_tests logger_test.cpp)
target_link_libraries(corvane_logger_tests PRIVATE corvane_support GTest::gtest_main)
add_test(NAME win.logger COMMAND corvane_logger_tests)
