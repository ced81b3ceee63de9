# corvane_require_release_table_key(<target> <sign_cert> <test_build>)
#
# An installer signed for release (SIGN_CERT given) carries the public key its
# string tables are checked against. The development pair that a build makes
# when no key is set keeps its private half in the build folder, where anyone
# with the build tree can sign tables the installer would trust: such an
# installer is refused unless the call says it is a test build (TEST_BUILD,
# as the demo's, signed with a test certificate made by the build).
# Needs the global property CORVANE_SIGNING_KEYS_ARE_DEVELOPMENT
# (CorvaneSigning.cmake sets it).
function(corvane_require_release_table_key target sign_cert test_build)
  get_property(development GLOBAL PROPERTY CORVANE_SIGNING_KEYS_ARE_DEVELOPMENT)
  if(sign_cert AND development AND NOT test_build)
    message(FATAL_ERROR "corvane_add_installer(${target}): an installer signed with SIGN_CERT needs the table-signing "
                        "key pair of the release: set CORVANE_SIGNING_PUBLIC_KEY and CORVANE_SIGNING_PRIVATE_KEY "
                        "(the development pair's private key lies in the build folder), or add TEST_BUILD to a "
                        "call that makes a test installer")
  endif()
endfunction()
