# Delay-loaded imports of the installer executables.
#
# An unattended run writes its first record and does much of its work before
# it needs the window, shell, COM and socket libraries, and a run may never
# need some of them; loading and initialising them with the program (user32
# alone connects the process to the window station and the desktop) cost
# about 200 ms before the first instruction under Wine. The installer links
# these DLLs through delay-import libraries instead: each DLL is loaded at the
# first call of one of its functions, by the program's own hook
# (src/util/DelayLoadHook.cpp), from the system directory only.
#
# The delay-import library of lib<name>.a is made at configure time from the
# toolchain's import library: every function it exports (data cannot be
# delay-loaded and is left out), with dlltool's --output-delaylib. As dlltool
# (binutils 2.40) writes them, their address and name tables lie in the
# .idata sections of ordinary imports, and ld then leaves the address slots
# empty for calls made through __imp_ pointers (every call of a function
# declared dllimport, as the Windows headers declare them): such a call jumps
# to address 0. So the tables move to sections of their own, .didat$<n><part>,
# which delay-imports.ld gathers into one writable section (the helper fills
# in the address slots) and keeps whole through section garbage collection:
# the helper finds a function's name at the same index in the name table as
# its slot in the address table, so neither table may lose an entry. <part>
# is "a" for the library's head, "b" for each function and "c" for its tail,
# so that both tables are sorted alike: the heads, then the functions in the
# order the link takes them, then the tails.
#
# The libraries lie in one folder of the build tree as lib<name>.a, so that
# a link with that folder first in its library path takes them for every
# -l<name> of its command line, wherever the dependency came from.
set(CORVANE_DELAY_IMPORTS user32 gdi32 ole32 oleaut32 shell32 shlwapi ws2_32)
set(CORVANE_DELAY_IMPORT_DIR "${CMAKE_BINARY_DIR}/delay-imports")
set(CORVANE_DELAY_IMPORT_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/delay-imports.ld")

function(corvane_delay_import_step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}" RESULT_VARIABLE rc ERROR_VARIABLE errors
                  OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "delay imports: ${command} failed: ${errors}")
  endif()
endfunction()

# objcopy's arguments that move a member's import tables to the sections
# named above; `part` is a, b or c.
function(corvane_delay_import_sections part out)
  set(data contents,alloc,load,data)
  set(${out}
      "--rename-section" ".idata$5=.didat$5${part},${data}"
      "--rename-section" ".idata$4=.didat$4${part},${data}"
      "--rename-section" ".idata$6=.didat$6${part},${data}"
      "--rename-section" ".idata$7=.didat$7${part},${data}"
      "--rename-section" ".idata$2=.didat$2${part},${data}"
      PARENT_SCOPE)
endfunction()

function(corvane_make_delay_import_libraries)
  if(NOT CMAKE_DLLTOOL OR NOT CMAKE_NM OR NOT CMAKE_OBJCOPY OR NOT CMAKE_AR)
    message(FATAL_ERROR "delay imports: the toolchain's dlltool, nm, objcopy and ar are needed")
  endif()
  file(MAKE_DIRECTORY "${CORVANE_DELAY_IMPORT_DIR}")
  foreach(name IN LISTS CORVANE_DELAY_IMPORTS)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${name}.a
                    OUTPUT_VARIABLE import_library OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${import_library}" OR NOT EXISTS "${import_library}")
      message(FATAL_ERROR "delay imports: the toolchain has no lib${name}.a")
    endif()
    set(library "${CORVANE_DELAY_IMPORT_DIR}/lib${name}.a")
    if(EXISTS "${library}" AND NOT "${import_library}" IS_NEWER_THAN "${library}"
       AND NOT "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" IS_NEWER_THAN "${library}")
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_NM} -g --defined-only "${import_library}" OUTPUT_VARIABLE symbols
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "delay imports: cannot read ${import_library}")
    endif()
    # A function's member defines its thunk as a text symbol ("T _Name@8" on
    # i686, "T Name" on x86-64); a datum has its import slot only.
    string(REGEX MATCHALL "[0-9a-fA-F]+ T [^\n]+" functions "${symbols}")
    set(exports "")
    foreach(entry IN LISTS functions)
      string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" symbol "${entry}")
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        string(REGEX REPLACE "^_" "" symbol "${symbol}")
      endif()
      list(APPEND exports "${symbol}")
    endforeach()
    list(REMOVE_DUPLICATES exports)
    list(SORT exports)
    list(JOIN exports "\n" exports)
    string(TOUPPER "${name}" upper)

    # Made in a folder of its own under a relative name: the library's
    # symbols are named after it (__DELAY_IMPORT_DESCRIPTOR_lib<name>_a),
    # never after the build tree's path.
    set(work "${CORVANE_DELAY_IMPORT_DIR}/${name}.work")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    file(WRITE "${work}/${name}.def" "LIBRARY ${upper}.dll\nEXPORTS\n${exports}\n")
    # --kill-at: the DLL exports undecorated names (MessageBoxW, not
    # MessageBoxW@16), as the import library's own import names are.
    corvane_delay_import_step(${CMAKE_DLLTOOL} --kill-at --input-def ${name}.def --dllname ${upper}.dll
                              --output-delaylib lib${name}.a)
    # The head and the tail taken out as they are, every member renamed as a
    # function's (b), then the head and the tail put back as a and c.
    corvane_delay_import_step(${CMAKE_AR} x lib${name}.a lib${name}_a_h.o lib${name}_a_t.o)
    corvane_delay_import_sections(b function_sections)
    corvane_delay_import_step(${CMAKE_OBJCOPY} ${function_sections} lib${name}.a)
    corvane_delay_import_sections(a head_sections)
    corvane_delay_import_step(${CMAKE_OBJCOPY} ${head_sections} lib${name}_a_h.o)
    corvane_delay_import_sections(c tail_sections)
    corvane_delay_import_step(${CMAKE_OBJCOPY} ${tail_sections} lib${name}_a_t.o)
    corvane_delay_import_step(${CMAKE_AR} r lib${name}.a lib${name}_a_h.o lib${name}_a_t.o)
    file(RENAME "${work}/lib${name}.a" "${library}")
    file(REMOVE_RECURSE "${work}")
  endforeach()
endfunction()

# corvane_delay_imports(<target>): links <target>'s imports of
# CORVANE_DELAY_IMPORTS through the delay-import libraries. The target
# defines the hook (src/util/DelayLoadHook.cpp) or takes the helper's own,
# which loads by name.
function(corvane_delay_imports target)
  target_link_directories(${target} BEFORE PRIVATE "${CORVANE_DELAY_IMPORT_DIR}")
  target_link_options(${target} PRIVATE "-Wl,-T,${CORVANE_DELAY_IMPORT_SCRIPT}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CORVANE_DELAY_IMPORT_SCRIPT}")
  foreach(name IN LISTS CORVANE_DELAY_IMPORTS)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CORVANE_DELAY_IMPORT_DIR}/lib${name}.a")
  endforeach()
endfunction()

corvane_make_delay_import_libraries()
