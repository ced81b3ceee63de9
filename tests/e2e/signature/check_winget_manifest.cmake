# cmake -DMANIFEST=<installer manifest> -DINSTALLER=<signed exe> -DEXIT_CODES=<util/ExitCodes.h>
#       -P check_winget_manifest.cmake
# The winget manifest describes the installer that was built: its SHA-256,
# its switches, and every exit code the program defines.
file(READ "${MANIFEST}" manifest)
file(SHA256 "${INSTALLER}" sha)
string(TOUPPER "${sha}" sha)
set(failures "")
foreach(expected "InstallerSha256: ${sha}" "InstallerType: exe" "Silent: /QUIET" "SilentWithProgress: /SILENT"
                 "Log: '\"/LOG=<LOGPATH>\"'")
  string(FIND "${manifest}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND failures "the manifest lacks \"${expected}\"\n")
  endif()
endforeach()
file(STRINGS "${EXIT_CODES}" lines REGEX "kExit[A-Za-z]+ = [0-9]+")
foreach(line IN LISTS lines)
  string(REGEX REPLACE ".*(kExit[A-Za-z]+) = ([0-9]+).*" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 code)
  if(code EQUAL 0)
    continue()  # success, always
  endif()
  string(REGEX MATCH "(- |InstallerReturnCode: )${code}\n" found "${manifest}")
  if(NOT found)
    string(APPEND failures "the manifest does not list ${name} (${code})\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "the manifest describes ${INSTALLER}")
