# Makes the bank's five CA certificates (DER) with the host's openssl:
#   cmake -DOPENSSL=<openssl> -DWORK_DIR=<dir for keys> -DOUT_DIR=<dir for .cer> -P make_certs.cmake
# Two hierarchies (persons, corporations), each a root and an intermediate CA
# issued by it, and one general root. The private keys stay in WORK_DIR, in
# the build tree: the package carries only the certificates. A fresh build
# makes fresh keys; nothing depends on their values. A certificate whose key
# and PEM file are in WORK_DIR already is kept (builds that must give the
# same bytes share one WORK_DIR: scripts/check-reproducible.sh).
foreach(var OPENSSL WORK_DIR OUT_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "make_certs.cmake: ${var} is required")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}" "${OUT_DIR}")

# Extensions of a CA certificate; the intermediates may not issue further CAs.
file(WRITE "${WORK_DIR}/ca.ext"
"[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
")

function(run)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${err}")
  endif()
endfunction()

set(subject_base "/C=CN/O=Selmont Bank Co., Ltd./OU=Selmont Bank Certificate Authority")

# root(<name> <common name>)
function(root name cn)
  set(key "${WORK_DIR}/${name}.key")
  if(EXISTS "${key}" AND EXISTS "${WORK_DIR}/${name}.pem")
    run(x509 -in "${WORK_DIR}/${name}.pem" -outform DER -out "${OUT_DIR}/${name}.cer")
    return()
  endif()
  run(genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "${key}")
  run(req -new -key "${key}" -subj "${subject_base}/CN=${cn}" -out "${WORK_DIR}/${name}.csr")
  run(x509 -req -in "${WORK_DIR}/${name}.csr" -signkey "${key}" -sha256 -days 7305
      -set_serial 0x${name_serial_${name}} -extfile "${WORK_DIR}/ca.ext" -extensions root
      -out "${WORK_DIR}/${name}.pem")
  run(x509 -in "${WORK_DIR}/${name}.pem" -outform DER -out "${OUT_DIR}/${name}.cer")
endfunction()

# intermediate(<name> <common name> <issuer name>)
function(intermediate name cn issuer)
  set(key "${WORK_DIR}/${name}.key")
  if(EXISTS "${key}" AND EXISTS "${WORK_DIR}/${name}.pem")
    run(x509 -in "${WORK_DIR}/${name}.pem" -outform DER -out "${OUT_DIR}/${name}.cer")
    return()
  endif()
  run(genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "${key}")
  run(req -new -key "${key}" -subj "${subject_base}/CN=${cn}" -out "${WORK_DIR}/${name}.csr")
  run(x509 -req -in "${WORK_DIR}/${name}.csr" -CA "${WORK_DIR}/${issuer}.pem" -CAkey "${WORK_DIR}/${issuer}.key"
      -sha256 -days 5479 -set_serial 0x${name_serial_${name}} -extfile "${WORK_DIR}/ca.ext"
      -extensions intermediate -out "${WORK_DIR}/${name}.pem")
  run(x509 -in "${WORK_DIR}/${name}.pem" -outform DER -out "${OUT_DIR}/${name}.cer")
endfunction()

set(name_serial_SelmontPersonal_ROOT 5E1A0001)
set(name_serial_SelmontPersonal_CA 5E1A0101)
set(name_serial_SelmontCorporate_ROOT 5E1A0002)
set(name_serial_SelmontCorporate_CA 5E1A0102)
set(name_serial_SelmontGeneral_ROOT 5E1A0003)

root(SelmontPersonal_ROOT "Selmont Bank Personal Root CA")
intermediate(SelmontPersonal_CA "Selmont Bank Personal Issuing CA" SelmontPersonal_ROOT)
root(SelmontCorporate_ROOT "Selmont Bank Corporate Root CA")
intermediate(SelmontCorporate_CA "Selmont Bank Corporate Issuing CA" SelmontCorporate_ROOT)
root(SelmontGeneral_ROOT "Selmont Bank General Root CA")
