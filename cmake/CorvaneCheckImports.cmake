# cmake -DOBJDUMP=<objdump> -DEXE=<program.exe> [-DSYMBOLS=<file>] -P CorvaneCheckImports.cmake
#
# SYMBOLS: where the program's symbol table is (default EXE; the debug file
# of a stripped program), for its delay-loaded DLLs.
#
# Fails when EXE imports a DLL that Windows might take from somewhere other
# than the system directory. The installer runs elevated from folders other
# programs can write to (Downloads, the temporary folder), and the loader
# looks for a statically imported DLL next to the program first unless it is
# one of these:
#   - known DLLs of every Windows from Vista to 10 (mapped from the \KnownDlls
#     section objects, never searched for; their own imports come from the
#     system directory too). Only those the installer may need are listed:
#     add one only after checking it is a known DLL on Vista as well (psapi
#     is one from 7 on, gdiplus from 8 on);
#   - ntdll, which the kernel maps into every process;
#   - comctl32, which the program's manifest binds to the Common Controls 6
#     assembly in WinSxS.
# Every other DLL (version, crypt32, psapi on Vista, winmm, gdiplus before 8,
# ...) is loaded at run time from the system directory (src/util/SystemLibrary.h;
# src/util/ProcessApi.h for the process queries; src/util/Crypt32Imports.cpp
# for the crypt32 calls of libcrypto and the certificate steps).
#
# It also fails when the program calls the shell to start something
# (ShellExecute*: an elevated process that asks the shell to open an .exe
# lets the user's own classes choose what runs), asks for the Windows
# directory with GetWindowsDirectory* (on a terminal server a program that is
# not Terminal-Server-aware gets a folder of the user's there), or is not
# linked Terminal-Server-aware (-Wl,--tsaware).
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read ${EXE}")
endif()
set(allowed kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 shlwapi comdlg32 msvcrt imm32 rpcrt4 setupapi
            ws2_32 ntdll comctl32)
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: ([^ \r]+).*" "\\1" dll "${line}")
  string(TOLOWER "${dll}" dll)
  string(REGEX REPLACE "\\.dll$" "" name "${dll}")
  if(NOT name IN_LIST allowed)
    message(FATAL_ERROR "${EXE} imports ${dll}, which Windows may load from the program's folder: "
                        "load it from the system directory at run time")
  endif()
  message(STATUS "imports ${dll}")
endforeach()

# Delay-loaded DLLs (cmake/CorvaneDelayImports.cmake) are not in the import
# table: the program's symbol table (read before it is stripped, or from its
# debug file) names their descriptors and import slots. They are held to the
# same list, although the program's hook loads them from the system
# directory.
if(NOT SYMBOLS)
  set(SYMBOLS "${EXE}")
endif()
execute_process(COMMAND ${OBJDUMP} -t ${SYMBOLS} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the symbols of ${SYMBOLS}")
endif()
string(REGEX MATCHALL "__DELAY_IMPORT_DESCRIPTOR_lib[A-Za-z0-9_]+_a" descriptors "${symbols}")
list(REMOVE_DUPLICATES descriptors)
foreach(descriptor IN LISTS descriptors)
  string(REGEX REPLACE "^__DELAY_IMPORT_DESCRIPTOR_lib(.+)_a$" "\\1" name "${descriptor}")
  string(TOLOWER "${name}" name)
  if(NOT name IN_LIST allowed)
    message(FATAL_ERROR "${EXE} delay-loads ${name}.dll, which is not a known DLL: load it from the system "
                        "directory at run time")
  endif()
  message(STATUS "delay-loads ${name}.dll")
endforeach()

# Functions an elevated program of ours never calls, imported either way.
string(REGEX MATCHALL "\n[ \t]+[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+[A-Za-z0-9_]+" imported "${dump}")
string(REGEX MATCHALL " __imp__?[A-Za-z0-9_]+" slots "${symbols}")
list(APPEND imported ${slots})
foreach(entry IN LISTS imported)
  string(REGEX REPLACE ".*[ \t]([A-Za-z0-9_]+)$" "\\1" function "${entry}")
  string(REGEX REPLACE "^__imp__?" "" function "${function}")
  if(function MATCHES "^(ShellExecute(Ex)?[AW]?|GetWindowsDirectory[AW])$")
    message(FATAL_ERROR "${EXE} imports ${function}: an elevated program starts programs by their path "
                        "(util/StartProgram.h) and asks for the system Windows directory "
                        "(GetSystemWindowsDirectoryW)")
  endif()
endforeach()
if(NOT dump MATCHES "TERMINAL_SERVICE_AWARE")
  message(FATAL_ERROR "${EXE} is not Terminal-Server-aware: link it with -Wl,--tsaware, or a terminal "
                      "server gives it a Windows directory of the user's")
endif()
