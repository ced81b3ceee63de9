# corvane_add_installer(<target>
#     PACKAGE_DIR <folder>          the product's package folder; its name becomes
#                                   the container's top-level directory
#   | CONTAINER <file>              or a container packed already
#     [CODEPAGE <n>]                ANSI code page of the stored names (default 936)
#     [OUTPUT_NAME <name>]          file name of the executable, without .exe
#     [DEPENDS <targets or files>]  build steps that produce the folder's content
#     [SIGN_CERT <pem> SIGN_KEY <pem>]  Authenticode: the signing certificate (and
#                                   any intermediates after it) and its private key
#     [SIGN_DESCRIPTION <text>]     the program's name in the signature
#     [TEST_BUILD])                 a test installer: signed with SIGN_CERT but
#                                   carrying the development table-signing key
#
# An installer signed with SIGN_CERT is a release: the build stops unless the
# table-signing key pair is the release's (CORVANE_SIGNING_PUBLIC_KEY and
# CORVANE_SIGNING_PRIVATE_KEY) or the call says TEST_BUILD.
#
# Packs the folder with the host's corvane-pack and links the container into
# a new installer executable as the resource of type 256, name 164.
#
# The executable is a release artifact: linked with section garbage
# collection, stripped, its debug information kept beside it
# (<exe>.debug, found through the executable's debug link, for reading crash
# dumps), and with SIGN_CERT signed with osslsigncode (SHA-256, no time
# stamp: see the README for -ts). The stripped file before signing stays in
# <build folder of the call>/<target>.installer/<name>.unsigned.exe; the
# container is <target>.installer/package.combine there (or CONTAINER), so
# the installer's own size is the executable's minus the container's.

set(CORVANE_HOST_TOOLS_DIR "" CACHE PATH "Folder holding the host build of corvane-pack")
if(NOT CORVANE_HOST_TOOLS_DIR)
  message(FATAL_ERROR "CORVANE_HOST_TOOLS_DIR is not set: build the host tree first "
                      "(scripts/build.sh does both, in order)")
endif()
set(CORVANE_PACK "${CORVANE_HOST_TOOLS_DIR}/corvane-pack")
set(CORVANE_CHECK_IMPORTS "${CMAKE_CURRENT_LIST_DIR}/CorvaneCheckImports.cmake")
set(CORVANE_SIGN_EXE "${CMAKE_CURRENT_LIST_DIR}/CorvaneSignExe.cmake")
include(${CMAKE_CURRENT_LIST_DIR}/CorvaneReleaseSigning.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/CorvaneDelayImports.cmake)

