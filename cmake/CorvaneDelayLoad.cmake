# corvane_delay_load_library(<name>)
#
# Makes the interface target corvane_delayload_<name>: a delay-import library
# for <name>.dll with the functions of mingw-w64's own import library
# lib<name>.a. A program that links it in place of <name> does not import the
# DLL at start; the DLL is loaded on the first call of one of its functions,
# and the installer points that load at the system directory (see
# src/util/SystemLibrary.cpp). Used for DLLs a third-party library needs that
# the loader does not always take from the system directory (crypt32 for
# libcrypto). Generated when the tree is configured.
function(corvane_delay_load_library name)
  set(target corvane_delayload_${name})
  if(TARGET ${target})
    return()
  endif()
  find_library(import_lib NAMES lib${name}.a NO_CACHE REQUIRED)
  find_program(CORVANE_DLLTOOL NAMES ${CORVANE_MINGW_TRIPLE}-dlltool dlltool REQUIRED)
  execute_process(COMMAND ${CMAKE_NM} "${import_lib}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list ${import_lib}")
  endif()
  # Functions have an import thunk ("T _Name@n") beside their import address
  # ("I __imp__Name@n"); data has only the latter and cannot be delay-loaded.
  # 32-bit names carry a leading underscore and, for stdcall, "@n".
  set(u "")
  set(kill_at "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(u "_")
    set(kill_at --kill-at)
  endif()
  string(REGEX MATCHALL "[\r\n][0-9a-fA-F]+ T ${u}[A-Za-z0-9_@]+" thunks "${symbols}")
  set(exports "")
  foreach(thunk IN LISTS thunks)
    string(REGEX REPLACE ".* T ${u}" "" function "${thunk}")
    if(symbols MATCHES "I __imp_${u}${function}[\r\n]")
      string(APPEND exports "  ${function}\n")
    endif()
  endforeach()
  if(exports STREQUAL "")
    message(FATAL_ERROR "no functions found in ${import_lib}")
  endif()
  set(dir "${CMAKE_BINARY_DIR}/delayload")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/${name}.def" "LIBRARY ${name}.dll\nEXPORTS\n${exports}")
  set(library "${dir}/lib${name}_delay.a")
  execute_process(COMMAND ${CORVANE_DLLTOOL} ${kill_at} --input-def "${dir}/${name}.def"
                          --dllname ${name}.dll --output-delaylib "${library}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dlltool could not make ${library}")
  endif()
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE "${library}")
endfunction()
