# The GUI driver's fixture dialog built for x86-64 (win64 tree): a 64-bit
# program whose list view the 32-bit driver must refuse to read.
add_executable(corvane_gui_fixture64 WIN32 ${CMAKE_CURRENT_LIST_DIR}/data/gui/fixture.cpp
                                           ${CMAKE_CURRENT_LIST_DIR}/data/gui/fixture.rc)
target_include_directories(corvane_gui_fixture64 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/data/gui)
target_link_libraries(corvane_gui_fixture64 PRIVATE corvane_flags comctl32)
target_link_options(corvane_gui_fixture64 PRIVATE -municode)
