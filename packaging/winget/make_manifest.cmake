# cmake -DINSTALLER=<signed exe> -DVERSION=<a.b.c.d> -DURL=<download URL> -DOUT_DIR=<dir>
#       -P make_manifest.cmake
# Writes the winget manifest (version, default locale, installer) of the
# installer into OUT_DIR, with the installer's SHA-256.
foreach(var INSTALLER VERSION URL OUT_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "make_manifest.cmake: ${var} is required")
  endif()
endforeach()
file(SHA256 "${INSTALLER}" CORVANE_INSTALLER_SHA256)
string(TOUPPER "${CORVANE_INSTALLER_SHA256}" CORVANE_INSTALLER_SHA256)
set(CORVANE_VERSION "${VERSION}")
set(CORVANE_WINGET_INSTALLER_URL "${URL}")
foreach(name SelmontBank.UsbKey SelmontBank.UsbKey.locale.en-US SelmontBank.UsbKey.installer)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${name}.yaml.in" "${OUT_DIR}/${name}.yaml" @ONLY)
endforeach()
