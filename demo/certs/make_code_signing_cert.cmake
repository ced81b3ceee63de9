# Makes the demo installer's test code-signing certificate with the host's
# openssl:
#   cmake -DOPENSSL=<openssl> -DWORK_DIR=<dir> -P make_code_signing_cert.cmake
# In WORK_DIR: a test root (SelmontCodeSigning_ROOT.pem, .cer in DER for a
# machine's ROOT store, .key) and the signing certificate it issues
# (SelmontCodeSigning.pem, .key: code signing only). Nothing here is for
# release: a release engineer signs with the bank's own certificate. Kept
# when WORK_DIR holds them already.
foreach(var OPENSSL WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "make_code_signing_cert.cmake: ${var} is required")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${err}")
  endif()
endfunction()

set(root "${WORK_DIR}/SelmontCodeSigning_ROOT")
set(signer "${WORK_DIR}/SelmontCodeSigning")
if(EXISTS "${root}.cer" AND EXISTS "${signer}.pem" AND EXISTS "${signer}.key")
  return()
endif()

file(WRITE "${WORK_DIR}/code_signing.ext"
"[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
")
set(subject_base "/C=CN/O=Selmont Bank Co., Ltd.")
run(genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "${root}.key")
run(req -new -key "${root}.key" -subj "${subject_base}/CN=Selmont Bank Code Signing Test Root" -out "${root}.csr")
run(x509 -req -in "${root}.csr" -signkey "${root}.key" -sha256 -days 7305 -set_serial 0x5E1AC501
    -extfile "${WORK_DIR}/code_signing.ext" -extensions root -out "${root}.pem")
run(x509 -in "${root}.pem" -outform DER -out "${root}.cer")
run(genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "${signer}.key")
run(req -new -key "${signer}.key" -subj "${subject_base}/CN=Selmont Bank Co., Ltd." -out "${signer}.csr")
run(x509 -req -in "${signer}.csr" -CA "${root}.pem" -CAkey "${root}.key" -sha256 -days 3653
    -set_serial 0x5E1AC502 -extfile "${WORK_DIR}/code_signing.ext" -extensions signer -out "${signer}.pem")
