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

if(WIN32)
  # Release artifacts: small and reproducible.
  # - Every function and datum in a section of its own, so that the linker
  #   keeps only what a program calls (corvane_add_installer links with
  #   --gc-sections).
  # - Paths compiled into programs and their debug information are relative
  #   to the source and build folders (the build folder is matched first), so
  #   that the folder a build runs in leaves no trace.
  # - No link time stamp in the PE header, and static archives without
  #   dates, owners or modes: the same sources give the same bytes.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections;-fdata-sections>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
  add_link_options(-Wl,--no-insert-timestamp)
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
  endforeach()
endif()
