add_executable(corvane_logger_tests logger_test.cpp)
target_link_libraries(corvane_logger_tests PRIVATE corvane_support GTest::gtest_main)
target_include_directories(corvane_logger_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
add_test(NAME win.logger COMMAND corvane_logger_tests)

# The logger with the real collector, in a prefix set to Windows XP (the
# channel's names need it under Wine). Each test in a process of its own.
add_executable(corvane_logger_e2e_tests logger_e2e_test.cpp)
target_include_directories(corvane_logger_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(corvane_logger_e2e_tests PRIVATE corvane_support GTest::gtest)
add_dependencies(corvane_logger_e2e_tests CorvaneLogCollector Corvane)
foreach(case Installers TheLastRecord Threads)
  add_test(NAME win.logger.collector.${case}
           COMMAND corvane_logger_e2e_tests --gtest_filter=*${case}*
                   "--collector=Z:$<TARGET_FILE:CorvaneLogCollector>" "--installer=Z:$<TARGET_FILE:Corvane>")
  set_tests_properties(win.logger.collector.${case} PROPERTIES ENVIRONMENT CORVANE_WINE_VERSION=winxp64)
endforeach()
