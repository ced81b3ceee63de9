# Compiler settings shared by every target of the project.
add_library(corvane_flags INTERFACE)
target_compile_options(corvane_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_include_directories(corvane_flags INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(WIN32)
  target_compile_definitions(corvane_flags INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                     _WIN32_WINNT=0x0600 WINVER=0x0600)
  # No DLLs beyond Windows' own: the C and C++ runtimes and winpthread are linked in.
  target_link_options(corvane_flags INTERFACE -static -static-libgcc -static-libstdc++)
endif()
