# Cross-compiling for Windows with Debian's mingw-w64 (POSIX thread model,
# so that std::thread and std::mutex work; winpthread is linked statically).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CORVANE_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER   ${CORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${CORVANE_MINGW_TRIPLE}-windres)

# Cross-built third-party libraries live in a cache outside the checkout.
if(NOT DEFINED CORVANE_DEPS_PREFIX)
  if(DEFINED ENV{CORVANE_CACHE})
    set(CORVANE_DEPS_PREFIX "$ENV{CORVANE_CACHE}/deps/${CORVANE_MINGW_TRIPLE}")
  else()
    set(CORVANE_DEPS_PREFIX "$ENV{HOME}/.cache/corvane/deps/${CORVANE_MINGW_TRIPLE}")
  endif()
endif()
set(CORVANE_DEPS_PREFIX "${CORVANE_DEPS_PREFIX}" CACHE PATH "Prefix of the cross-built dependencies")

set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_MINGW_TRIPLE} ${CORVANE_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
