# The Wine runner itself: its deadlines end what hangs, say where it hung,
# and leave nothing of the prefix running.
add_executable(corvane_runner_hang data/runner/hang.c)
target_link_options(corvane_runner_hang PRIVATE -municode)
add_test(NAME win.runner.deadlines
         COMMAND env CORVANE_WINE_ROOT=${CMAKE_BINARY_DIR}/wine
                 bash ${CMAKE_CURRENT_SOURCE_DIR}/runner_deadline_check.sh ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
                 $<TARGET_FILE:corvane_runner_hang>)
set_tests_properties(win.runner.deadlines PROPERTIES TIMEOUT 300)