function(corvane_add_installer target)
  cmake_parse_arguments(ARG "TEST_BUILD" "PACKAGE_DIR;CONTAINER;CODEPAGE;OUTPUT_NAME;SIGN_CERT;SIGN_KEY;SIGN_DESCRIPTION"
                        "DEPENDS" ${ARGN})
  if((ARG_SIGN_CERT AND NOT ARG_SIGN_KEY) OR (ARG_SIGN_KEY AND NOT ARG_SIGN_CERT))
    message(FATAL_ERROR "corvane_add_installer(${target}): SIGN_CERT and SIGN_KEY go together")
  endif()
  corvane_require_release_table_key(${target} "${ARG_SIGN_CERT}" "${ARG_TEST_BUILD}")
  if(NOT ARG_PACKAGE_DIR AND NOT ARG_CONTAINER)
    message(FATAL_ERROR "corvane_add_installer(${target}): PACKAGE_DIR or CONTAINER is required")
  endif()
  if(NOT ARG_CODEPAGE)
    set(ARG_CODEPAGE 936)
  endif()
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}.installer")
  if(ARG_CONTAINER)
    get_filename_component(container "${ARG_CONTAINER}" ABSOLUTE)
    file(MAKE_DIRECTORY "${work}")
  else()
    get_filename_component(package_dir "${ARG_PACKAGE_DIR}" ABSOLUTE)
    set(container "${work}/package.combine")
    file(GLOB_RECURSE package_files CONFIGURE_DEPENDS "${package_dir}/*")

    add_custom_command(
      OUTPUT "${container}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${work}"
      COMMAND "${CORVANE_PACK}" create --codepage ${ARG_CODEPAGE} "${package_dir}" "${container}"
      COMMAND "${CORVANE_PACK}" verify --codepage ${ARG_CODEPAGE} "${container}"
      DEPENDS "${CORVANE_PACK}" ${package_files} ${ARG_DEPENDS}
      COMMENT "Packing ${package_dir} for ${target}"
      VERBATIM)
  endif()

  set(rc "${work}/package.rc")
  file(CONFIGURE OUTPUT "${rc}" CONTENT "164 256 \"@container@\"\n" @ONLY)
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${container}")

  add_executable(${target} WIN32 ${CORVANE_APP_MAIN_SOURCES} "${rc}")
  target_link_libraries(${target} PRIVATE corvane_app)
  # The program's own sources (WinMain) are the product's code, wherever the
  # installer is declared: warnings are errors, as in src/.
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ON)
  # Only what the installer calls: unreferenced sections (every function and
  # datum has one, see CorvaneFlags.cmake) are dropped. Sections start on page
  # boundaries in the file as in memory, so the loader can map the container
  # straight from the file: with the default 512-byte file alignment Wine
  # faults it in page by page, and writing it out at start-up took twice as
  # long.
  # Terminal-Server-aware: on a terminal server the system gives a program
  # that is not a per-user "Windows directory" of the user's own.
  target_link_options(${target} PRIVATE -municode -Wl,--gc-sections -Wl,--file-alignment=4096 -Wl,--tsaware)
  # The window, shell, COM and socket libraries load at their first call
  # (CorvaneDelayImports.cmake).
  corvane_delay_imports(${target})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${ARG_OUTPUT_NAME}")
  endif()
  corvane_check_imports(${target})

  # Stripped; the debug information goes into <exe>.debug, which the debug
  # link names (with its CRC) so that debuggers find it beside the program.
  # objcopy writes the time of day into the PE header unless
  # SOURCE_DATE_EPOCH says otherwise: 0, as the linker leaves it (no time
  # stamp).
  set(exe "$<TARGET_FILE:${target}>")
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug "${exe}" "${exe}.debug"
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${exe}.debug "${exe}"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${exe}.debug")
  if(ARG_SIGN_CERT)
    find_program(CORVANE_OSSLSIGNCODE osslsigncode REQUIRED)
    get_filename_component(sign_cert "${ARG_SIGN_CERT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    get_filename_component(sign_key "${ARG_SIGN_KEY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(description "${ARG_SIGN_DESCRIPTION}")
    if(NOT description)
      set(description "$<TARGET_FILE_BASE_NAME:${target}>")
    endif()
    set(unsigned "${work}/$<TARGET_FILE_BASE_NAME:${target}>.unsigned.exe")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy "${exe}" "${unsigned}"
      COMMAND ${CMAKE_COMMAND} -DOSSLSIGNCODE=${CORVANE_OSSLSIGNCODE} "-DINPUT=${unsigned}" "-DOUTPUT=${exe}"
              "-DCERT=${sign_cert}" "-DKEY=${sign_key}" "-DDESCRIPTION=${description}" -P "${CORVANE_SIGN_EXE}"
      VERBATIM)
    # The link step re-runs when the certificate or the key changes.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${sign_cert}" "${sign_key}")
  endif()
endfunction()

# corvane_check_imports(<target>)
#
# For every program that runs elevated (the installer, and programs it starts
# elevated from its working directory): the build fails when the program
# imports a DLL that the loader may take from the program's own folder (see
# CorvaneCheckImports.cmake). Such a program also calls
# corvane::RestrictDllSearchToSystem() first (util/SystemLibrary.h).
function(corvane_check_imports target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:${target}>
            -P ${CORVANE_CHECK_IMPORTS}
    VERBATIM)
endfunction()
