# cmake -DOSSLSIGNCODE=<osslsigncode> -DINPUT=<exe> -DOUTPUT=<signed exe> -DCERT=<pem> -DKEY=<pem>
#       [-DDESCRIPTION=<text>] -P CorvaneSignExe.cmake
#
# Signs a Windows program with an Authenticode signature (SHA-256) made by
# osslsigncode. No time-stamp server is asked (build machines have no
# network), so the signature is valid only as long as the certificate is; a
# release engineer adds one with "osslsigncode add -ts <url>" (README).
# The signing time is SOURCE_DATE_EPOCH when that is set, so that the same
# input, certificate and key give the same signed bytes.
foreach(var OSSLSIGNCODE INPUT OUTPUT CERT KEY)
  if(NOT ${var})
    message(FATAL_ERROR "CorvaneSignExe.cmake: ${var} is required")
  endif()
endforeach()
set(args sign -certs "${CERT}" -key "${KEY}" -h sha256)
if(DESCRIPTION)
  list(APPEND args -n "${DESCRIPTION}")
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  list(APPEND args -time "$ENV{SOURCE_DATE_EPOCH}")
endif()
file(REMOVE "${OUTPUT}.signing")
execute_process(COMMAND "${OSSLSIGNCODE}" ${args} -in "${INPUT}" -out "${OUTPUT}.signing"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}.signing")
  message(FATAL_ERROR "osslsigncode could not sign ${INPUT}:\n${out}${err}")
endif()
file(CHMOD "${OUTPUT}.signing" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
file(RENAME "${OUTPUT}.signing" "${OUTPUT}")
