# The GUI driver against a fixture dialog of its own, under Wine with a display.
add_executable(corvane_gui_fixture WIN32 data/gui/fixture.cpp data/gui/fixture.rc)
target_include_directories(corvane_gui_fixture PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/data/gui)
target_link_libraries(corvane_gui_fixture PRIVATE corvane_flags comctl32)
target_link_options(corvane_gui_fixture PRIVATE -municode)
