# cmake -DOSSLSIGNCODE=<osslsigncode> -DROOT=<test root, PEM> -DSIGNED=<exe>
#       -DOTHER_KEY=<exe> -DCHANGED=<exe> -P check_signatures.cmake
#
# The installer's Authenticode signature as osslsigncode checks it against
# the demo's test root: the signed installer is accepted; the same installer
# signed with another key (a certificate of the same names from another root)
# and the installer with one byte changed are refused.
function(verify file out_ok out_text)
  execute_process(COMMAND "${OSSLSIGNCODE}" verify -CAfile "${ROOT}" -in "${file}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(${out_ok} TRUE PARENT_SCOPE)
  else()
    set(${out_ok} FALSE PARENT_SCOPE)
  endif()
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")
verify("${SIGNED}" ok text)
if(NOT ok)
  string(APPEND failures "the signed installer is refused:\n${text}\n")
endif()
verify("${OTHER_KEY}" ok text)
if(ok)
  string(APPEND failures "the installer signed with another key is accepted:\n${text}\n")
endif()
verify("${CHANGED}" ok text)
if(ok)
  string(APPEND failures "the installer with a changed byte is accepted:\n${text}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "signed: accepted; another key: refused; one byte changed: refused")
